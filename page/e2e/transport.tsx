// A test page with the transport bar over a fake playback engine, for the browser suite and
// its screenshots. Calls are logged on window.transportEvents; window.transportView changes
// what the fake engine reports.
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/transport/transport.css';
import type { TransportView } from '../src/domain/sessionView';
import type { LoopRange } from '../src/transport/LoopControls';
import { TransportBar } from '../src/transport/TransportBar';
import './tracks-fixture.css';

const events: unknown[][] = [];
const log = (...event: unknown[]) => events.push(event);
const host = window as unknown as {
  transportEvents: unknown[][];
  transportView: (change: Partial<TransportView>) => void;
};
host.transportEvents = events;

function Fixture() {
  const [view, setView] = useState<TransportView>({
    enabled: true,
    playing: false,
    source: 'original',
    hasCorrected: false,
    positionSeconds: 10,
    durationSeconds: 30,
    loop: true,
  });
  const [speed, setSpeed] = useState(1);
  const [metronome, setMetronome] = useState(false);
  const [level, setLevel] = useState(0.4);
  const [range, setRange] = useState<LoopRange>({ startSeconds: 10, endSeconds: 12 });
  useEffect(() => {
    host.transportView = (change) => setView((was) => ({ ...was, ...change }));
  }, []);
  const change = (name: string, next: Partial<TransportView>) => () => {
    log(name);
    setView((was) => ({ ...was, ...next }));
  };
  return (
    <main className="tracks-fixture">
      <input aria-label="Fixture notes" />
      <footer className="transport-fixture">
        <TransportBar
          view={view}
          speed={speed}
          onSpeed={(value) => (log('speed', value), setSpeed(value))}
          metronome={metronome}
          metronomeLevel={level}
          onMetronome={(on) => (log('metronome', on), setMetronome(on))}
          onMetronomeLevel={(value) => (log('metronomeLevel', value), setLevel(value))}
          onPlayPause={change('playPause', { playing: !view.playing })}
          onStop={change('stop', { playing: false, positionSeconds: 0 })}
          onRewind={change('rewind', { playing: false, positionSeconds: 0 })}
          onSource={(source) => (log('source', source), setView((was) => ({ ...was, source })))}
          onLoop={change('loop', { loop: !view.loop })}
          currentPosition={() => 10 + performance.now() / 1000}
          loopRange={range}
          onLoopRange={(next) => (log('loopRange', next), setRange(next))}
        />
      </footer>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
