// The tracks the frame hands the chain editor: one per chain target, each with its chain,
// its live report, its comparison switch, the texts of its input and output boxes and
// whether sound passes through it now.
import type { ChainReport } from '../audio/chainRunner';
import type { ChainTrack } from '../chain/chainEditorModel';
import { chainForTarget, harmonyChainTarget, singerChainTarget } from '../domain/chainTargets';
import { intervalLabel } from '../harmony/harmonyVoice';
import type { MixState } from '../domain/mixState';
import { emptyChain } from '../domain/pluginChain';

export interface ChainTrackInputs {
  mix: MixState;
  reports: Readonly<Record<string, ChainReport>>;
  playing: boolean;
  corrected: boolean;
  leadFileName: string | null;
  singers: readonly { id: string; name: string }[];
  /** Singer id → heard under mute and solo. */
  singerHeard: Readonly<Record<string, boolean>>;
  /** A harmony voice has audio to play. */
  voiceReady: (id: string) => boolean;
}

const EMPTY = emptyChain();

const panText = (pan: number): string => (pan === 0 ? 'centre' : `${Math.round(Math.abs(pan) * 100)}% ${pan < 0 ? 'L' : 'R'}`);

export function chainTracks(inputs: ChainTrackInputs): ChainTrack[] {
  const { mix, reports, playing, corrected } = inputs;
  const voices = mix.harmonies ?? [];
  const track = (id: string, label: string, color: ChainTrack['color'], flowing: boolean, source: [string, string], output: [string, string]): ChainTrack => ({
    id,
    label,
    color,
    chain: chainForTarget(mix, id) ?? EMPTY,
    report: reports[id] ?? null,
    bypassed: mix.chainBypassed?.[id] === true,
    flowing: playing && flowing,
    source: { title: source[0], detail: source[1] },
    output: { title: output[0], detail: output[1] },
  });
  const count = voices.length === 1 ? '1 voice' : `${voices.length} voices`;
  return [
    track(
      'vocal',
      'Vocal',
      'main',
      corrected,
      corrected ? ['Corrected vocal', inputs.leadFileName ?? 'No vocal yet'] : ['Original vocal', 'Original playback skips the vocal chain'],
      ['Vocal effects', voices.length > 0 ? 'Joins the harmony bus, then the mix' : 'Into the mix'],
    ),
    track(
      'harmonies',
      'Harmonies',
      'violet',
      voices.some((v) => !v.mute && inputs.voiceReady(v.id)),
      ['Harmony tracks', voices.length > 0 ? `${count}, after their own chains` : 'Add harmonies in Track settings'],
      ['Vocal effects', 'Joins the lead, then the mix'],
    ),
    track(
      'instrumental',
      'Instrumental',
      'blue',
      mix.backing !== undefined,
      ['Instrumental', mix.backingName ?? 'Add an instrumental in Tracks'],
      ['Vocal space', 'Ducking under the vocal, then the mix'],
    ),
    track('master', 'Master', 'slate', true, ['Mix bus', 'Vocal and instrumental after mix effects'], ['Speakers & export', 'Exports with effects on']),
    ...inputs.singers.map((s) =>
      track(
        singerChainTarget(s.id),
        s.name,
        'main',
        inputs.singerHeard[s.id] === true,
        [s.name, corrected ? 'Latest applied tuning' : 'Original recording'],
        ['Mix', 'Independent vocal · then master'],
      ),
    ),
    ...voices.map((v) => {
      const label = v.name || intervalLabel(v.steps);
      return track(
        harmonyChainTarget(v.id),
        label,
        'violet',
        !v.mute && inputs.voiceReady(v.id),
        [label, `${v.source?.fileName ?? intervalLabel(v.steps)} · ${panText(v.pan)}`],
        ['Harmony bus', `At ${v.levelDb} dB, with the other harmonies`],
      );
    }),
  ];
}
