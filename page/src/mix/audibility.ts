// Which tracks are heard under mute and solo. Any solo narrows the mix to the soloed tracks;
// a mute always wins. An instrumental that is not loaded cannot hold the mix by its solo.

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
  voices: Map<string, boolean>;
  /** The lead or any voice is heard. */
  vocalBus: boolean;
}

export function audibility(monitoring: MixMonitoring, hasInstrumental: boolean, voices: readonly MonitoredVoice[] = []): Audibility {
  const backingSolo = hasInstrumental && monitoring.backingSolo;
  const anySolo = monitoring.vocalSolo || backingSolo || voices.some((voice) => voice.solo);
  const heard = (muted: boolean, solo: boolean) => !muted && (!anySolo || solo);
  const lead = heard(monitoring.vocalMuted, monitoring.vocalSolo);
  const voiceMap = new Map(voices.map((voice) => [voice.id, heard(voice.mute, voice.solo)]));
  return {
    lead,
    backing: heard(monitoring.backingMuted, backingSolo),
    voices: voiceMap,
    vocalBus: lead || [...voiceMap.values()].some(Boolean),
  };
}
