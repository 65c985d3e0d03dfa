// A vocal's key: the key and scale fields that colour the lanes and steer correction, and the
// ranked candidates from the instrumental or the sung notes with how sure the ranking is.
import { useId } from 'react';
import { PITCH_CLASSES, type KeyCandidate, type PitchClass, type Scale } from '../domain/audio';
import type { VocalSettings } from '../domain/session';
import type { AnalysisView } from '../domain/sessionView';
import { Alert, Button, Chip, ConfidenceMeter, Disclosure, InfoTip, SelectField } from '../ui';
import { type BackingKey, keyLabel, keyNotes, keySummary, rankKeys, withScale, withTonic } from './keyCandidates';

export interface KeyPanelProps {
  view: AnalysisView;
  settings: VocalSettings;
  enabled: boolean;
  keyEnabled?: boolean;
  busy?: boolean;
  onChange: (settings: VocalSettings) => void;
  onUseKey: (candidate: KeyCandidate) => void;
  /** The instrumental's key detection; absent, keys are ranked from the vocal. */
  backingKey?: BackingKey;
}

const NO_KEY = '';
const SCALES: [Scale, string][] = [
  ['major', 'Major'],
  ['minor', 'Minor'],
  ['chromatic', 'Chromatic (nearest note)'],
];

export function KeyPanel(props: KeyPanelProps) {
  const { view, settings, enabled, backingKey, busy = false } = props;
  const id = useId();
  const key = settings.keyOverride ?? null;
  const fieldsOff = !(props.keyEnabled ?? enabled) || busy;
  const ranking = rankKeys(view, backingKey);
  const summary = keySummary(view, backingKey, ranking);
  const fromInstrumental = ranking.fromInstrumental;
  const change = (next: VocalSettings['keyOverride']) => props.onChange({ ...settings, keyOverride: next });

  return (
    <section className="key-panel" aria-label="Key">
      <div className="key-fields">
        <SelectField
          id={`${id}-tonic`}
          label="Key"
          value={key?.tonic ?? NO_KEY}
          disabled={fieldsOff}
          onChange={(value) => change(withTonic(key, value === NO_KEY ? null : (value as PitchClass)))}
        >
          <option value={NO_KEY}>No key set</option>
          {PITCH_CLASSES.map((tonic) => (
            <option key={tonic} value={tonic}>
              {tonic}
            </option>
          ))}
        </SelectField>
        <SelectField
          id={`${id}-scale`}
          label="Scale"
          value={key?.scale ?? NO_KEY}
          disabled={fieldsOff || !key}
          onChange={(value) => change(withScale(key, value === NO_KEY ? null : (value as Scale)))}
        >
          <option value={NO_KEY}>Unset</option>
          {SCALES.map(([scale, label]) => (
            <option key={scale} value={scale}>
              {label}
            </option>
          ))}
        </SelectField>
      </div>
      <Disclosure
        className="key-detection"
        summary={
          <span className="key-summary">
            {summary.text}
            {summary.kind === 'detected' ? (
              <>
                {' '}
                <Chip tone={summary.chip === 'Ambiguous' ? 'warn' : 'ok'}>{summary.chip}</Chip>
              </>
            ) : null}
          </span>
        }
      >
        <div className="key-detection-head">
          <span className="muted">{fromInstrumental ? 'From the instrumental' : 'From the vocal'}</span>
          <InfoTip label="About key detection">
            <p>
              With an instrumental, estimates combine note patterns, chord qualities and chord resolutions across four
              sections. Chords are analysed without assuming your selected key. Otherwise, estimates use sung notes. Scores
              measure fit, not probability. A clear lead with conflicting clues is shown as favoured; close or inconsistent
              results remain ambiguous.
            </p>
            <p>Use a candidate to set the correction key. Existing renders become out of date when that key changes.</p>
          </InfoTip>
          {backingKey ? (
            <Button disabled={backingKey.status === 'detecting'} onClick={backingKey.detect}>
              Detect key
            </Button>
          ) : null}
        </div>
        {keyNotes(view, backingKey).map((note) =>
          note.kind === 'alert' ? (
            <Alert key={note.text} tone="danger" title={note.title}>
              {note.text}
            </Alert>
          ) : (
            <p key={note.text} className="hint" role={note.kind === 'status' ? 'status' : undefined}>
              {note.text}
            </p>
          ),
        )}
        {view.kind === 'ready' ? (
          ranking.candidates.length === 0 ? (
            <p className="hint">
              {backingKey?.status === 'detecting' ? 'Analysing backing…' : 'Not enough tonal evidence for a key.'}
            </p>
          ) : (
            <>
              {ranking.ambiguous ? (
                <Alert tone="warn" title="No clear key">
                  {fromInstrumental
                    ? 'The instrumental supports several keys. Compare the candidates before applying.'
                    : 'Pick one if you know the song, or leave it unset.'}
                </Alert>
              ) : null}
              <ul className="key-candidates" aria-label="Key candidates">
                {ranking.candidates.map((candidate, index) => {
                  const label = keyLabel(candidate.key);
                  return (
                    <li key={label} data-top={(index === 0 && !ranking.ambiguous) || undefined}>
                      <span className="key-candidate-label">{label}</span>
                      <Button disabled={!enabled} onClick={() => props.onUseKey(candidate)}>
                        Use
                      </Button>
                      <ConfidenceMeter
                        value={candidate.confidence}
                        label={`${label} ${fromInstrumental ? 'combined fit' : 'scale fit'}`}
                      />
                    </li>
                  );
                })}
              </ul>
            </>
          )
        ) : null}
      </Disclosure>
    </section>
  );
}
