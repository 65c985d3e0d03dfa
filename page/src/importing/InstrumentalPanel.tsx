// The instrumental's tile: choose one, or see the chosen file with its state, its mix row and
// its timing against the vocal. The panel keeps no state of the song: every change goes back
// to the host as a whole new mix.
import type { ReactNode } from 'react';
import type { MixState } from '../domain/mixState';
import { TrackControls } from '../tracks/TrackControls';
import { TrackHead } from '../tracks/TrackHead';
import { TrackMixControls } from '../tracks/TrackMixControls';
import { Alert, Button, Chip, InfoTip, NumberInput } from '../ui';

export const MAX_OFFSET_SECONDS = 30;

const HELP =
  'Optional backing to hear the vocal in context. A/B switches the vocal while the instrumental keeps playing. Its timing and level affect listening and exports that include the instrumental.';

export interface InstrumentalPanelProps {
  mix: MixState;
  /** Shows the instrumental's mute, solo and level row. */
  monitor?: boolean;
  enabled: boolean;
  ready: boolean;
  error: string | null;
  onChoose: () => void;
  onChange: (mix: MixState) => void;
  onPathChoose?: () => void;
  children?: ReactNode;
}

/** The offset a typed text sets, or null when the text is no offset in range. */
export function typedOffset(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || Math.abs(value) > MAX_OFFSET_SECONDS) return null;
  return Math.round(value * 100) / 100;
}

const levelText = (level: number) => (level === 0 ? 'Muted' : `${level}%`);

function OffsetField({ offset, enabled, onOffset }: { offset: number; enabled: boolean; onOffset: (offset: number) => void }) {
  return (
    <div className="field backing-offset">
      <span className="field-label">
        <label htmlFor="backing-offset">Timing</label>
        <InfoTip label="About instrumental timing">
          Seconds. Positive starts the instrumental later, negative earlier. Changing it pauses playback. Exports that
          include the instrumental use this timing.
        </InfoTip>
      </span>
      <span className="field-row">
        <NumberInput
          id="backing-offset"
          className="num-input"
          min={-MAX_OFFSET_SECONDS}
          max={MAX_OFFSET_SECONDS}
          step={0.01}
          value={offset}
          disabled={!enabled}
          onChange={(event) => {
            const value = typedOffset(event.currentTarget.value);
            if (value !== null && value !== offset) onOffset(value);
          }}
        />
        <span className="unit">s</span>
        <Button
          variant="ghost"
          icon="undo"
          aria-label="Reset timing to 0 s"
          disabled={!enabled || offset === 0}
          onClick={() => onOffset(0)}
        />
      </span>
    </div>
  );
}

export function InstrumentalPanel({ mix, monitor, enabled, ready, error, onChoose, onChange, onPathChoose, children }: InstrumentalPanelProps) {
  const backing = mix.backing;
  const errorAlert = error ? (
    <Alert tone="danger" title="Backing unavailable">
      {error}
    </Alert>
  ) : null;
  if (!backing) {
    return (
      <section className="instrumental-panel" aria-label="Instrumental" data-loaded="false">
        <TrackHead
          kind="instrumental"
          title="Instrumental"
          file="No instrumental loaded"
          detail={enabled ? 'Optional · WAV, MP3 or M4A' : 'Optional · import a vocal first'}
          help={HELP}
          enabled={enabled}
        />
        {errorAlert}
        <div className="track-actions">
          <Button icon="import" disabled={!enabled} onClick={onChoose}>
            Choose instrumental…
          </Button>
          {onPathChoose ? (
            <Button variant="ghost" disabled={!enabled} onClick={onPathChoose}>
              By path…
            </Button>
          ) : null}
        </div>
      </section>
    );
  }
  const badge = ready ? null : error ? <Chip tone="danger">Unavailable</Chip> : <Chip tone="busy">Preparing</Chip>;
  const playable = enabled && ready;
  const level = Math.round(mix.backingLevel * 100);
  return (
    <section className="instrumental-panel" aria-label="Instrumental" data-loaded="true" data-ready={String(ready)}>
      <TrackHead
        kind="instrumental"
        title="Instrumental"
        file={backing.fileName}
        help={HELP}
        badge={badge}
        enabled={enabled}
        onReplace={onChoose}
        onReplacePath={onPathChoose}
        onRemove={() => onChange({ ...mix, backing: undefined, backingName: null, offset: 0 })}
      />
      {errorAlert}
      <TrackControls
        name="Instrumental"
        mix={
          monitor ? (
            <TrackMixControls
              name="instrumental"
              enabled={playable}
              muted={mix.backingMuted === true}
              solo={mix.backingSolo === true}
              onMute={() => onChange({ ...mix, backingMuted: !mix.backingMuted })}
              onSolo={() => onChange({ ...mix, backingSolo: !mix.backingSolo })}
              level={level}
              max={100}
              format={levelText}
              onLevel={(value) => onChange({ ...mix, backingLevel: value / 100 })}
            />
          ) : null
        }
      >
        <OffsetField offset={mix.offset} enabled={enabled} onOffset={(offset) => onChange({ ...mix, offset })} />
        {children}
      </TrackControls>
    </section>
  );
}
