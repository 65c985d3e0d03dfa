// The dialog that adds, renames, moves or deletes one song marker. It keeps a working copy
// and saves only a marker that passes the same checks a session's markers must pass.
import { type FormEvent, useId, useState } from 'react';
import type { SongMarker } from '../domain/session';
import { Button, Modal } from '../ui';
import { MAX_MARKER_LABEL, saveMarker } from './markers';

export interface MarkerDialogProps {
  marker: SongMarker;
  markers: readonly SongMarker[];
  duration: number;
  enabled: boolean;
  onChange: (markers: SongMarker[]) => void;
  onClose: () => void;
}

export function MarkerDialog({ marker, markers, duration, enabled, onChange, onClose }: MarkerDialogProps) {
  const id = useId();
  const [label, setLabel] = useState(marker.label);
  const [position, setPosition] = useState(String(marker.seconds));
  const [error, setError] = useState('');
  const existing = markers.some((entry) => entry.id === marker.id);
  const title = existing ? 'Edit marker' : 'Add marker';

  const save = (event: FormEvent) => {
    event.preventDefault();
    // An empty field is not a time, although Number('') is 0.
    const seconds = position.trim() === '' ? Number.NaN : Number(position);
    const saved = saveMarker(markers, { id: marker.id, label, seconds }, duration);
    if (!saved) {
      setError('Enter a name and a time within the song.');
      return;
    }
    onChange(saved);
    onClose();
  };

  const remove = () => {
    onChange(markers.filter((entry) => entry.id !== marker.id));
    onClose();
  };

  return (
    <Modal labelledBy={`${id}-title`} className="marker-dialog studio-focus" onClose={onClose}>
      <form onSubmit={save} noValidate>
        <h2 id={`${id}-title`}>{title}</h2>
        <div className="field">
          <label className="field-label" htmlFor={`${id}-name`}>
            Name
          </label>
          <input
            id={`${id}-name`}
            className="input"
            type="text"
            required
            maxLength={MAX_MARKER_LABEL}
            placeholder="Verse 1, Chorus, Check this note…"
            value={label}
            data-dialog-focus
            onChange={(event) => setLabel(event.currentTarget.value)}
          />
        </div>
        <div className="field">
          <label className="field-label" htmlFor={`${id}-seconds`}>
            Position in seconds
          </label>
          <input
            id={`${id}-seconds`}
            className="input"
            type="number"
            min={0}
            max={duration}
            step="any"
            value={position}
            onChange={(event) => setPosition(event.currentTarget.value)}
          />
        </div>
        {error ? (
          <p className="field-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-actions">
          {existing ? (
            <Button variant="danger" disabled={!enabled} onClick={remove}>
              Delete marker
            </Button>
          ) : null}
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" type="submit" disabled={!enabled}>
            Save marker
          </Button>
        </div>
      </form>
    </Modal>
  );
}
