// One plugin slot's settings: its window, bypass, wet mix, output level, sidechain and where
// it sits. Every control shows the chain's current value and reports a change.
import { formatDb, sequenceLabel } from '../domain/chainLabels';
import { categoryLabels, findSlot, type ChainSlot, type PluginChain, type SidechainSource } from '../domain/pluginChain';
import { Button, InspectorSection, SelectField, Slider, Toggle } from '../ui';
import { ChainGlyph } from './ChainGlyph';
import { latencyMs } from './chainLooks';

export interface SidechainFacts {
  /** Absent until the running chain reports the plugin's inputs. */
  available?: boolean;
  source: SidechainSource;
  sourceName?: string;
  onSource?: (key: SidechainSource) => void;
  choices?: { vocal: string; instrumental: string };
}

export interface SlotInspectorProps {
  chain: PluginChain;
  slot: ChainSlot;
  latency?: number;
  sampleRate?: number;
  editing?: boolean;
  canEdit?: boolean;
  sidechain: SidechainFacts;
  onChange: (patch: Partial<ChainSlot>) => void;
  onOpenEditor: () => void;
  onRemove: () => void;
}

export function latencyText(frames: number | undefined, sampleRate: number): string {
  if (frames === undefined) return 'Loading…';
  if (frames === 0) return 'None';
  return `${frames} smp · ${latencyMs(frames, sampleRate)} ms`;
}

export function SlotInspector({
  chain,
  slot,
  latency,
  sampleRate = 48_000,
  editing = false,
  canEdit = true,
  sidechain,
  onChange,
  onOpenEditor,
  onRemove,
}: SlotInspectorProps) {
  const { name, vendor, category } = slot.plugin;
  const found = findSlot(chain, slot.id);
  const sourceName = sidechain.sourceName ?? sidechain.source;
  return (
    <div className="chain-inspector" style={{ '--tint': `var(--cat-${category})` } as React.CSSProperties}>
      <header className="chain-inspector-head">
        <span className="chain-tile chain-tile-lg">
          <ChainGlyph name={category} size={22} />
        </span>
        <div>
          <h3>{name}</h3>
          <p>{`${vendor || 'Unknown vendor'} · ${categoryLabels[category]} · VST3`}</p>
        </div>
      </header>
      <InspectorSection title="Plugin">
        <Button variant="primary" disabled={editing || !canEdit} onClick={onOpenEditor}>
          <ChainGlyph name="window" size={14} />
          {editing ? 'Plugin window open…' : 'Open plugin window'}
        </Button>
        <Toggle
          id={`active-${slot.id}`}
          label="Active"
          checked={!slot.bypass}
          description="Bypass keeps the settings and passes audio through."
          onChange={(on) => onChange({ bypass: !on })}
        />
        <Slider
          id={`mix-${slot.id}`}
          label="Mix"
          value={Math.round(slot.mix * 100)}
          min={0}
          max={100}
          step={1}
          format={(v) => `${v}% wet`}
          hint="Blends this plugin with its own input, without a separate lane."
          onChange={(v) => onChange({ mix: v / 100 })}
        />
        <Slider id={`out-${slot.id}`} label="Output" value={slot.outputDb} min={-24} max={12} step={0.5} format={formatDb} onChange={(v) => onChange({ outputDb: v })} />
      </InspectorSection>
      <InspectorSection title="Sidechain">
        {sidechain.available === false ? (
          <p className="inspector-note">{`${name} has no sidechain input.`}</p>
        ) : (
          <Toggle
            id={`sidechain-${slot.id}`}
            label={`Key from the ${sourceName}`}
            checked={slot.sidechain === true}
            disabled={sidechain.available === undefined}
            description={
              sidechain.available === undefined
                ? 'Checking the plugin’s inputs…'
                : `Feeds the ${sourceName} into this plugin’s sidechain input. Switch on the sidechain or external key inside the plugin as well.`
            }
            onChange={(on) => onChange({ sidechain: on })}
          />
        )}
        {sidechain.onSource ? (
          <SelectField
            id={`sidechain-source-${slot.id}`}
            label="Sidechain source"
            value={sidechain.source}
            onChange={(value) => sidechain.onSource?.(value === 'instrumental' ? 'instrumental' : 'vocal')}
          >
            <option value="vocal">{sidechain.choices?.vocal ?? 'Vocal, after its chain'}</option>
            <option value="instrumental">{sidechain.choices?.instrumental ?? 'Instrumental, after its chain'}</option>
          </SelectField>
        ) : null}
      </InspectorSection>
      <InspectorSection title="Details">
        <dl className="chain-facts">
          <dt>Settings</dt>
          <dd>{slot.state ? 'Saved with the session' : 'Plugin defaults until you change them'}</dd>
          <dt>Position</dt>
          <dd>{found ? sequenceLabel(chain, found.sequence) : '—'}</dd>
          <dt>Latency</dt>
          <dd className="mono">{latencyText(latency, sampleRate)}</dd>
        </dl>
        <Button variant="ghost" onClick={onRemove}>
          Remove from chain
        </Button>
      </InspectorSection>
    </div>
  );
}
