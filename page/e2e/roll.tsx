// A test page with the piano roll's plot over a fixture analysis, for the browser suite and
// its screenshots. The playhead is drawn at a device pixel ratio of 2 on its own canvas.
import { StrictMode, useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import type { PitchFrame, SungNote } from '../src/domain/audio';
import type { SongMarker } from '../src/domain/session';
import { KeyColumn } from '../src/roll/KeyColumn';
import { MarkerBar } from '../src/roll/MarkerBar';
import { MarkerLane } from '../src/roll/MarkerLane';
import { MarkerLines } from '../src/roll/MarkerLines';
import { MeterControls } from '../src/roll/MeterControls';
import { PitchLanes } from '../src/roll/PitchLanes';
import { PlotLegend } from '../src/roll/PlotLegend';
import { PlotOverlays } from '../src/roll/PlotOverlays';
import { VocalWaveformStrip } from '../src/roll/VocalWaveformStrip';
import { waveformPeaks } from '../src/roll/audioBuffers';
import { followWindow } from '../src/roll/followPlayhead';
import type { MarkerPreview } from '../src/roll/markers';
import { type MeterWithShortBars, barOneSeconds } from '../src/roll/meter';
import { TimelineNavigator } from '../src/roll/timelineNavigator';
import { displayedNotes } from '../src/roll/noteLayers';
import { drawPlayhead } from '../src/roll/playhead';
import { barBands, rulerTicks } from '../src/roll/viewGeometry';
import '../src/roll/roll.css';
import './roll.css';

const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const sung: [number, number, number][] = [
  [0.5, 1.4, 60.2],
  [1.6, 2.4, 63.7],
  [2.6, 3.6, 65.1],
  [4, 5.2, 61.3],
  [5.5, 6.6, 67],
];
const notes: SungNote[] = sung.map(([start, end, midi], i) => ({
  id: `fixture-note-${i}`,
  startSeconds: start,
  endSeconds: end,
  measuredMidi: midi,
  suggestedMidi: Math.round(midi),
  confidence: i === 3 ? 0.5 : 0.9,
}));
const frames: PitchFrame[] = [];
for (const [start, end, midi] of sung) {
  for (let t = start; t < end; t += 0.01) {
    frames.push({ timeSeconds: t, frequencyHz: hz(midi + 0.3 * Math.sin(t * 30)), confidence: 0.9 });
  }
}
const time = { start: 0, span: 8 };
const pitch = { low: 57, high: 70 };
const shown = displayedNotes(notes, new Map(), [{ noteId: 'fixture-note-1', mode: 'target', midi: 64 }]);
const PLAYHEAD_RATIO = 2;
const key = { tonic: 'C', scale: 'major' } as const;

function Playhead() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current!;
    element.width = element.clientWidth * PLAYHEAD_RATIO;
    element.height = element.clientHeight * PLAYHEAD_RATIO;
    const colour = getComputedStyle(element).getPropertyValue('--playhead').trim() || '#f80';
    drawPlayhead(element.getContext('2d')!, element.width, element.height, 0.3, colour, PLAYHEAD_RATIO);
  }, []);
  return <canvas ref={canvas} className="fixture-playhead" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%' }} />;
}

const DURATION = 200;
const BOUNDS = { low: 48, high: 80 };
const peaks = waveformPeaks(Float32Array.from({ length: 200 * 400 }, (_, i) => Math.sin(i / 3) * (0.2 + 0.8 * Math.abs(Math.sin(i / 900)))), 400);

/** What the fixture's callbacks last received, for the browser checks to read. */
function record(name: string, value: unknown) {
  document.documentElement.dataset[name] = JSON.stringify(value);
}

function Fixture() {
  const plot = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ time, pitch });
  const [markers, setMarkers] = useState<SongMarker[]>([
    { id: 'verse', label: 'Verse', seconds: 1 },
    { id: 'chorus', label: 'Chorus', seconds: 20 },
  ]);
  const [preview, setPreview] = useState<MarkerPreview | null>(null);
  const [toolbar, setToolbar] = useState<HTMLElement | null>(null);
  const [meter, setMeter] = useState<MeterWithShortBars>({ meter: { numerator: 4, denominator: 4 }, shortBars: [] });
  const [offset, setOffset] = useState(0);
  const navigator = useRef<TimelineNavigator | null>(null);
  const options = { duration: DURATION, bounds: BOUNDS, view, geometry: () => plot.current!.getBoundingClientRect(), onChange: setView };

  useEffect(() => {
    navigator.current = new TimelineNavigator(plot.current!, options);
    return () => navigator.current?.dispose();
  }, []);
  useEffect(() => navigator.current?.update(options));
  useEffect(() => {
    // Follows a position the checks play, as the piano roll does while playing.
    (window as { follow?: (position: number) => void }).follow = (position) =>
      setView((was) => ({ ...was, time: followWindow(DURATION, position, was.time) ?? was.time }));
    record('markers', markers);
  });

  const seek = (seconds: number) => record('seek', seconds);
  const changeMarkers = (next: SongMarker[]) => {
    setMarkers(next);
    record('markers', next);
  };
  const selected = new Set(['fixture-note-1', 'fixture-note-3']);
  return (
    <main className="roll-fixture" style={{ padding: 16, display: 'grid', gap: 8, justifyContent: 'start', alignContent: 'start' }}>
      <div className="fixture-toolbar" ref={setToolbar} style={{ display: 'flex', gap: 8 }}>
        <MeterControls
          meter={meter.meter}
          shortBars={meter.shortBars}
          bpm={120}
          barOneSeconds={barOneSeconds(0, 120, offset)}
          position={4.5}
          barOffsetBeats={offset}
          onBarOffset={setOffset}
          onChange={setMeter}
        />
      </div>
      <div style={{ width: 1064 }}>
      <MarkerBar
        markers={markers}
        duration={DURATION}
        start={0}
        span={DURATION}
        enabled
        currentPosition={() => 4.5}
        preview={preview}
        onPreview={setPreview}
        onChange={changeMarkers}
        onSeek={seek}
        toolbarHost={toolbar}
        waveform={
          <VocalWaveformStrip
            peaks={peaks}
            duration={DURATION}
            position={4.5}
            window={view.time}
            loop={{ startSeconds: 4.2, endSeconds: 5 }}
            enabled
            onSeek={seek}
            onPan={(start) => setView((was) => ({ ...was, time: { ...was.time, start } }))}
          />
        }
      />
      </div>
      <div className="fixture-ruler" style={{ position: 'relative', height: 22, width: 1000, marginLeft: 64 }}>
        <MarkerLane
          markers={markers}
          start={view.time.start}
          span={view.time.span}
          duration={DURATION}
          enabled
          preview={preview}
          onPreview={setPreview}
          onChange={changeMarkers}
          onSeek={seek}
        />
      </div>
      <div style={{ display: 'flex', height: 300 }}>
        <KeyColumn pitch={view.pitch} musicalKey={key} />
        <div className="fixture-plot" ref={plot} style={{ position: 'relative', width: 1000, height: 300 }}>
          <PitchLanes
            time={view.time}
            pitch={view.pitch}
            notes={shown}
            analysisFrames={frames}
            measuredFrames={[]}
            guides={[]}
            hasRenderPitch={false}
            musicalKey={key}
            showOriginal
            showCorrected
            selected={selected}
            editable
            loop={{ startSeconds: 4.2, endSeconds: 5 }}
            ticks={rulerTicks(view.time.start, view.time.span, 'beats', 120, 0, 4, 1000)}
            bands={barBands(view.time.start, view.time.span, 8, 120, 0, 4)}
            plotWidth={1000}
          />
          <PlotOverlays
            time={view.time}
            pitch={view.pitch}
            notes={shown}
            selected={selected}
            editable
            loop={{ startSeconds: 4.2, endSeconds: 5 }}
            musicalKey={key}
            attacks={[]}
            gains={[{ noteId: 'fixture-note-2', gainDb: 1.5 }]}
            plotWidth={1000}
          >
            <MarkerLines markers={markers} preview={preview} start={view.time.start} span={view.time.span} />
            <Playhead />
          </PlotOverlays>
        </div>
      </div>
      <div style={{ width: 1064 }}>
        <PlotLegend musicalKey={key} />
      </div>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
