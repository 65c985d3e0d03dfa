// The corrected lead of an export with its unmuted harmony voices laid on it, panned and at
// their levels, so that the headroom rule sees the vocal as it will be heard.
import { leadWithHarmonies } from '../harmony/harmonyPremix';
import type { ExportedVoice } from '../harmony/harmonyReadiness';
import { peakLevel } from '../roll/audioBuffers';
import type { ExportSources } from './exportMix';

export function withHarmonies(sources: ExportSources, voices: readonly ExportedVoice[], context: Pick<BaseAudioContext, 'createBuffer'>): ExportSources {
  const vocal = leadWithHarmonies(context, sources.vocal, voices);
  return { ...sources, vocal, vocalPeak: Math.max(sources.vocalPeak, peakLevel(vocal)) };
}
