// The piano roll's tool row: view options, time zoom, fit, follow, a place for the marker
// tools, the song tracks' switch, undo and redo, and the analysis button.
import type { Ref } from 'react';
import { Button } from '../ui';

export interface PianoRollToolsProps {
  optionsOpen: boolean;
  onOptions: () => void;
  canZoomOut: boolean;
  canZoomIn: boolean;
  canFit: boolean;
  onZoom: (factor: number) => void;
  onFit: () => void;
  follow: boolean;
  followEnabled: boolean;
  onFollow: () => void;
  markerHost: Ref<HTMLDivElement>;
  /** The switch between the vocal's strip and the song's tracks, when the roll shows them. */
  tracks: { expanded: boolean; controls?: string; onToggle: () => void } | null;
  canUndo: boolean;
  canRedo: boolean;
  onUndo?: () => void;
  onRedo?: () => void;
  analysisBusy: boolean;
  /** Shown while there is no analysis or the view options are open. */
  offerAnalyse: boolean;
  analyseLabel: string;
  analyseEnabled: boolean;
  onAnalyse?: () => void;
  onCancel?: () => void;
}

export function PianoRollTools(props: PianoRollToolsProps) {
  return (
    <div className="piano-roll-tools" role="toolbar" aria-label="Piano roll tools">
      <Button variant="ghost" icon="view" aria-pressed={props.optionsOpen} onClick={props.onOptions}>
        View
      </Button>
      <Button variant="ghost" icon="zoom-out" aria-label="Zoom time out" disabled={!props.canZoomOut} onClick={() => props.onZoom(2)} />
      <Button variant="ghost" icon="zoom-in" aria-label="Zoom time in" disabled={!props.canZoomIn} onClick={() => props.onZoom(0.5)} />
      <Button variant="ghost" icon="fit" disabled={!props.canFit} onClick={props.onFit}>
        Fit song
      </Button>
      <Button
        variant="ghost"
        icon="follow"
        aria-label="Follow playhead"
        aria-pressed={props.follow}
        title={`Follow playhead: ${props.follow ? 'on' : 'off'} (F) · Keep the playhead centered while playing`}
        disabled={!props.followEnabled}
        onClick={props.onFollow}
      />
      <div className="piano-roll-marker-tools" ref={props.markerHost} />
      {props.tracks ? (
        <Button
          variant="ghost"
          icon="mix"
          aria-label="Song tracks"
          aria-pressed={props.tracks.expanded}
          aria-controls={props.tracks.controls}
          title={`${props.tracks.expanded ? 'Hide' : 'Show'} song tracks`}
          onClick={props.tracks.onToggle}
        />
      ) : null}
      <Button variant="ghost" icon="undo" aria-label="Undo edit" disabled={!props.canUndo || !props.onUndo} onClick={props.onUndo} />
      <Button variant="ghost" icon="redo" aria-label="Redo edit" disabled={!props.canRedo || !props.onRedo} onClick={props.onRedo} />
      {props.analysisBusy && props.onCancel ? (
        <Button icon="cancel" onClick={props.onCancel}>
          Cancel analysis
        </Button>
      ) : props.offerAnalyse ? (
        <Button
          variant={props.analyseEnabled ? 'primary' : 'default'}
          icon="tuning"
          disabled={!props.analyseEnabled || !props.onAnalyse}
          onClick={props.onAnalyse}
        >
          {props.analyseLabel}
        </Button>
      ) : null}
    </div>
  );
}
