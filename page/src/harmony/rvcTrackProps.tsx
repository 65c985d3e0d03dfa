// The tracks page's voice-conversion parts: each generated voice's information button and
// the connection panel, over the voices' states and the connected folder.
import { RvcConnectionPanel } from './RvcConnectionPanel';
import { RvcVoiceInfo } from './RvcVoiceInfo';
import type { HarmonyPatch } from './harmonyEdits';
import type { HarmonyVoices } from './useHarmonyVoices';

export function rvcTrackProps(voices: HarmonyVoices, change: (id: string, patch: HarmonyPatch | null) => void, available: boolean) {
  const { connection, stateMap } = voices;
  return {
    voiceStates: stateMap,
    rvcModel: connection.model,
    rvcInfo: (voiceId: string) => {
      const track = voices.voices.find((voice) => voice.id === voiceId);
      if (!track) return null;
      return <RvcVoiceInfo track={track} voice={stateMap.get(voiceId)} setup={connection} onChange={(patch) => change(voiceId, patch)} />;
    },
    rvcPanel: <RvcConnectionPanel setup={connection} available={available} />,
  };
}
