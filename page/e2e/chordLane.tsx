// A test page with the chord lane over a fake host: chords stored in component state, a beat
// of 0.5 s from 0 and a bar of two beats. Stored lists are logged on window.chordEvents.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/roll/roll.css';
import '../src/chords/chords.css';
import { ChordLane } from '../src/chords/ChordLane';
import { chordGridLines } from '../src/chords/chordEdits';
import type { SongChord } from '../src/domain/session';

const events: SongChord[][] = [];
(window as unknown as { chordEvents: SongChord[][] }).chordEvents = events;

const first: SongChord[] = [
  { start: 1, end: 3, root: 0, quality: 'maj', confidence: 0.9 },
  { start: 3, end: 5, root: 9, quality: 'm7', confidence: 0.2 },
  { start: 6, end: 8, root: 7, quality: '7' },
];

function Fixture() {
  const [chords, setChords] = useState(first);
  return (
    <main className="chord-fixture" style={{ padding: 16, width: 1064 }}>
      <ChordLane
        chords={chords}
        start={0}
        span={10}
        songKey={{ tonic: 'C', scale: 'major' }}
        status="idle"
        enabled
        playhead={() => 4}
        onChange={(next) => (events.push(next), setChords(next))}
        beat={{ seconds: 0.5, origin: 0 }}
        gridLines={(kind, from, to) => chordGridLines(from, to, 120, 0, 2, kind)}
      />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
