// The mix controls of the lead's, the instrumental's and a singer's row: each edits the mix or
// the singer directly, never as an undoable settings edit.
import type { MixState } from '../../domain/mixState';
import type { TrackRow } from '../../harmony/trackRow';
import { decibelText, percentLevelText } from '../../harmony/tracksLayout';
import type { SingerPatch, SingerTrack } from '../../vocal/singerTrack';
import { LEVEL_MAX_DB, LEVEL_MIN_DB } from '../singers/SingerRows';

type RowMix = NonNullable<TrackRow['mix']>;
type SetMix = (update: (mix: MixState) => MixState) => void;

/** The lead at 0 to 200 % of its own level. */
export function leadRowMix(mix: MixState, setMix: SetMix, enabled: boolean): RowMix {
  return {
    enabled,
    muted: mix.vocalMuted === true,
    solo: mix.vocalSolo === true,
    onMute: () => setMix((was) => ({ ...was, vocalMuted: !was.vocalMuted })),
    onSolo: () => setMix((was) => ({ ...was, vocalSolo: !was.vocalSolo })),
    level: Math.round(mix.vocalLevel * 100),
    max: 200,
    format: percentLevelText,
    onLevel: (level) => setMix((was) => ({ ...was, vocalLevel: level / 100 })),
  };
}

/** The instrumental at 0 to 100 % of the backing level. */
export function backingRowMix(mix: MixState, setMix: SetMix, enabled: boolean): RowMix {
  return {
    enabled,
    muted: mix.backingMuted === true,
    solo: mix.backingSolo === true,
    onMute: () => setMix((was) => ({ ...was, backingMuted: !was.backingMuted })),
    onSolo: () => setMix((was) => ({ ...was, backingSolo: !was.backingSolo })),
    level: Math.round(mix.backingLevel * 100),
    max: 100,
    format: percentLevelText,
    onLevel: (level) => setMix((was) => ({ ...was, backingLevel: level / 100 })),
  };
}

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
