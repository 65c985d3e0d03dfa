// One plugin of the chain as a card: its name and category, bypass, the preset line, the
// sidechain and latency badges and the plugin window. The card's face is one button; the
// controls lie over it, since buttons cannot nest.
import { memo } from 'react';
import { categoryLabels, type ChainSlot } from '../domain/pluginChain';
import { slotSummary } from '../domain/chainLabels';
import { InfoTip } from '../ui';
import type { Box } from './chainLayout';
import { ChainGlyph } from './ChainGlyph';
import { latencyBadge, presetLine, type ColourKey } from './chainLooks';

export interface ChainCardProps {
  slot: ChainSlot;
  box: Box;
  /** The colour of the card's ports: its lane's, or the main row's. */
  port: ColourKey;
  selected: boolean;
  heard: boolean;
  latency: number | undefined;
  sampleRate: number;
  onSelect: (slotId: string) => void;
  onToggleBypass: (slotId: string) => void;
  onOpenEditor: (slotId: string) => void;
}

export const ChainCard = memo(function ChainCard({
  slot,
  box,
  port,
  selected,
  heard,
  latency,
  sampleRate,
  onSelect,
  onToggleBypass,
  onOpenEditor,
}: ChainCardProps) {
  const { name, vendor, category } = slot.plugin;
  const label = `${name}, ${categoryLabels[category]}${slot.bypass ? ', bypassed' : ''}`;
  const badge = latencyBadge(latency, sampleRate);
  const line = presetLine(slot);
  return (
    <div
      className="chain-card"
      data-slot={slot.id}
      data-selected={String(selected)}
      data-bypassed={String(slot.bypass)}
      data-heard={String(heard)}
      style={{ left: box.x, top: box.y, width: box.w, height: box.h, '--cat': `var(--cat-${category})`, '--port': `var(--lane-${port})` } as React.CSSProperties}
    >
      <button type="button" className="chain-card-face" aria-pressed={selected} aria-label={label} onClick={() => onSelect(slot.id)} />
      <ChainGlyph name={category} size={64} className="chain-card-watermark" />
      <div className="chain-card-head">
        <span className="chain-tile">
          <ChainGlyph name={category} size={14} />
        </span>
        <span className="chain-card-name" title={`${name} · ${vendor}`}>
          {name}
        </span>
        <button
          type="button"
          className="chain-card-power"
          aria-pressed={!slot.bypass}
          aria-label={slot.bypass ? `Enable ${name}` : `Bypass ${name}`}
          title={slot.bypass ? 'Bypassed · click to enable' : 'Active · click to bypass'}
          onClick={() => onToggleBypass(slot.id)}
        >
          <ChainGlyph name="power" size={12} />
        </button>
      </div>
      <div className="chain-card-preset" title={slot.preset}>
        {line}
      </div>
      <div className="chain-card-foot">
        <span className="chain-card-status">{slot.bypass ? 'Bypassed' : ''}</span>
        {slot.sidechain ? (
          <span className="chain-badge" title="Sidechain input is fed from another track">
            SC
          </span>
        ) : null}
        {badge ? (
          <span className="chain-badge" title="Latency, compensated across the chain">
            {badge}
          </span>
        ) : null}
        <InfoTip label={`About ${name}`}>
          <p>{slotSummary(slot)}</p>
          <p>{slot.state ? 'Plugin settings are saved in this session.' : 'Using plugin defaults.'}</p>
        </InfoTip>
        <button
          type="button"
          className="chain-card-window"
          aria-label={`Open ${name} window`}
          title="Open plugin window"
          onClick={() => onOpenEditor(slot.id)}
        >
          <ChainGlyph name="window" size={12} />
        </button>
      </div>
      <span className="chain-port" data-side="left" />
      <span className="chain-port" data-side="right" />
    </div>
  );
});
