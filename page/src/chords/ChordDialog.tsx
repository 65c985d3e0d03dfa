// The dialog of one chord: a working copy of its root and quality, picked on the circle of
// fifths or from the type buttons, and the edits that act on the chord where it stands.
import { type FormEvent, type KeyboardEvent, useId, useRef, useState } from 'react';
import type { MusicalKey } from '../domain/audio';
import { Button, Modal } from '../ui';
import { formatClock } from '../ui/format';
import { CircleOfFifths, type EditedChord } from './CircleOfFifths';
import { canSplitAt, joinChords, removeChord, replaceChord, splitChord } from './chordEdits';
import type { SongChord } from './chordTheory';
import { isUnsure } from './chordLaneModel';
import { LONG_NAMES, QUALITIES, chordName, keyLabel, romanNumeral } from './chordTheory';

export interface ChordDialogProps {
  chords: readonly SongChord[];
  index: number;
  songKey: MusicalKey | null;
  enabled: boolean;
  playhead: () => number;
  onChange: (chords: SongChord[]) => void;
  onDetect?: () => void;
  onClose: () => void;
}

function placeText(chord: EditedChord, key: MusicalKey | null): string {
  if (!key || key.scale === 'chromatic') return 'No key set';
  const numeral = romanNumeral(chord, key);
  return numeral ? `${numeral} in ${keyLabel(key)}` : `Outside ${keyLabel(key)}`;
}

function originNote(chord: SongChord): string {
  if (chord.confidence === undefined) return 'Set by you.';
  return isUnsure(chord) ? 'Detected, but the detector was unsure. Listen and correct it if needed.' : 'Detected from the instrumental.';
}

export function ChordDialog({ chords, index, songKey, enabled, playhead, onChange, onDetect, onClose }: ChordDialogProps) {
  const id = useId();
  const stored = chords[index];
  const [working, setWorking] = useState<EditedChord>({ root: stored.root, quality: stored.quality });
  const typeRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const playheadAt = playhead();
  const splittable = canSplitAt(stored, playheadAt);
  const previous = chords[index - 1];
  const next = chords[index + 1];
  const start = formatClock(stored.start);

  const store = (result: SongChord[]) => {
    onChange(result);
    onClose();
  };
  const save = (event: FormEvent) => {
    event.preventDefault();
    if (enabled) store(replaceChord(chords, index, working));
  };

  const onTypeKey = (event: KeyboardEvent<HTMLButtonElement>, position: number) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const target = (position + step + QUALITIES.length) % QUALITIES.length;
    setWorking({ ...working, quality: QUALITIES[target] });
    typeRefs.current[target]?.focus();
  };

  const neighbour = (chord: SongChord | EditedChord, role: string, current = false) => {
    const numeral = romanNumeral(chord, songKey);
    return (
      <li className="chord-neighbour" data-role={role} aria-current={current || undefined}>
        <span className="chord-name">{chordName(chord, songKey)}</span>
        {numeral ? <span className="chord-numeral">{numeral}</span> : null}
      </li>
    );
  };

  return (
    <Modal labelledBy={`${id}-title`} className="marker-dialog chord-dialog studio-focus" onClose={onClose}>
      <form onSubmit={save} noValidate>
        <h2 id={`${id}-title`}>Chord at {start}</h2>
        <p className="chord-dialog-note">
          {originNote(stored)} Harmony voices that follow the chords use it from {start} to {formatClock(stored.end)}.
        </p>
        <div className="chord-picker">
          <CircleOfFifths chord={working} was={stored} songKey={songKey} disabled={!enabled} onChange={setWorking} />
          <div className="chord-preview">
            <p className="chord-preview-name">{chordName(working, songKey)}</p>
            <p className="chord-preview-place">{placeText(working, songKey)}</p>
            <p className="chord-was">
              {stored.confidence === undefined ? 'Was' : 'Detected as'} {chordName(stored, songKey)}
            </p>
          </div>
        </div>
        <div className="field">
          <span className="field-label" id={`${id}-types`}>
            Type
          </span>
          <div className="chord-types" role="radiogroup" aria-labelledby={`${id}-types`}>
            {QUALITIES.map((quality, position) => (
              <button
                key={quality}
                ref={(node) => {
                  typeRefs.current[position] = node;
                }}
                type="button"
                className="chord-type"
                role="radio"
                aria-checked={working.quality === quality}
                tabIndex={working.quality === quality ? 0 : -1}
                title={LONG_NAMES[quality]}
                disabled={!enabled}
                onClick={() => setWorking({ ...working, quality })}
                onKeyDown={(event) => onTypeKey(event, position)}
              >
                {chordName({ root: working.root, quality }, songKey)}
              </button>
            ))}
          </div>
        </div>
        {previous || next ? (
          <div className="field">
            <span className="field-label">In the song</span>
            <ol className="chord-neighbours">
              {previous ? neighbour(previous, 'previous') : null}
              {neighbour(working, 'current', true)}
              {next ? neighbour(next, 'next') : null}
            </ol>
          </div>
        ) : null}
        <div className="dialog-actions">
          <Button variant="primary" type="submit" disabled={!enabled}>
            Save chord
          </Button>
          <Button
            disabled={!enabled || !splittable}
            title={splittable ? `Split at ${formatClock(playheadAt)}` : 'Move the playhead inside this chord to split it'}
            onClick={() => store(splitChord(chords, index, playheadAt))}
          >
            Split at playhead
          </Button>
          <Button disabled={!enabled || !next} onClick={() => store(joinChords(chords, index))}>
            Join with next
          </Button>
          <Button variant="danger" disabled={!enabled} onClick={() => store(removeChord(chords, index))}>
            Remove
          </Button>
          <Button onClick={onClose}>Cancel</Button>
        </div>
        {onDetect ? (
          <p className="chord-dialog-redetect">
            Detecting again replaces every chord, including your corrections.{' '}
            <Button
              variant="ghost"
              disabled={!enabled}
              onClick={() => {
                onClose();
                onDetect();
              }}
            >
              Detect all chords again
            </Button>
          </p>
        ) : null}
      </form>
    </Modal>
  );
}
