// One chain drawn as a signal flow: wires under everything, then the row labels, the input,
// the cards, the empty-lane placeholders, the nodes, the pills, the "+" points, the add-lane
// area and the output, which is also the keyboard order. It changes nothing itself: every
// gesture is reported to the screen.
import { useEffect, useMemo, useRef, type CSSProperties } from 'react';
import { formatDb, positionLabel, samePosition } from '../domain/chainLabels';
import { findSlot, type ChainLane, type ChainSequence, type PluginChain } from '../domain/pluginChain';
import { ChainCard } from './ChainCard';
import { ChainGlyph } from './ChainGlyph';
import { ChainLayout, type ChainGeometry, type ChainSelection, type PillPlace, type RowPlace } from './chainLayout';
import { cardHeard, colourKey, dbValue, rowHeard, wireHeard } from './chainLooks';
import { ChainNode } from './ChainNode';
import { ChainTerminal, type TerminalText } from './ChainTerminal';
import { lanePresets, type LanePresetId } from './lanePresets';

export interface ChainCanvasProps {
  chain: PluginChain;
  source: TerminalText;
  output: TerminalText;
  selection: ChainSelection;
  latencies?: Record<string, number> | null;
  sampleRate?: number;
  flowing: boolean;
  zoom?: number;
  /** The chain holds as many lanes as it may: the chips add none. */
  addLaneDisabled?: boolean;
  onSelect: (selection: ChainSelection) => void;
  onToggleBypass: (slotId: string) => void;
  onOpenEditor: (slotId: string) => void;
  onToggleMute: (laneId: string | null) => void;
  onToggleSolo: (laneId: string) => void;
  onAddLane: (preset: LanePresetId) => void;
}

const INSERT = 22;
const HALF = INSERT / 2;
const box = (b: { x: number; y: number; w: number; h: number }): CSSProperties => ({ left: b.x, top: b.y, width: b.w, height: b.h });

/** Main row before the parallel rows, those top to bottom, each row left to right. */
function readingOrder(g: ChainGeometry) {
  const rank = new Map(g.lanes.map((row) => [row.laneId, row.y]));
  const place = (laneId: string | null, sequence?: ChainSequence) =>
    sequence?.kind === 'post' ? Infinity : sequence?.kind === 'pre' ? -Infinity : (rank.get(laneId) ?? 0);
  const sorted = <T,>(items: T[], key: (item: T) => number) => items.slice().sort((a, b) => key(a) - key(b));
  return {
    rows: sorted(g.lanes, (r) => r.y),
    cards: sorted(g.cards, (c) => place(c.laneId, c.sequence)),
    pills: sorted(g.pills, (p) => p.y),
    inserts: sorted(g.inserts, (i) => place(i.laneId, i.target.sequence)),
  };
}

/** The lane's section levels act on this pill. */
function bySection(lane: ChainLane | undefined, role: PillPlace['role']): boolean {
  const sections = lane?.sections;
  return sections !== undefined && sections.on && sections.levels.length > 0 && sections.target === role;
}

export function ChainCanvas({
  chain,
  source,
  output,
  selection,
  latencies,
  sampleRate = 48_000,
  flowing,
  zoom = 1,
  addLaneDisabled = false,
  onSelect,
  onToggleBypass,
  onOpenEditor,
  onToggleMute,
  onToggleSolo,
  onAddLane,
}: ChainCanvasProps) {
  const geometry = useMemo(() => ChainLayout(chain), [chain]);
  // The layout lists rows from the last lane up; keys and readers go top to bottom.
  const order = useMemo(() => readingOrder(geometry), [geometry]);
  const root = useRef<HTMLDivElement>(null);
  const selectedSlot = selection?.kind === 'slot' ? selection.id : null;
  const selectedRow = selection?.kind === 'lane' ? selection.id : undefined;

  useEffect(() => {
    if (selectedSlot === null) return;
    const card = [...(root.current?.querySelectorAll<HTMLElement>('[data-slot]') ?? [])].find((el) => el.dataset.slot === selectedSlot);
    card?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' });
  }, [selectedSlot]);

  const lane = (id: string | null) => (id === null ? undefined : chain.lanes.find((l) => l.id === id));
  const rowName = (id: string | null) => (id === null ? 'Dry signal' : (lane(id)?.name ?? 'Parallel lane'));
  const rowStyle = (id: string | null) => ({ '--lane': `var(--lane-${colourKey(chain, id)})` }) as CSSProperties;
  const selectRow = (id: string | null) => onSelect({ kind: 'lane', id });

  const label = (row: RowPlace) => {
    const id = row.laneId;
    const muted = id === null ? chain.dry.mute : (lane(id)?.mute ?? false);
    const name = rowName(id);
    return (
      <div
        key={`label-${id ?? 'dry'}`}
        className="chain-row-label"
        data-heard={String(rowHeard(chain, id))}
        style={{ ...box(row.labelBox), ...rowStyle(id) }}
      >
        <button type="button" className="chain-row-name" aria-pressed={selectedRow === id} onClick={() => selectRow(id)}>
          <span className="chain-dot" />
          {name}
        </button>
        <button
          type="button"
          className="chain-row-toggle"
          aria-pressed={muted}
          aria-label={id === null ? 'Mute dry signal' : `Mute ${name}`}
          title="Mute"
          onClick={() => onToggleMute(id)}
        >
          M
        </button>
        {id !== null ? (
          <button
            type="button"
            className="chain-row-toggle"
            aria-pressed={lane(id)?.solo ?? false}
            aria-label={`Solo ${name}`}
            title="Solo"
            onClick={() => onToggleSolo(id)}
          >
            S
          </button>
        ) : null}
      </div>
    );
  };

  const pill = (p: PillPlace) => {
    const l = lane(p.laneId);
    const db = p.role === 'send' ? (l?.sendDb ?? 0) : p.laneId === null ? chain.dry.levelDb : (l?.returnDb ?? 0);
    const sections = bySection(l, p.role);
    const name = rowName(p.laneId);
    const title = `${p.role === 'send' ? 'Send level' : 'Return level'} · ${name}${sections ? ' · changes by song section' : ''}`;
    return (
      <button
        key={p.key}
        type="button"
        className="chain-pill"
        data-heard={String(rowHeard(chain, p.laneId))}
        aria-pressed={selectedRow === p.laneId}
        title={title}
        aria-label={`${title}: ${formatDb(db)}`}
        style={{ ...box(p), ...rowStyle(p.laneId) }}
        onClick={() => selectRow(p.laneId)}
      >
        {sections ? (
          <span className="chain-pill-steps" role="img" aria-label="By section" />
        ) : null}
        <span className="chain-pill-key">{p.role === 'send' ? 'Send' : p.laneId === null ? 'Level' : 'Return'}</span>
        <span className="chain-pill-value">
          {dbValue(db)}
          <small> dB</small>
        </span>
      </button>
    );
  };

  const insertSelected = selection?.kind === 'insert' ? selection.target : null;
  const flowOn = flowing;

  return (
    <div className="chain-canvas-scale" data-stage-blank="" style={{ width: geometry.width * zoom, height: geometry.height * zoom }}>
      <div
        ref={root}
        className="chain-canvas"
        data-flowing={String(flowOn)}
        style={{ width: geometry.width, height: geometry.height, transform: zoom === 1 ? undefined : `scale(${zoom})` }}
      >
        <svg className="chain-wires" width={geometry.width} height={geometry.height} aria-hidden="true">
          {geometry.wires.map((wire) => {
            const heard = wireHeard(chain, wire);
            const colour = `var(--lane-${colourKey(chain, wire.laneId)})`;
            return (
              <g key={wire.key} data-wire={wire.key} data-heard={String(heard)} data-dashed={String(wire.dashed === true)}>
                {heard ? <path className="chain-wire-halo" d={wire.d} stroke={colour} /> : null}
                <path
                  className="chain-wire"
                  d={wire.d}
                  stroke={heard ? colour : 'var(--line-strong)'}
                  strokeDasharray={wire.dashed || !heard ? '3 7' : undefined}
                />
                {flowOn && heard && !wire.dashed ? <path className="chain-flow" d={wire.d} stroke={colour} /> : null}
              </g>
            );
          })}
        </svg>
        {chain.lanes.length > 0 ? order.rows.map(label) : null}
        <ChainTerminal kind="input" box={geometry.source} text={source} />
        {order.cards.map((place) => {
          const slot = findSlot(chain, place.slotId)?.slot;
          if (!slot) return null;
          return (
            <ChainCard
              key={place.slotId}
              slot={slot}
              box={place}
              port={colourKey(chain, place.laneId)}
              selected={selectedSlot === place.slotId}
              heard={cardHeard(chain, place)}
              latency={latencies?.[place.slotId]}
              sampleRate={sampleRate}
              onSelect={(id) => onSelect({ kind: 'slot', id })}
              onToggleBypass={onToggleBypass}
              onOpenEditor={onOpenEditor}
            />
          );
        })}
        {order.rows.map((row) =>
          row.ghost && row.laneId !== null ? (
            <button
              key={`ghost-${row.laneId}`}
              type="button"
              className="chain-ghost"
              style={{ ...box(row.ghost), ...rowStyle(row.laneId) }}
              onClick={() => onSelect({ kind: 'insert', target: { sequence: { kind: 'lane', laneId: row.laneId as string }, index: 0 } })}
            >
              <ChainGlyph name="plus" size={18} />
              Add the first plugin
            </button>
          ) : null,
        )}
        {geometry.split ? <ChainNode kind="split" at={geometry.split} /> : null}
        {geometry.merge ? <ChainNode kind="merge" at={geometry.merge} /> : null}
        {order.pills.map(pill)}
        {order.inserts.map((point) => {
          const pressed = insertSelected !== null && samePosition(insertSelected, point.target);
          const text = `Add plugin · ${positionLabel(chain, point.target)}`;
          return (
            <button
              key={point.key}
              type="button"
              className="chain-insert"
              aria-pressed={pressed}
              aria-label={text}
              title={text}
              style={{ left: point.x - HALF, top: point.y - HALF, width: INSERT, height: INSERT, ...rowStyle(point.laneId) }}
              onClick={() => onSelect(pressed ? null : { kind: 'insert', target: point.target })}
            >
              +
            </button>
          );
        })}
        <div className="chain-add-lane" style={box(geometry.addLane)}>
          <span className="chain-add-lane-title">
            <ChainGlyph name="split" size={14} />
            Add a parallel lane
          </span>
          {lanePresets.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className="chain-chip"
              disabled={addLaneDisabled}
              onClick={() => onAddLane(preset.id)}
            >
              <ChainGlyph name="plus" size={12} />
              {preset.name}
            </button>
          ))}
        </div>
        <ChainTerminal kind="output" box={geometry.output} text={output} />
      </div>
    </div>
  );
}
