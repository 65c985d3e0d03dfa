// The piano roll's plot over a ten-minute song of 3,000 notes and 30,000 analysis and render
// frames, for the benchmark. `window.rollBench` shows a window (optionally remounting the
// plot, a full redraw) and counts the plot's renders; a playhead loop like the roll's paints
// its own canvas every frame without touching the plot.
import { Profiler, StrictMode, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import type { PitchFrame, SungNote } from '../src/domain/audio';
import { PitchLanes } from '../src/roll/PitchLanes';
import { PlotOverlays } from '../src/roll/PlotOverlays';
import { playheadFraction } from '../src/roll/followPlayhead';
import { displayedNotes } from '../src/roll/noteLayers';
import { drawPlayhead } from '../src/roll/playhead';
import { barBands, rulerTicks } from '../src/roll/viewGeometry';
import '../src/roll/roll.css';
import './roll.css';

const DURATION = 600;
const NOTES = 3000;
const FRAMES = 30000;
const PLOT_WIDTH = 1000;
const pitch = { low: 52, high: 76 };
const key = { tonic: 'D', scale: 'major' } as const;
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const step = DURATION / NOTES;
const notes: SungNote[] = Array.from({ length: NOTES }, (_, i) => {
  const midi = 60 + 8 * Math.sin(i / 7) + 0.3 * Math.sin(i);
  return {
    id: `n${i}`,
    startSeconds: i * step,
    endSeconds: i * step + step * 0.8,
    measuredMidi: midi,
    suggestedMidi: Math.round(midi),
    confidence: i % 11 === 0 ? 0.5 : 0.9,
  };
});
const frameAt = (i: number, bend: number): PitchFrame => {
  const t = (i * DURATION) / FRAMES;
  const note = notes[Math.min(NOTES - 1, Math.floor(t / step))];
  const voiced = t < note.endSeconds;
  return { timeSeconds: t, frequencyHz: voiced ? hz(note.measuredMidi + bend * Math.sin(t * 30)) : null, confidence: voiced ? 0.9 : 0.2 };
};
const analysisFrames = Array.from({ length: FRAMES }, (_, i) => frameAt(i, 0.3));
const renderFrames = Array.from({ length: FRAMES }, (_, i) => frameAt(i, 0.05));
const corrected = new Map(notes.map((note) => [note.id, { ...note, measuredMidi: Math.round(note.measuredMidi) }]));
const overrides = notes.filter((_, i) => i % 9 === 0).map((note) => ({ noteId: note.id, mode: 'target' as const, midi: Math.round(note.measuredMidi) + 1 }));
// "?layers=notes" or "?layers=curves" draws only that part, to see where the time goes.
const layers = new URLSearchParams(location.search).get('layers');
const shown = layers === 'curves' ? [] : displayedNotes(notes, corrected, overrides);
const curves = (frames: PitchFrame[]) => (layers === 'notes' ? [] : frames);
// A full redraw draws data the plot has not just drawn: each remount gets the other of two
// copies of the song, so nothing the last mount kept can stand in for the work. Two copies made
// once, not a fresh one a remount: a fresh copy lives until the next remount, so the timed
// frames would pay for collecting the bench's own 3.5 MB a frame.
const copy = () => ({
  notes: shown.map((note) => ({ ...note })),
  analysis: curves(analysisFrames).map((frame) => ({ ...frame })),
  render: curves(renderFrames).map((frame) => ({ ...frame })),
});
const copies = [copy(), copy()];
let data = copies[0];
const selected = new Set(notes.filter((_, i) => i % 50 === 0).map((note) => note.id));
const loop = { startSeconds: 100, endSeconds: 104 };
const RATIO = window.devicePixelRatio || 1;

interface View {
  start: number;
  span: number;
}

const bench = { renders: 0, show: (_view: View, _remount: boolean) => {}, playing: false, refresh: () => (data = data === copies[0] ? copies[1] : copies[0]) };
(window as unknown as { rollBench: typeof bench }).rollBench = bench;

function Playhead({ view }: { view: View }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef(view);
  latest.current = view;
  useEffect(() => {
    let frame = 0;
    const began = performance.now();
    const paint = () => {
      const element = canvas.current!;
      const width = Math.max(1, Math.round(element.clientWidth * RATIO));
      const height = Math.max(1, Math.round(element.clientHeight * RATIO));
      if (element.width !== width || element.height !== height) Object.assign(element, { width, height });
      const position = bench.playing ? latest.current.start + ((performance.now() - began) / 1000) % latest.current.span : latest.current.start;
      const fraction = playheadFraction(position, latest.current, DURATION, bench.playing, false);
      drawPlayhead(element.getContext('2d')!, width, height, fraction, '#f80', RATIO);
      frame = requestAnimationFrame(paint);
    };
    frame = requestAnimationFrame(paint);
    return () => cancelAnimationFrame(frame);
  }, []);
  return <canvas ref={canvas} style={{ position: 'absolute', inset: 0, width: '100%', height: '100%' }} />;
}

function Bench() {
  const [view, setView] = useState<View>({ start: 0, span: DURATION });
  const [generation, setGeneration] = useState(0);
  bench.show = (next, remount) =>
    flushSync(() => {
      setView(next);
      if (remount) setGeneration((was) => was + 1);
    });
  const time = view;
  return (
    <main className="roll-fixture" style={{ padding: 16 }}>
      <div className="fixture-plot" style={{ position: 'relative', width: PLOT_WIDTH, height: 450 }}>
        <Profiler id="plot" onRender={() => (bench.renders += 1)}>
          <PitchLanes
            key={generation}
            time={time}
            pitch={pitch}
            notes={data.notes}
            analysisFrames={data.analysis}
            measuredFrames={data.render}
            guides={[]}
            hasRenderPitch
            musicalKey={key}
            showOriginal
            showCorrected
            selected={selected}
            editable
            loop={loop}
            ticks={rulerTicks(time.start, time.span, 'beats', 120, 0, 4, PLOT_WIDTH)}
            bands={barBands(time.start, time.span, DURATION, 120, 0, 4)}
            plotWidth={PLOT_WIDTH}
          />
          <PlotOverlays
            key={`o${generation}`}
            time={time}
            pitch={pitch}
            notes={data.notes}
            selected={selected}
            editable
            loop={loop}
            musicalKey={key}
            attacks={[]}
            gains={[]}
            plotWidth={PLOT_WIDTH}
          />
        </Profiler>
        <Playhead view={view} />
      </div>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Bench />
  </StrictMode>,
);
