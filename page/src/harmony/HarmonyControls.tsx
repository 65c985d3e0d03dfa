// The harmonies as a set: what they are, the song's chords they can follow, adding a voice
// at an interval, importing one from a file, and the trained-voice connection.
import { useId, useState, type ReactNode } from 'react';
import type { ChordDetectionStatus } from '../chords/ChordLane';
import type { MusicalKey } from '../domain/audio';
import { Alert, Button, Chip, InfoTip, SelectField } from '../ui';
import { harmonyIntervals, MAX_HARMONY_VOICES } from './harmonyVoice';

export interface HarmonyControlsProps {
  count: number;
  songKey: MusicalKey | null;
  /** The desktop app with a lead recording and no import running. */
  available: boolean;
  /** A kept render exists for voices to follow. */
  ready: boolean;
  onAdd: (steps: number) => void;
  chordCount: number;
  chordStatus: ChordDetectionStatus;
  hasBacking: boolean;
  onDetectChords: () => void;
  onImport: () => void;
  onImportPath: () => void;
  importError: string | null;
  /** The trained-voice connection panel. */
  rvcSetup?: ReactNode;
}

function chordLine(status: ChordDetectionStatus, chords: number, hasBacking: boolean): string {
  if (status === 'detecting') return 'Detecting the chords from the instrumental…';
  if (status === 'error') return 'Chord detection failed.';
  if (chords > 0) return `${chords} chords`;
  return hasBacking ? 'No chords yet.' : 'Needs an instrumental';
}

export function HarmonyControls(props: HarmonyControlsProps) {
  const id = useId();
  const [steps, setSteps] = useState(harmonyIntervals[0].steps);
  const full = props.count >= MAX_HARMONY_VOICES;
  const key = props.songKey && props.songKey.scale !== 'chromatic' ? ` in ${props.songKey.tonic} ${props.songKey.scale}` : '';
  return (
    <section className="harmony-controls" aria-labelledby={`${id}-title`}>
      <div className="harmony-controls-head">
        <span className="harmony-swatch" aria-hidden="true" />
        <h3 id={`${id}-title`}>Harmonies</h3>
        <InfoTip label="About harmonies">
          <p>
            {`Voices made from your corrected lead${key}, each singing the lead's notes at a scale interval, or imported from audio files. All of them join the vocal chain with the lead.`}
          </p>
          <p>The song's chords show under the ruler; click one to correct it. Imported harmonies are sung or generated files, exported from the start of the song.</p>
        </InfoTip>
        {props.count > 0 ? <Chip>{`${props.count} ${props.count === 1 ? 'voice' : 'voices'}`}</Chip> : null}
      </div>
      {!props.available ? <p className="control-hint">Harmonies are rendered by the desktop app.</p> : null}
      {props.available && !props.ready ? <p className="control-hint">Harmonies follow the corrected lead. They render once correction has run.</p> : null}
      <div className="harmony-chords">
        <span>{chordLine(props.chordStatus, props.chordCount, props.hasBacking)}</span>
        <InfoTip label="About harmony chords">
          Chords are detected from the instrumental. Add one in Tracks, then detect its chords here. Check or correct them in the piano roll; harmony voices can follow them.
        </InfoTip>
        {props.hasBacking && props.chordStatus !== 'detecting' ? (
          <Button variant="ghost" onClick={props.onDetectChords}>
            {props.chordCount > 0 ? 'Detect again' : 'Detect chords'}
          </Button>
        ) : null}
      </div>
      <div className="harmony-add">
        <SelectField id={`${id}-steps`} label="New voice" value={String(steps)} onChange={(value) => setSteps(Number(value))}>
          {harmonyIntervals.map((interval) => (
            <option key={interval.steps} value={interval.steps}>
              {interval.label}
            </option>
          ))}
        </SelectField>
        <Button variant="primary" disabled={!props.available || full} onClick={() => props.onAdd(steps)}>
          Add harmony
        </Button>
      </div>
      <div className="harmony-import">
        <Button icon="import" disabled={!props.available || full} onClick={props.onImport}>
          Import audio…
        </Button>
        <Button variant="ghost" icon="file" aria-label="Import harmony audio by path" disabled={!props.available || full} onClick={props.onImportPath}>
          By path…
        </Button>
      </div>
      {props.importError ? <Alert tone="danger">{props.importError}</Alert> : null}
      {props.rvcSetup}
    </section>
  );
}
