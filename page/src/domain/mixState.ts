// The live mix of a song as the frame keeps it and the session saves it: levels, the
// instrumental, mute and solo, the click, the built-in effects, every track's plugin chain,
// the harmony voices and the sections in which the lead is silent. Not undoable.
import type { MixEffectSettings } from '../audio/mixEffectSettings';
import type { HarmonyVoice } from '../harmony/harmonyVoice';
import type { PluginChain } from './pluginChain';

export interface MixBacking {
  bytes: ArrayBuffer;
  fileName: string;
  stagedId?: string;
}

export interface MixState {
  vocalLevel: number;
  backingLevel: number;
  offset: number;
  backingName: string | null;
  /** The instrumental's audio; kept out of the session record, which stores its name only. */
  backing?: MixBacking;
  vocalMuted?: boolean;
  vocalSolo?: boolean;
  backingMuted?: boolean;
  backingSolo?: boolean;
  metronome?: boolean;
  metronomeLevel?: number;
  effects?: MixEffectSettings;
  chain?: PluginChain;
  instrumentalChain?: PluginChain;
  masterChain?: PluginChain;
  harmonyChain?: PluginChain;
  /** Singer id → that singer's chain; absent rather than empty. */
  vocalChains?: Record<string, PluginChain>;
  harmonies?: HarmonyVoice[];
  leadOffSections?: string[];
  /** Chain target → switched off for comparison; not saved. */
  chainBypassed?: Record<string, boolean>;
}
