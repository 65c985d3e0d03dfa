import { Alert, Button } from '../ui';
import type { HarmonyVoiceState } from './harmonyVoiceEngine';
import type { HarmonyVoice } from './harmonyVoice';
import { RvcInfoButton } from './RvcInfoButton';
import { CACHED_NOTE, NATIVE_REMAINS, voiceInfoLines, type RvcSetup } from './rvcInfoText';

export interface RvcVoiceInfoProps {
  track: HarmonyVoice;
  voice: HarmonyVoiceState | undefined;
  setup: RvcSetup;
  onChange: (patch: Partial<HarmonyVoice>) => void;
}

/** One generated voice's conversion: its state, what it needs, and the choice of voice. */
export function RvcVoiceInfo({ track, voice, setup, onChange }: RvcVoiceInfoProps) {
  const lines = voiceInfoLines(track, voice, setup);
  return (
    <RvcInfoButton label={`RVC information for ${track.name || 'harmony'}: ${lines.headline}`} state={lines.state}>
      <strong>{lines.headline}</strong>
      <p>{lines.model}</p>
      {lines.connectionError ? <Alert tone="warn">{lines.connectionError}</Alert> : null}
      {lines.voiceError ? <Alert tone="warn">{lines.voiceError}</Alert> : null}
      {lines.progress ? <p className="rvc-progress">{lines.progress}</p> : null}
      {lines.preparation ? <p>{lines.preparation}</p> : null}
      <p>{CACHED_NOTE}</p>
      {lines.nativeRemains ? <p>{NATIVE_REMAINS}</p> : null}
      <div className="rvc-info-actions">
        <Button icon="folder" disabled={setup.loading} onClick={() => setup.connect()}>
          Connect RVC folder…
        </Button>
        {lines.useConnected && setup.model ? (
          <Button onClick={() => onChange({ rvc: { modelKey: setup.model!.modelKey, modelName: setup.model!.modelName } })}>Use connected voice</Button>
        ) : null}
        {lines.useNative ? <Button onClick={() => onChange({ rvc: undefined })}>Use native voice</Button> : null}
      </div>
    </RvcInfoButton>
  );
}
