// One harmony voice's head: its name, status and removal, its mix, and what it sings.
import type { ReactNode } from 'react';
import { useContext, useId } from 'react';
import type { SongMarker } from '../domain/session';
import type { WaveformPeak } from '../roll/audioBuffers';
import { TrackControls, TrackSettingsDialogContext } from '../tracks/TrackControls';
import { TrackMixControls } from '../tracks/TrackMixControls';
import { Alert, Button, Disclosure, Icon, InfoTip, SelectField, Slider, Toggle } from '../ui';
import { intervalPatch, type HarmonyPatch, type RvcModel } from './harmonyEdits';
import { CHORD_MOVE_FAILED, lengthDifferenceNote, voiceStatusLabel, type VoiceStatus } from './harmonyTexts';
import { harmonyDisplayName, harmonyIntervals, intervalLabel, type HarmonyVoice } from './harmonyVoice';
import { SingsInSections } from './SingsInSections';
import { harmonyLevelText, panText } from './tracksLayout';

/** What the head shows of a voice's audio. */
export interface HarmonyVoiceView {
  status: VoiceStatus;
  error?: string | null;
  updating?: boolean;
  peaks: readonly WaveformPeak[];
  lengthDifference?: number | null;
  chordError?: string | null;
}

export interface HarmonyTrackHeadProps {
  track: HarmonyVoice;
  voice?: HarmonyVoiceView;
  markers: readonly SongMarker[] | undefined;
  chordCount: number;
  /** The connected trained voice, or none. */
  rvcSetup: { model: RvcModel | null };
  /** The voice-conversion button of a generated voice. */
  rvcInfo?: ReactNode;
  /** A patch of the voice, or none to remove it. */
  onChange: (id: string, patch: HarmonyPatch | null) => void;
}

export const HARMONY_LEVEL_RANGE = { min: -30, max: 6, step: 0.5 };
const RVC_HELP =
  'RVC refines the existing harmony locally, keeping its notes and timing. Your previous voice keeps playing during updates. Select Native to compare or cancel. Connect a local voice in Harmonies to enable RVC.';
const FOLLOW_HELP =
  'Over the I, IV and V chords, held notes move to the nearest chord tone. Passing notes, and the other chords, keep the scale interval and its colour.';
export const NO_SECTIONS_YET = 'Add song markers above the piano roll to choose sections. Until then the voice sings throughout.';

export function HarmonyTrackHead({ track, voice, markers, chordCount, rvcSetup, rvcInfo, onChange }: HarmonyTrackHeadProps) {
  const id = useId();
  // The settings dialog shows every section of the voice's controls open.
  const inDialog = useContext(TrackSettingsDialogContext);
  const change = (patch: HarmonyPatch | null) => onChange(track.id, patch);
  const name = harmonyDisplayName(track);
  const imported = track.source !== undefined;
  const status = voice?.status ?? 'waiting';
  const connected = rvcSetup.model;
  const lengthNote = imported ? lengthDifferenceNote(voice?.lengthDifference) : null;
  return (
    <div className="harmony-head" data-voice-id={track.id}>
      <div className="harmony-head-title">
        <span className="harmony-swatch" aria-hidden="true" />
        <input
          className="input harmony-name"
          aria-label="Harmony name"
          maxLength={80}
          value={track.name}
          placeholder={name}
          onChange={(event) => change({ name: event.currentTarget.value })}
        />
        {imported ? null : rvcInfo}
        <span className="harmony-status" data-status={status}>
          {voiceStatusLabel(status, imported, voice?.updating === true)}
        </span>
        <Button variant="ghost" icon="cancel" aria-label={`Remove ${track.name || 'harmony'}`} onClick={() => change(null)} />
      </div>
      {track.source ? (
        <div className="harmony-file">
          <Icon name="file" size={12} />
          <span>{track.source.fileName}</span>
          <span className="control-hint">Imported audio, saved in the session.</span>
          <InfoTip label={`About ${name} audio`}>The file plays from the start of your recording.</InfoTip>
          {lengthNote ? <p className="control-hint">{lengthNote}</p> : null}
          {status === 'rendering' && (voice?.peaks.length ?? 0) > 0 ? <p className="control-hint">Moving the notes set to the chord…</p> : null}
        </div>
      ) : null}
      <TrackControls
        name={name}
        mix={
          <TrackMixControls
            name={name}
            enabled
            muted={track.mute}
            solo={track.solo}
            onMute={() => change({ mute: !track.mute })}
            onSolo={() => change({ solo: !track.solo })}
            level={track.levelDb}
            {...HARMONY_LEVEL_RANGE}
            format={harmonyLevelText}
            onLevel={(levelDb) => change({ levelDb })}
          />
        }
      >
        <Slider
          id={`${id}-pan`}
          label="Pan"
          value={Math.round(track.pan * 100)}
          min={-100}
          max={100}
          step={5}
          format={(value) => panText(value / 100)}
          onChange={(value) => change({ pan: value / 100 })}
        />
        <Disclosure summary={imported ? 'Sections' : 'Voice, interval and sections'} initiallyOpen={inDialog}>
          {imported ? null : (
            <>
              <SelectField
                id={`${id}-voice`}
                label="Voice"
                value={track.rvc ? 'rvc' : 'native'}
                help={RVC_HELP}
                onChange={(value) => change({ rvc: value === 'rvc' && connected ? { ...connected } : undefined })}
              >
                <option value="native">Native</option>
                <option value="rvc" disabled={!connected}>
                  {track.rvc?.modelName ?? connected?.modelName ?? 'Local RVC (connect first)'}
                </option>
              </SelectField>
              {track.rvc && connected && track.rvc.modelKey !== connected.modelKey ? (
                <Button onClick={() => change({ rvc: { ...connected } })}>
                  Use connected voice
                </Button>
              ) : null}
              <SelectField id={`${id}-interval`} label="Interval" value={String(track.steps)} onChange={(value) => change(intervalPatch(track, Number(value)))}>
                {harmonyIntervals.some((interval) => interval.steps === track.steps) ? null : <option value={track.steps}>{intervalLabel(track.steps)}</option>}
                {harmonyIntervals.map((interval) => (
                  <option key={interval.steps} value={interval.steps}>
                    {interval.label}
                  </option>
                ))}
              </SelectField>
              <Toggle
                id={`${id}-follow`}
                label="Follow the chords"
                checked={track.followChords === true}
                disabled={chordCount === 0}
                description={chordCount === 0 ? "Needs the song's chords." : undefined}
                help={FOLLOW_HELP}
                onChange={(followChords) => change({ followChords })}
              />
            </>
          )}
          <SingsInSections markers={markers} off={track.offSections} name={track.name || 'this harmony'} empty={NO_SECTIONS_YET} onChange={(offSections) => change({ offSections })} />
        </Disclosure>
      </TrackControls>
      {voice?.error ? <Alert tone="danger">{voice.error}</Alert> : null}
      {voice?.chordError ? (
        <Alert tone="warn">
          {CHORD_MOVE_FAILED}
          {voice.chordError}
        </Alert>
      ) : null}
    </div>
  );
}
