// The headers of the track overview: the instrumental and the vocal with their file buttons,
// and one row per harmony voice.
import type { WaveformPeak } from '../roll/audioBuffers';
import { Button } from '../ui/Button';
import { formatPercent } from '../ui/format';
import { LevelRange, MuteSoloButtons } from './TrackMixControls';
import { harmonyName } from './overviewLayout';

export interface TrackOverviewHeaderProps {
  track: 'instrumental' | 'vocal';
  /** The file's name, when known. */
  name?: string;
  /** Linear, 0..maximum. */
  level: number;
  maximum: number;
  available: boolean;
  enabled: boolean;
  onLevel?: (level: number) => void;
  onChoose?: () => void;
  onManage?: () => void;
  muted: boolean;
  solo: boolean;
  audible: boolean;
  onMute?: () => void;
  onSolo?: () => void;
}

const LABELS = { instrumental: 'Instrumental', vocal: 'Vocal' };

export function TrackOverviewHeader(props: TrackOverviewHeaderProps) {
  const { track, name, level, maximum, available, enabled } = props;
  const label = LABELS[track];
  const lower = label.toLowerCase();
  const live = enabled && available;
  const percent = Math.round(level * 100);
  return (
    <div className="track-overview-header" data-track={track} data-audible={String(props.audible)}>
      <span className="track-overview-name" title={name || label}>
        {label}
      </span>
      {props.onChoose ? (
        <Button
          variant="ghost"
          icon="folder"
          aria-label={`${available ? 'Replace' : 'Choose'} ${track} audio`}
          disabled={!enabled}
          onClick={props.onChoose}
        />
      ) : null}
      {props.onManage ? <Button variant="ghost" icon="settings" aria-label="Track settings" onClick={props.onManage} /> : null}
      <MuteSoloButtons
        muteLabel={`Mute ${lower}`}
        muteTitle={`Mute ${lower} during playback`}
        soloLabel={`Solo ${lower}`}
        soloTitle={`Solo ${lower} during playback`}
        muted={props.muted}
        solo={props.solo}
        onMute={live ? props.onMute : undefined}
        onSolo={live ? props.onSolo : undefined}
      />
      <LevelRange
        label={`${label} volume`}
        value={percent}
        min={0}
        max={maximum * 100}
        step={1}
        text={formatPercent(level)}
        onChange={live && props.onLevel ? (value) => props.onLevel!(value / 100) : undefined}
      />
    </div>
  );
}

export interface OverviewHarmony {
  id: string;
  name?: string;
  mute: boolean;
  solo: boolean;
  levelDb: number;
  peaks: readonly WaveformPeak[];
}

export type HarmonyChange = Partial<Pick<OverviewHarmony, 'mute' | 'solo' | 'levelDb'>>;

export interface HarmonyOverviewRowProps {
  harmony: OverviewHarmony;
  audible: boolean;
  enabled: boolean;
  onHarmony?: (id: string, change: HarmonyChange) => void;
}

export const HARMONY_LEVEL = { min: -30, max: 6, step: 0.5 };

export function HarmonyOverviewRow({ harmony, audible, enabled, onHarmony }: HarmonyOverviewRowProps) {
  const name = harmonyName(harmony.name);
  const change = enabled && onHarmony ? (patch: HarmonyChange) => onHarmony(harmony.id, patch) : null;
  return (
    <div className="track-overview-header" data-track="harmony" data-audible={String(audible)}>
      <span className="track-overview-name" title={name}>
        {name}
      </span>
      <MuteSoloButtons
        muteLabel={`Mute ${name}`}
        muteTitle={`Mute ${name}; muted voices are left out of exports`}
        soloLabel={`Solo ${name}`}
        soloTitle={`Solo ${name} during playback`}
        muted={harmony.mute}
        solo={harmony.solo}
        onMute={change ? () => change({ mute: !harmony.mute }) : undefined}
        onSolo={change ? () => change({ solo: !harmony.solo }) : undefined}
      />
      <LevelRange
        label={`${name} level`}
        value={harmony.levelDb}
        {...HARMONY_LEVEL}
        text={`${harmony.levelDb} dB`}
        onChange={change ? (levelDb) => change({ levelDb }) : undefined}
      />
    </div>
  );
}
