// A lane's own send or return level per song section: each marker starts a section, and a
// section without its own level keeps the lane's.
import { formatDb } from '../domain/chainLabels';
import { setSectionLevel, type ChainLane, type LaneSections } from '../domain/pluginChain';
import type { SongMarker } from '../domain/session';
import { InspectorSection, SelectField, Slider, Toggle, formatClock } from '../ui';

export interface SectionLevelsProps {
  lane: ChainLane;
  markers: readonly SongMarker[];
  onChange: (sections: LaneSections) => void;
}

const OFF: LaneSections = { on: false, target: 'send', levels: [] };

export function SectionLevels({ lane, markers, onChange }: SectionLevelsProps) {
  const sections = lane.sections ?? OFF;
  if (markers.length === 0) {
    return (
      <InspectorSection title="Song sections">
        <p className="inspector-note">Add song markers above the piano roll to change this lane’s level from one section to the next.</p>
      </InspectorSection>
    );
  }
  // A stable sort: markers at one time keep their order.
  const ordered = [...markers].sort((a, b) => a.seconds - b.seconds);
  const laneLevel = sections.target === 'send' ? lane.sendDb : lane.returnDb;
  const first = ordered[0].label || 'the first marker';
  const off = !sections.on;
  return (
    <InspectorSection title="Song sections">
      <p className="inspector-note">{`Each marker starts a section. A section without its own level, and the song before ${first}, use the lane’s ${sections.target}.`}</p>
      <Toggle
        id={`sections-${lane.id}`}
        label="Change level by section"
        checked={sections.on}
        description="Follows the song in playback and export."
        onChange={(on) => onChange({ ...sections, on })}
      />
      <SelectField
        id={`sections-target-${lane.id}`}
        label="Change the"
        value={sections.target}
        disabled={off}
        onChange={(value) => onChange({ ...sections, target: value === 'return' ? 'return' : 'send' })}
      >
        <option value="send">Send, so reverb and delay tails ring out</option>
        <option value="return">Return, so the lane’s output changes at once</option>
      </SelectField>
      <ul className="section-levels" aria-label={`${lane.name} levels by section`}>
        {ordered.map((marker, i) => {
          const name = marker.label || `Marker ${i + 1}`;
          const own = sections.levels.find((l) => l.markerId === marker.id)?.db;
          return (
            <li key={marker.id} className="section-level" data-own={String(own !== undefined)}>
              <Slider
                id={`section-${lane.id}-${marker.id}`}
                label={`${name} · ${formatClock(marker.seconds, false)}`}
                value={own ?? laneLevel}
                min={-60}
                max={6}
                step={0.5}
                disabled={off}
                format={(v) => (own === undefined ? `${formatDb(v)} · lane` : formatDb(v))}
                onChange={(v) => onChange(setSectionLevel(sections, marker.id, v))}
              />
              {own !== undefined ? (
                <button
                  type="button"
                  className="link-btn section-reset"
                  disabled={off}
                  aria-label={`Use the lane ${sections.target} for ${name}`}
                  title={`Use the lane ${sections.target}`}
                  onClick={() => onChange(setSectionLevel(sections, marker.id, undefined))}
                >
                  Reset
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
    </InspectorSection>
  );
}
