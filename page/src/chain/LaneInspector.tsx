// A parallel lane's settings (name, colour, levels, mute, solo, section levels) or the dry
// path's level and mute. Every control shows the chain's current value and reports a change.
import { formatDb } from '../domain/chainLabels';
import { MAX_LANE_NAME } from '../domain/chainCheck';
import { laneColours, type ChainLane, type PluginChain } from '../domain/pluginChain';
import type { SongMarker } from '../domain/session';
import { Button, InspectorSection, Slider, Toggle } from '../ui';
import { ChainGlyph } from './ChainGlyph';
import { SectionLevels } from './SectionLevels';

export interface LaneInspectorProps {
  chain: PluginChain;
  /** null for the dry path. */
  lane: ChainLane | null;
  markers?: readonly SongMarker[];
  onChange: (patch: Partial<ChainLane>) => void;
  onDryChange: (patch: Partial<Pick<PluginChain['dry'], 'levelDb' | 'mute'>>) => void;
  onRemove: () => void;
}

const NO_MARKERS: readonly SongMarker[] = [];

export function LaneInspector({ chain, lane, markers = NO_MARKERS, onChange, onDryChange, onRemove }: LaneInspectorProps) {
  if (lane === null) {
    return (
      <div className="chain-inspector" style={{ '--tint': 'var(--lane-main)' } as React.CSSProperties}>
        <header className="chain-inspector-head">
          <span className="chain-tile chain-tile-lg">
            <ChainGlyph name="source" size={22} />
          </span>
          <div>
            <h3>Dry signal</h3>
            <p>The unprocessed path through the split</p>
          </div>
        </header>
        <InspectorSection title="Level">
          <p className="inspector-note">Turn the dry path down to hear more of the parallel lanes, or mute it for a fully wet blend.</p>
          <Slider id="dry-level" label="Dry level" value={chain.dry.levelDb} min={-60} max={6} step={0.5} format={formatDb} onChange={(v) => onDryChange({ levelDb: v })} />
          <Toggle id="dry-mute" label="Mute dry signal" checked={chain.dry.mute} onChange={(mute) => onDryChange({ mute })} />
        </InspectorSection>
      </div>
    );
  }
  const count = lane.slots.length;
  return (
    <div className="chain-inspector" style={{ '--tint': `var(--lane-${lane.color})` } as React.CSSProperties}>
      <header className="chain-inspector-head">
        <span className="chain-tile chain-tile-lg">
          <ChainGlyph name="split" size={22} />
        </span>
        <div>
          <h3>{lane.name}</h3>
          <p>{`Parallel lane · ${count} ${count === 1 ? 'plugin' : 'plugins'}`}</p>
        </div>
      </header>
      <InspectorSection title="Lane">
        <div className="field">
          <label className="field-label" htmlFor={`name-${lane.id}`}>
            Name
          </label>
          <input
            id={`name-${lane.id}`}
            type="text"
            value={lane.name}
            maxLength={MAX_LANE_NAME}
            onChange={(e) => onChange({ name: e.currentTarget.value.slice(0, MAX_LANE_NAME) })}
          />
        </div>
        <div className="field">
          <span className="field-label">Colour</span>
          <div className="lane-swatches" role="radiogroup" aria-label="Lane colour">
            {laneColours.map((colour) => (
              <button
                key={colour}
                type="button"
                role="radio"
                aria-checked={lane.color === colour}
                aria-label={colour}
                className="lane-swatch"
                style={{ '--lane': `var(--lane-${colour})` } as React.CSSProperties}
                onClick={() => onChange({ color: colour })}
              />
            ))}
          </div>
        </div>
      </InspectorSection>
      <InspectorSection title="Levels">
        <p className="inspector-note">Send sets how much of the signal enters this lane. Return sets how loud it comes back at the merge.</p>
        <Slider id={`send-${lane.id}`} label="Send" value={lane.sendDb} min={-60} max={6} step={0.5} format={formatDb} onChange={(v) => onChange({ sendDb: v })} />
        <Slider id={`return-${lane.id}`} label="Return" value={lane.returnDb} min={-60} max={6} step={0.5} format={formatDb} onChange={(v) => onChange({ returnDb: v })} />
        <Toggle id={`mute-${lane.id}`} label="Mute" checked={lane.mute} onChange={(mute) => onChange({ mute })} />
        <Toggle
          id={`solo-${lane.id}`}
          label="Solo"
          checked={lane.solo}
          description="Hear this lane on its own; the dry signal drops out."
          onChange={(solo) => onChange({ solo })}
        />
      </InspectorSection>
      <SectionLevels lane={lane} markers={markers} onChange={(sections) => onChange({ sections })} />
      <InspectorSection title="Remove">
        <Button variant="ghost" onClick={onRemove}>
          Remove lane
        </Button>
      </InspectorSection>
    </div>
  );
}
