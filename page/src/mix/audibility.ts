// Which tracks are heard under mute and solo. Any solo narrows the mix to the soloed tracks;
// a mute always wins. An instrumental that is not loaded cannot hold the mix by its solo.
import type { MixState } from '../domain/mixState';

export interface MixMonitoring {
  vocalMuted: boolean;
  vocalSolo: boolean;
  backingMuted: boolean;
  backingSolo: boolean;
}

export interface MonitoredVoice {
  id: string;
  mute: boolean;
  solo: boolean;
}

export interface Audibility {
  lead: boolean;
  backing: boolean;
  voices: Record<string, boolean>;
  /** The lead or any voice is heard. */
  vocalBus: boolean;
}

export function trackAudibility(
  mix: Partial<MixMonitoring>,
  hasInstrumental: boolean,
  voices: readonly MonitoredVoice[] = [],
): Audibility {
  const backingSolo = hasInstrumental && mix.backingSolo === true;
  const anySolo = mix.vocalSolo === true || backingSolo || voices.some((voice) => voice.solo);
  const heard = (muted: boolean | undefined, solo: boolean) => muted !== true && (!anySolo || solo);
  const lead = heard(mix.vocalMuted, mix.vocalSolo === true);
  const voiceMap: Record<string, boolean> = {};
  for (const voice of voices) voiceMap[voice.id] = heard(voice.mute, voice.solo);
  return {
    lead,
    backing: hasInstrumental && heard(mix.backingMuted, backingSolo),
    voices: voiceMap,
    vocalBus: lead || Object.values(voiceMap).some(Boolean),
  };
}

/** A further singer's track as the mix follows it: heard or not, and named in its texts. */
export interface SingerVoice extends MonitoredVoice {
  name: string;
}

/** The mix as the playback engine holds it: the session's mix and the singers' tracks. */
export interface MixWithSingers extends MixState {
  vocals?: readonly SingerVoice[];
}

/** The voices in input order: harmony voices, then the singers' tracks. */
export const mixVoices = (mix: MixWithSingers): MonitoredVoice[] => [...(mix.harmonies ?? []), ...(mix.vocals ?? [])];
