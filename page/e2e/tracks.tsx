// A test page with the track components over fixture data, for the browser suite and its
// screenshots. Callbacks are logged on window.trackEvents.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/tracks/tracks.css';
import type { MixMonitoring } from '../src/mix/audibility';
import { CATEGORY_GLYPHS, CategoryGlyph, type CategoryGlyphName } from '../src/tracks/categoryGlyphs';
import { TrackControls } from '../src/tracks/TrackControls';
import { TrackHead } from '../src/tracks/TrackHead';
import { TrackMixControls } from '../src/tracks/TrackMixControls';
import type { OverviewHarmony } from '../src/tracks/TrackOverviewHeader';
import { TrackOverviewDisclosure } from '../src/tracks/TrackOverviewDisclosure';
import './tracks-fixture.css';

const events: unknown[][] = [];
(window as unknown as { trackEvents: unknown[][] }).trackEvents = events;
const log = (...event: unknown[]) => events.push(event);

const wave = (n: number, seed: number) =>
  Array.from({ length: n }, (_, i) => {
    const a = Math.abs(Math.sin(i * 0.11 + seed) * Math.sin(i * 0.023 + seed * 2)) * 0.9 + 0.05;
    return { min: -a, max: a * 0.9 };
  });

function Fixture() {
  const [expanded, setExpanded] = useState(true);
  const [monitoring, setMonitoring] = useState<MixMonitoring>({ vocalMuted: false, vocalSolo: false, backingMuted: false, backingSolo: false });
  const [harmonies, setHarmonies] = useState<OverviewHarmony[]>([
    { id: 'h1', name: 'Third above', mute: false, solo: false, levelDb: -6, peaks: wave(300, 3) },
    { id: 'h2', name: '', mute: true, solo: false, levelDb: -12.5, peaks: [] },
  ]);
  const [levels, setLevels] = useState({ backing: 0.8, vocal: 1.37, mix: -4 });
  const [position, setPosition] = useState(42);
  const [start, setStart] = useState(30);
  const [muted, setMuted] = useState(false);
  return (
    <main className="tracks-fixture">
      <section className="fixture-heads" aria-label="Heads">
        <TrackHead kind="vocal" title="Lead vocal" file="lead-take-3-final-comped.wav" detail="44.1 kHz · Mono · 3m 12.0s" help="The recording the notes come from." enabled onReplace={() => log('replace')} onReplacePath={() => log('replace-path')} onRemove={() => log('remove')} />
        <TrackHead kind="harmony" title="Harmony" file="harmony.wav" enabled={false} onRemove={() => log('remove')} />
        <TrackControls
          name="Instrumental"
          mix={
            <TrackMixControls
              name="Instrumental"
              enabled
              muted={muted}
              solo={false}
              onMute={() => setMuted((was) => !was)}
              onSolo={() => log('solo')}
              level={levels.mix}
              min={-30}
              max={6}
              step={0.5}
              format={(v) => `${v} dB`}
              onLevel={(mix) => setLevels((was) => ({ ...was, mix }))}
            />
          }
        >
          <p>Alignment and key live here.</p>
        </TrackControls>
        <div className="fixture-glyphs">
          {(Object.keys(CATEGORY_GLYPHS) as CategoryGlyphName[]).map((name) => (
            <CategoryGlyph key={name} name={name} title={name} />
          ))}
        </div>
      </section>
      <button type="button" className="btn" onClick={() => setExpanded((was) => !was)}>
        {expanded ? 'Collapse tracks' : 'Expand tracks'}
      </button>
      <div className="fixture-overview">
        <TrackOverviewDisclosure
          expanded={expanded}
          duration={120}
          start={start}
          span={20}
          position={position}
          playing={false}
          loop={{ startSeconds: 40, endSeconds: 48 }}
          onSeek={setPosition}
          onPan={setStart}
          enabled
          hasBacking
          backingName="band-mix.flac"
          backingPeaks={wave(400, 1)}
          backingDuration={60}
          backingOffset={30}
          backingLevel={levels.backing}
          onBackingLevel={(backing) => setLevels((was) => ({ ...was, backing }))}
          onChooseBacking={() => log('choose-backing')}
          onManageTracks={() => log('manage')}
          vocalName="lead.wav"
          vocalPeaks={wave(800, 2)}
          vocalLevel={levels.vocal}
          onVocalLevel={(vocal) => setLevels((was) => ({ ...was, vocal }))}
          onChooseVocal={() => log('choose-vocal')}
          monitoring={monitoring}
          onMonitoring={(change) => setMonitoring((was) => ({ ...was, ...change }))}
          harmonies={harmonies}
          onHarmony={(id, change) => setHarmonies((list) => list.map((h) => (h.id === id ? { ...h, ...change } : h)))}
        />
      </div>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
