// The mix controls of the lead's, the instrumental's and a singer's row: each edits the mix or
// the singer directly, never as an undoable settings edit.
import type { MixState } from '../../domain/mixState';
import type { TrackRow } from '../../harmony/trackRow';
import { decibelText, percentLevelText } from '../../harmony/tracksLayout';
import type { SingerPatch, SingerTrack } from '../../vocal/singerTrack';
import { LEVEL_MAX_DB, LEVEL_MIN_DB } from '../singers/SingerRows';

type RowMix = NonNullable<TrackRow['mix']>;
type SetMix = (update: (mix: MixState) => MixState) => void;

interface PercentMix {
  muted: 'vocalMuted' | 'backingMuted';
  solo: 'vocalSolo' | 'backingSolo';
  level: 'vocalLevel' | 'backingLevel';
  max: number;
}

const LEAD: PercentMix = { muted: 'vocalMuted', solo: 'vocalSolo', level: 'vocalLevel', max: 200 };
const BACKING: PercentMix = { muted: 'backingMuted', solo: 'backingSolo', level: 'backingLevel', max: 100 };

/** A level shown in percent of the mix's own factor for that track. */
function percentRowMix(mix: MixState, setMix: SetMix, enabled: boolean, keys: PercentMix): RowMix {
  return {
    enabled,
    muted: mix[keys.muted] === true,
    solo: mix[keys.solo] === true,
    onMute: () => setMix((was) => ({ ...was, [keys.muted]: !was[keys.muted] })),
    onSolo: () => setMix((was) => ({ ...was, [keys.solo]: !was[keys.solo] })),
    level: Math.round(mix[keys.level] * 100),
    max: keys.max,
    format: percentLevelText,
    onLevel: (level) => setMix((was) => ({ ...was, [keys.level]: level / 100 })),
  };
}

/** The lead at 0 to 200 % of its own level. */
export const leadRowMix = (mix: MixState, setMix: SetMix, enabled: boolean) => percentRowMix(mix, setMix, enabled, LEAD);

/** The instrumental at 0 to 100 % of the backing level. */
export const backingRowMix = (mix: MixState, setMix: SetMix, enabled: boolean) => percentRowMix(mix, setMix, enabled, BACKING);

export function singerRowMix(singer: SingerTrack, onChange: (patch: SingerPatch) => void, enabled: boolean): Pick<TrackRow, 'mix' | 'pan'> {
  return {
    mix: {
      enabled,
      muted: singer.mute,
      solo: singer.solo,
      onMute: () => onChange({ mute: !singer.mute }),
      onSolo: () => onChange({ solo: !singer.solo }),
      level: singer.levelDb,
      min: LEVEL_MIN_DB,
      max: LEVEL_MAX_DB,
      step: 0.5,
      format: decibelText,
      onLevel: (levelDb) => onChange({ levelDb }),
    },
    pan: { value: singer.pan, onChange: (pan) => onChange({ pan }) },
  };
}
