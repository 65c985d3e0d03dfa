// The whole-song marker strip over the vocal's waveform: a flag per marker (click to jump,
// drag to move, double-click to edit), the markers menu in the toolbar and the marker dialog.
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { SongMarker } from '../domain/session';
import { Button, ToolbarMenu, formatClock } from '../ui';
import { MarkerDialog } from './MarkerDialog';
import { MAX_MARKERS, type MarkerPreview, adjacentMarker, markerHue, newMarkerId, visibleMarkers } from './markers';
import { EDIT_MARKER_EVENT, useMarkerDrag } from './useMarkerDrag';

/** Past this share of the strip a flag's label sits on its left so it stays inside. */
const LABEL_FLIP_AT = 0.7;

export interface MarkerBarProps {
  markers: readonly SongMarker[];
  duration: number;
  start: number;
  span: number;
  enabled: boolean;
  currentPosition: () => number;
  preview: MarkerPreview | null;
  onPreview: (preview: MarkerPreview | null) => void;
  onChange: (markers: SongMarker[]) => void;
  onSeek: (seconds: number) => void;
  toolbarHost?: HTMLElement | null;
  waveform?: ReactNode;
}

export function MarkerBar(props: MarkerBarProps) {
  const { markers, duration, start, span, enabled } = props;
  const drag = useMarkerDrag(props, true);
  const [editing, setEditing] = useState<SongMarker | null>(null);
  const counter = useRef(0);
  const latestMarkers = useRef(markers);
  latestMarkers.current = markers;

  useEffect(() => {
    const edit = (event: Event) => {
      const marker = latestMarkers.current.find((entry) => entry.id === (event as CustomEvent<unknown>).detail);
      if (marker) setEditing(marker);
    };
    window.addEventListener(EDIT_MARKER_EVENT, edit);
    return () => window.removeEventListener(EDIT_MARKER_EVENT, edit);
  }, []);

  const addMarker = () => {
    counter.current += 1;
    const seconds = Math.max(0, Math.min(duration, props.currentPosition()));
    setEditing({ id: newMarkerId(counter.current), label: '', seconds });
  };

  const seekAdjacent = (direction: 1 | -1) => {
    const marker = adjacentMarker(markers, props.currentPosition(), direction);
    if (marker) props.onSeek(marker.seconds);
  };

  const menu = (
    <ToolbarMenu label={`Markers (${markers.length})`} icon="marker" iconOnly closeOnAction={false}>
      <div className="marker-menu-actions">
        <Button icon="marker" disabled={!enabled || markers.length >= MAX_MARKERS} onClick={addMarker}>
          Add marker
        </Button>
        <Button icon="arrow-left" aria-label="Previous marker" disabled={!enabled || markers.length === 0} onClick={() => seekAdjacent(-1)} />
        <Button icon="arrow-right" aria-label="Next marker" disabled={!enabled || markers.length === 0} onClick={() => seekAdjacent(1)} />
      </div>
      {markers.length === 0 ? <p className="hint">Add a marker at the playhead to name a verse, chorus or passage.</p> : null}
      {markers.map((marker) => (
        <div key={marker.id} className="marker-list-row" style={{ ['--marker-hue' as string]: markerHue(marker.label) }}>
          <Button variant="ghost" onClick={() => props.onSeek(marker.seconds)}>
            {`${formatClock(marker.seconds)} · ${marker.label}`}
          </Button>
          <Button variant="ghost" aria-label={`Edit marker ${marker.label}`} onClick={() => setEditing(marker)}>
            Edit
          </Button>
        </div>
      ))}
    </ToolbarMenu>
  );

  return (
    <section className="marker-bar" aria-label="Vocal overview">
      {props.toolbarHost ? createPortal(menu, props.toolbarHost) : null}
      <div className="marker-lane" aria-label="Song markers">
        {visibleMarkers(markers, props.preview, start, span).map((marker) => {
          const time = formatClock(marker.shownSeconds);
          const p = span > 0 ? Math.max(0, Math.min(1, (marker.shownSeconds - start) / span)) : 0;
          const flipped = p > LABEL_FLIP_AT;
          return (
            <button
              key={marker.id}
              type="button"
              className="marker-flag"
              disabled={!enabled}
              style={{
                left: `${p * 100}%`,
                ['--marker-hue' as string]: markerHue(marker.label),
                ['--label-edge' as string]: flipped ? 'auto' : '100%',
                ['--label-right' as string]: flipped ? '100%' : 'auto',
              }}
              aria-label={`Jump to ${marker.label} at ${time}`}
              title={`${marker.label} · ${time} · Drag to move; double-click to edit`}
              data-dragging={props.preview?.id === marker.id || undefined}
              onPointerDown={(event) => drag.onPointerDown(event, marker)}
              {...drag.handlers}
              onKeyDown={(event) => {
                if (drag.escape(event.key)) event.preventDefault();
              }}
              onClick={() => drag.click(marker)}
              onDoubleClick={() => {
                if (!drag.dragging()) setEditing(marker);
              }}
            >
              <span className="marker-flag-label">{`${marker.label} · ${time}`}</span>
            </button>
          );
        })}
      </div>
      {props.waveform}
      {editing ? (
        <MarkerDialog
          key={editing.id}
          marker={editing}
          markers={markers}
          duration={duration}
          enabled={enabled}
          onChange={props.onChange}
          onClose={() => setEditing(null)}
        />
      ) : null}
    </section>
  );
}
