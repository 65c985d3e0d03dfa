// A harmony voice of the mix as the session keeps it: made from the corrected lead by a
// number of scale steps, or imported from a file (steps 0), with its own level, pan, mute,
// solo, the song sections it is silent in, and optionally its own plugin chain.
import type { PluginChain } from './pluginChain';

export interface HarmonyVoice {
  id: string;
  name: string;
  steps: number;
  source?: { fileId: string; fileName: string };
  levelDb: number;
  pan: number;
  mute: boolean;
  solo: boolean;
  offSections: string[];
  followChords?: boolean;
  rvc?: { modelKey: string; modelName: string };
  chain?: PluginChain;
}
