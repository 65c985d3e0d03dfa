// The singers' screens as the frame wires them: the rows of the tracks view and the singer
// editor of the piano-roll view, their events turned into the singers' operations.
import type { MixState } from '../../domain/mixState';
import type { SessionAction } from '../../domain/session';
import { SingerEditor } from '../../vocal/SingerEditor';
import type { UndoKind } from '../routeUndo';
import type { PlaybackEngine } from '../usePlaybackEngine';
import { SingerRows } from './SingerRows';
import type { FrameSingers } from './useFrameSingers';

export interface FrameSingerProps {
  singers: FrameSingers;
  playback: PlaybackEngine;
  /** The lead's reducer: a singer apply that ran switches the whole song to its corrections. */
  dispatchLead: (action: SessionAction) => void;
  onCancel: () => void;
}

/**
 * Applies a singer's correction, then plays the song corrected, whether it worked or not; an
 * apply refused before it started (another operation runs) leaves what the song plays alone.
 */
export const tuneThenHear = (props: Pick<FrameSingerProps, 'singers' | 'dispatchLead'>) => async (id: string) => {
  if (await props.singers.singers.tune(id)) props.dispatchLead({ type: 'review/source', source: 'corrected' });
};

const analyseAfterPause = (props: FrameSingerProps) => (id: string) => {
  props.playback.pause();
  void props.singers.singers.analyse(id);
};

export interface FrameSingerRowsProps extends FrameSingerProps {
  mix: MixState;
  locked: boolean;
  canAdd: boolean;
  onAdd: () => void;
  onAddPath: () => void;
  onEditNotes: (id: string) => void;
  /** One singer's row alone, without the add buttons. */
  only?: string;
}

export function FrameSingerRows(props: FrameSingerRowsProps) {
  const { singers: frameSingers } = props;
  const { singers, vocals } = frameSingers;
  return (
    <SingerRows
      tracks={props.only === undefined ? singers.tracks : singers.tracks.filter((track) => track.id === props.only)}
      withAdd={props.only === undefined}
      mix={{ ...props.mix, vocals }}
      hasInstrumental={props.mix.backing !== undefined}
      locked={props.locked}
      canAdd={props.canAdd}
      onAdd={props.onAdd}
      onAddPath={props.onAddPath}
      onChange={singers.change}
      onAction={singers.dispatch}
      onAnalyse={analyseAfterPause(props)}
      onTune={(id) => void tuneThenHear(props)(id)}
      onCancel={props.onCancel}
      onEditNotes={props.onEditNotes}
      onRemove={(id) => void singers.remove(id)}
    />
  );
}

export interface FrameSingerEditorProps extends FrameSingerProps {
  disabled: boolean;
  routeUndo: (kind: UndoKind) => void;
}

export function FrameSingerEditor(props: FrameSingerEditorProps) {
  const { singers: frameSingers, playback } = props;
  const singer = frameSingers.edited;
  if (!singer) return null;
  const { singers } = frameSingers;
  return (
    <SingerEditor
      key={singer.id}
      singer={singer}
      disabled={props.disabled}
      onAction={(action) => singers.dispatch(singer.id, action)}
      onAnalyse={() => analyseAfterPause(props)(singer.id)}
      onTune={() => void tuneThenHear(props)(singer.id)}
      onCancel={props.onCancel}
      peaks={frameSingers.audio.buffers.find((record) => record.id === singer.id)?.peaks}
      position={playback.position}
      playing={playback.playing}
      currentPosition={playback.currentPosition}
      onSeek={playback.seek}
      onPiano={(piano) => singers.change(singer.id, { piano })}
      onUndo={() => props.routeUndo('undo')}
      onRedo={() => props.routeUndo('redo')}
    />
  );
}
