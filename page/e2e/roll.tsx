// A test page with the piano roll's plot over a fixture analysis, for the browser suite and
// its screenshots. The playhead is drawn at a device pixel ratio of 2 on its own canvas.
import { StrictMode, useEffect, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import type { PitchFrame, SungNote } from '../src/domain/audio';
import { PitchLanes } from '../src/roll/PitchLanes';
import { displayedNotes } from '../src/roll/noteLayers';
import { drawPlayhead } from '../src/roll/playhead';
import { barBands, rulerTicks } from '../src/roll/viewGeometry';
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

function Fixture() {
  return (
    <main className="roll-fixture" style={{ padding: 16 }}>
      <div className="fixture-plot" style={{ position: 'relative', width: 1000, height: 300 }}>
        <PitchLanes
          time={time}
          pitch={pitch}
          notes={shown}
          analysisFrames={frames}
          measuredFrames={[]}
          guides={[]}
          hasRenderPitch={false}
          musicalKey={{ tonic: 'C', scale: 'major' }}
          showOriginal
          showCorrected
          selected={new Set()}
          editable
          loop={{ startSeconds: 4.2, endSeconds: 5 }}
          ticks={rulerTicks(time.start, time.span, 'beats', 120, 0, 4, 1000)}
          bands={barBands(time.start, time.span, 8, 120, 0, 4)}
          plotWidth={1000}
        />
        <Playhead />
      </div>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
