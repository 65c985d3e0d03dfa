// The screen on which the user builds every track's plugin chain. It keeps view state only
// (track, selection, drawer, zoom, plugin list); every edit goes to the host as a function of
// the target's current chain.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { desktopApi } from '../backend/client';
import { positionLabel } from '../domain/chainLabels';
import {
  allSlots,
  appendLane,
  findSlot,
  insertSlot,
  newChainId,
  removeLane,
  removeSlot,
  updateLane,
  updateSlot,
  type ChainPlugin,
  type PluginChain,
} from '../domain/pluginChain';
import type { SongMarker } from '../domain/session';
import { Button } from '../ui';
import { ChainCanvas } from './ChainCanvas';
import {
  DEFAULT_RATE,
  newSlot,
  pickPosition,
  presetLane,
  shownTrack,
  sidechainFacts,
  type ChainTrack,
} from './chainEditorModel';
import { ChainEditorToolbar } from './ChainEditorToolbar';
import type { ChainSelection } from './chainLayout';
import { ChainOverview } from './ChainOverview';
import { LaneInspector } from './LaneInspector';
import { canAddLane, canAddSlot, lanePresets, type LanePresetId } from './lanePresets';
import { PluginBrowser } from './PluginBrowser';
import { SlotInspector } from './SlotInspector';
import { usePluginList, type ListPlugins } from './usePluginList';

export interface ChainEditorProps {
  requestedTrack: string | null;
  tracks: readonly ChainTrack[];
  onChange: (target: string, update: (chain: PluginChain) => PluginChain) => void;
  onBypassed: (target: string, bypassed: boolean) => void;
  available: boolean;
  error: string | null;
  editing: ReadonlySet<string>;
  onOpenEditor: (target: string, slotId: string) => void;
  onReload: () => void;
  markers: readonly SongMarker[];
  /** The catalog listing; the backend's by default. */
  listPlugins?: ListPlugins;
}

export type DrawerTab = 'plugins' | 'details';
const WIDE_WINDOW = 1100;
const listInstalled: ListPlugins = (refresh) => desktopApi.vst3Plugins(refresh);

/** Keys typed into a field, a select or an editable element are the field's. */
function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

/** A selection the chain still holds; the dry path's always stays. */
function stillThere(chain: PluginChain, selection: ChainSelection): boolean {
  if (selection?.kind === 'slot') return findSlot(chain, selection.id) !== undefined;
  if (selection?.kind === 'lane' && selection.id !== null) return chain.lanes.some((l) => l.id === selection.id);
  return true;
}

export function ChainEditor({
  requestedTrack,
  tracks,
  onChange,
  onBypassed,
  available,
  error,
  editing,
  onOpenEditor,
  onReload,
  markers,
  listPlugins = listInstalled,
}: ChainEditorProps) {
  const [current, setCurrent] = useState(requestedTrack ?? 'vocal');
  const [selection, setSelection] = useState<ChainSelection>(null);
  const [drawerTab, setDrawerTab] = useState<DrawerTab>('plugins');
  const [drawerOpen, setDrawerOpen] = useState(() => window.innerWidth >= WIDE_WINDOW);
  const [zoom, setZoom] = useState(1);
  const stage = useRef<HTMLDivElement>(null);
  const list = usePluginList(available, listPlugins);

  const [asked, setAsked] = useState(requestedTrack);
  if (asked !== requestedTrack) {
    setAsked(requestedTrack);
    if (requestedTrack !== null) {
      setCurrent(requestedTrack);
      setSelection(null);
    }
  }

  const track = shownTrack(tracks, current);
  const chain = track?.chain;
  useEffect(() => {
    if (chain && !stillThere(chain, selection)) setSelection(null);
  }, [chain, selection]);
  if (!track || !chain) return null;

  const target = track.id;
  const report = track.report;
  const sampleRate = report?.sampleRate ?? DEFAULT_RATE;
  const shown = stillThere(chain, selection) ? selection : null;
  const update = (change: (chain: PluginChain) => PluginChain) => onChange(target, change);

  const select = (next: ChainSelection) => {
    setSelection(next);
    if (next === null) return;
    setDrawerTab(next.kind === 'insert' ? 'plugins' : 'details');
    setDrawerOpen(true);
  };
  const showTrack = (id: string) => {
    setCurrent(id);
    setSelection(null);
    setDrawerTab('plugins');
  };

  const pick = (plugin: ChainPlugin) => {
    const slot = newSlot(plugin);
    const position = pickPosition(chain, shown);
    update((c) => (canAddSlot(c) ? insertSlot(c, position, slot) : c));
    select({ kind: 'slot', id: slot.id });
  };
  const addLane = (id: LanePresetId) => {
    const preset = lanePresets.find((p) => p.id === id);
    if (!preset) return;
    const laneId = newChainId('l');
    update((c) => (canAddLane(c) ? appendLane(c, presetLane(c, preset, list.plugins, laneId)) : c));
    select({ kind: 'lane', id: laneId });
  };
  const toggleMute = (laneId: string | null) =>
    update((c) => {
      if (laneId === null) return { ...c, dry: { ...c.dry, mute: !c.dry.mute } };
      const lane = c.lanes.find((l) => l.id === laneId);
      return lane ? updateLane(c, laneId, { mute: !lane.mute }) : c;
    });
  const toggleSolo = (laneId: string) =>
    update((c) => {
      const lane = c.lanes.find((l) => l.id === laneId);
      return lane ? updateLane(c, laneId, { solo: !lane.solo }) : c;
    });
  const toggleBypass = (slotId: string) =>
    update((c) => {
      const found = findSlot(c, slotId);
      return found ? updateSlot(c, slotId, { bypass: !found.slot.bypass }) : c;
    });

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (typingTarget(event.target)) return;
    if (event.key === 'Escape' && shown !== null) {
      setSelection(null);
      event.stopPropagation();
    } else if ((event.key === 'Delete' || event.key === 'Backspace') && shown?.kind === 'slot') {
      const id = shown.id;
      update((c) => removeSlot(c, id));
      setSelection(null);
      event.preventDefault();
    }
  };
  // Only the stage around the drawing clears: empty canvas space does not.
  const onStageClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target instanceof HTMLElement && event.target.dataset.stageBlank !== undefined) setSelection(null);
  };

  const anyPlugins = tracks.some((t) => allSlots(t.chain).length > 0);
  const selectedSlot = shown?.kind === 'slot' ? findSlot(chain, shown.id)?.slot : undefined;
  const selectedLane = shown?.kind === 'lane' ? (shown.id === null ? null : (chain.lanes.find((l) => l.id === shown.id) ?? null)) : undefined;

  const details = () => {
    if (selectedSlot) {
      const id = selectedSlot.id;
      return (
        <SlotInspector
          key={id}
          chain={chain}
          slot={selectedSlot}
          latency={report?.slots[id]}
          sampleRate={sampleRate}
          editing={editing.has(`${target}:${id}`)}
          canEdit={available && report !== null && id in report.slots}
          sidechain={sidechainFacts(target, chain, report, selectedSlot, (key) => update((c) => ({ ...c, sidechainSource: key })))}
          onChange={(patch) => update((c) => updateSlot(c, id, patch))}
          onOpenEditor={() => onOpenEditor(target, id)}
          onRemove={() => {
            update((c) => removeSlot(c, id));
            setSelection(null);
          }}
        />
      );
    }
    if (selectedLane !== undefined) {
      const laneId = selectedLane?.id;
      return (
        <LaneInspector
          chain={chain}
          lane={selectedLane}
          markers={markers}
          onChange={(patch) => laneId !== undefined && update((c) => updateLane(c, laneId, patch))}
          onDryChange={(patch) => update((c) => ({ ...c, dry: { ...c.dry, ...patch } }))}
          onRemove={() => {
            if (laneId !== undefined) update((c) => removeLane(c, laneId));
            setSelection(null);
          }}
        />
      );
    }
    return <p className="chain-drawer-empty">Select a plugin card or a lane to see its settings.</p>;
  };

  return (
    <section className="chain-screen" aria-label="Plugin chains" onKeyDown={onKeyDown}>
      <ChainEditorToolbar
        tracks={tracks}
        track={track}
        zoom={zoom}
        drawerOpen={drawerOpen}
        onTrack={showTrack}
        onZoom={setZoom}
        onBypassed={(bypassed) => onBypassed(target, bypassed)}
        onDrawer={() => setDrawerOpen((open) => !open)}
      />
      {error !== null ? (
        <div className="chain-alert" role="alert">
          <span>{error}</span>
          {anyPlugins ? (
            <Button variant="ghost" onClick={onReload}>
              Reload chains
            </Button>
          ) : null}
        </div>
      ) : null}
      <div className="chain-body">
        <div className="chain-stage-wrap">
        <div ref={stage} className="chain-stage" data-stage-blank="" onClick={onStageClick}>
          <div className="chain-stage-art" data-stage-blank="" data-bypassed={String(track.bypassed)}>
            <ChainCanvas
              key={target}
              chain={chain}
              source={track.source}
              output={track.output}
              selection={shown}
              latencies={report?.slots ?? null}
              sampleRate={sampleRate}
              flowing={track.flowing && !track.bypassed && allSlots(chain).length > 0}
              zoom={zoom}
              addLaneDisabled={!canAddLane(chain)}
              onSelect={select}
              onToggleBypass={toggleBypass}
              onOpenEditor={(slotId) => onOpenEditor(target, slotId)}
              onToggleMute={toggleMute}
              onToggleSolo={toggleSolo}
              onAddLane={addLane}
            />
          </div>
        </div>
        <ChainOverview key={target} chain={chain} zoom={zoom} stageRef={stage} selectedId={selectedSlot?.id ?? null} />
        </div>
        {/* Closed, the drawer stays mounted: the browser keeps its search and filter. */}
        <aside className="chain-drawer" aria-label="Chain tools" hidden={!drawerOpen}>
            <div className="chain-drawer-tabs" role="tablist">
              {(['plugins', 'details'] as const).map((tab) => (
                <button key={tab} type="button" role="tab" aria-selected={drawerTab === tab} onClick={() => setDrawerTab(tab)}>
                  {tab === 'plugins' ? 'Plugins' : 'Details'}
                </button>
              ))}
            </div>
            {drawerTab === 'plugins' ? (
              <PluginBrowser
                plugins={list.plugins}
                status={list.status}
                onRescan={list.rescan}
                targetLabel={shown?.kind === 'insert' ? positionLabel(chain, shown.target) : null}
                onPick={pick}
                onCancelTarget={() => setSelection(null)}
                full={!canAddSlot(chain)}
              />
            ) : (
              details()
            )}
          </aside>
      </div>
    </section>
  );
}
