// The chain screen's head: the track tabs with their slot counts, the sub-tabs of singers and
// harmony voices, the lanes and latency readouts, the zoom, the comparison switch and the
// drawer button.
import { allSlots } from '../domain/pluginChain';
import { Button } from '../ui';
import { ChainGlyph } from './ChainGlyph';
import {
  compareTitle,
  fixedTracks,
  lanesReadout,
  latencyReadout,
  mainTab,
  tabCount,
  zoomLevels,
  type ChainTrack,
} from './chainEditorModel';

export interface ChainEditorToolbarProps {
  tracks: readonly ChainTrack[];
  track: ChainTrack;
  zoom: number;
  drawerOpen: boolean;
  onTrack: (id: string) => void;
  onZoom: (zoom: number) => void;
  onBypassed: (bypassed: boolean) => void;
  onDrawer: () => void;
}

function Tab({ track, label, selected, count, onTrack }: { track: ChainTrack; label: string; selected: boolean; count: number; onTrack: (id: string) => void }) {
  return (
    <button type="button" role="tab" className="chain-tab" aria-selected={selected} onClick={() => onTrack(track.id)} style={{ '--lane': `var(--lane-${track.color})` } as React.CSSProperties}>
      <span className="chain-dot" />
      {label}
      <span className="chain-tab-count">{count}</span>
    </button>
  );
}

export function ChainEditorToolbar({ tracks, track, zoom, drawerOpen, onTrack, onZoom, onBypassed, onDrawer }: ChainEditorToolbarProps) {
  const family = mainTab(track.id);
  const singers = tracks.filter((t) => mainTab(t.id) === 'vocal' && t.id !== 'vocal');
  const voices = tracks.filter((t) => mainTab(t.id) === 'harmonies' && t.id !== 'harmonies');
  const level = zoomLevels.indexOf(zoom as (typeof zoomLevels)[number]);
  const slots = allSlots(track.chain).length;
  const on = slots > 0 && !track.bypassed;
  const subTabs = (list: ChainTrack[], head: ChainTrack | undefined, headLabel: string) =>
    [head, ...list].flatMap((t) =>
      t ? [<Tab key={t.id} track={t} label={t === head ? headLabel : t.label} selected={t.id === track.id} count={allSlots(t.chain).length} onTrack={onTrack} />] : [],
    );
  return (
    <>
      <div className="chain-toolbar">
        <div className="chain-tabs" role="tablist" aria-label="Track">
          {fixedTracks(tracks).map((t) => (
            <Tab
              key={t.id}
              track={t}
              label={t.id === 'vocal' && singers.length > 0 ? 'Vocals' : t.label}
              selected={family === t.id}
              count={tabCount(tracks, t.id)}
              onTrack={onTrack}
            />
          ))}
        </div>
        <span className="chain-readout">Lanes {lanesReadout(track.chain)}</span>
        <span className="chain-readout" title="Plugin latency, compensated across the chain. Playback also has a fixed monitoring delay.">
          Latency {latencyReadout(track.chain, track.report)}
        </span>
        <span className="chain-spacer" />
        <div className="chain-zoom" role="group" aria-label="Zoom">
          <Button icon="zoom-out" aria-label="Zoom out" disabled={level <= 0} onClick={() => onZoom(zoomLevels[Math.max(0, level - 1)])} />
          <Button aria-label="Reset zoom" onClick={() => onZoom(1)}>
            {`${Math.round(zoom * 100)}%`}
          </Button>
          <Button icon="zoom-in" aria-label="Zoom in" disabled={level >= zoomLevels.length - 1} onClick={() => onZoom(zoomLevels[Math.min(zoomLevels.length - 1, level + 1)])} />
        </div>
        <Button aria-pressed={on} disabled={slots === 0} title={compareTitle(track)} onClick={() => onBypassed(!track.bypassed)}>
          <ChainGlyph name="power" size={14} />
          {track.bypassed ? 'Chain bypassed' : 'Chain on'}
        </Button>
        <Button aria-pressed={drawerOpen} onClick={onDrawer}>
          <ChainGlyph name="suite" size={14} />
          Plugins
        </Button>
      </div>
      {family === 'vocal' && singers.length > 0 ? (
        <div className="chain-subtabs">
          <div role="tablist" aria-label="Vocal track effects">
            {subTabs(singers, tracks.find((t) => t.id === 'vocal'), 'Lead vocal')}
          </div>
          <p className="chain-hint">Each singer has a separate effects chain, followed by their level and the master.</p>
        </div>
      ) : null}
      {family === 'harmonies' ? (
        <div className="chain-subtabs">
          <div role="tablist" aria-label="Harmony chain">
            {subTabs(voices, tracks.find((t) => t.id === 'harmonies'), 'Bus')}
          </div>
          <p className="chain-hint">
            {voices.length > 0
              ? 'Each harmony track’s chain runs first, after its pan. The tracks then sum, at their levels, into the bus chain.'
              : 'Harmony tracks, added in Track settings, get their own chains here before the bus.'}
          </p>
        </div>
      ) : null}
    </>
  );
}
