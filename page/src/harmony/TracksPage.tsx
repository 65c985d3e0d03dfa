// Every track of the session on one time line: the vocals, the instrumental and the harmony
// voices, each with its head and its clip, under a ruler with the song markers; the
// selected row's channel strip; and the dialog of a row's controls or of adding tracks.
import { useId, useState, type ReactNode } from 'react';
import type { SongMarker } from '../domain/session';
import { VocalWaveformStrip } from '../roll/VocalWaveformStrip';
import { TrackSettingsDialogContext } from '../tracks/TrackControls';
import { Button, Chip, Modal, RangeInput } from '../ui';
import { formatClock } from '../ui/format';
import { ChannelStrip } from './ChannelStrip';
import { TrackLane } from './TrackLane';
import type { TrackRow } from './trackRow';
import { TrackRowHead } from './TrackRowHead';
import { TracksRuler } from './TracksRuler';
import { sortTrackRows } from './tracksLayout';

export interface TracksPageProps {
  rows: readonly TrackRow[];
  /** The add dialog's content; absent: no "+ Add track". */
  footer?: ReactNode;
  duration: number;
  markers: readonly SongMarker[] | undefined;
  position: number;
  playing: boolean;
  currentPosition?: () => number;
  loop: { startSeconds: number; endSeconds: number } | null;
  onSeek?: (seconds: number) => void;
  summary: string;
  actions?: ReactNode;
  onEffects?: (target: string) => void;
}

type Density = 'comfortable' | 'compact';
const SONG_LABELS = { surface: 'Song timeline', seek: 'Song seek' };
const noPan = () => {};

export function TracksPage(props: TracksPageProps) {
  const id = useId();
  const [density, setDensity] = useState<Density>('comfortable');
  const [chosen, setChosen] = useState('vocal');
  const [dialog, setDialog] = useState<'add' | 'settings' | null>(null);
  const rows = sortTrackRows(props.rows);
  const selected = rows.find((row) => row.id === chosen) ?? rows[0];
  const { duration } = props;
  const settingsOf = (row: TrackRow) => {
    setChosen(row.id);
    setDialog('settings');
  };
  // A track removed from its own settings takes its dialog with it, rather than leaving the
  // dialog on whichever row the selection falls back to.
  const shownDialog = dialog === 'settings' && selected?.id !== chosen ? null : dialog;
  const dialogTitle = shownDialog === 'add' ? 'Add tracks & harmonies' : `${selected?.label ?? ''} settings`;
  return (
    <section className="tracks-page" aria-labelledby={`${id}-title`} data-density={density}>
      <header className="tracks-page-head">
        <h2 id={`${id}-title`}>Tracks</h2>
        <span title={props.summary}>
          <Chip>{String(rows.length)}</Chip>
        </span>
        <div className="tracks-density" role="group" aria-label="Track density">
          {(['comfortable', 'compact'] as const).map((choice) => (
            <button key={choice} type="button" className="btn btn-ghost" aria-pressed={density === choice} onClick={() => setDensity(choice)}>
              {choice === 'comfortable' ? 'Comfortable' : 'Compact'}
            </button>
          ))}
        </div>
        {props.actions}
        {props.footer ? (
          <Button variant="primary" onClick={() => setDialog('add')}>
            + Add track
          </Button>
        ) : null}
      </header>
      <div className="tracks-grid">
        <div className="tracks-gutter">Track / level</div>
        <TracksRuler duration={duration} markers={props.markers} onSeek={props.onSeek} />
        {rows.map((row, i) => (
          <div key={row.id} className="tracks-row" data-track-id={row.id} data-kind={row.kind} data-audible={String(row.audible)}>
            <TrackRowHead
              row={row}
              number={i + 1}
              selected={row.id === selected?.id}
              compact={density === 'compact'}
              onSelect={() => setChosen(row.id)}
              onSettings={() => settingsOf(row)}
            />
            <TrackLane row={row} />
          </div>
        ))}
        <div className="tracks-seek">
          <VocalWaveformStrip
            peaks={[]}
            duration={duration}
            position={props.position}
            window={{ start: 0, span: duration }}
            loop={props.loop}
            enabled={props.onSeek !== undefined}
            onSeek={props.onSeek ?? noPan}
            onPan={noPan}
            livePosition={props.playing ? props.currentPosition : null}
            labels={SONG_LABELS}
          />
        </div>
      </div>
      <div className="tracks-position">
        <span>{formatClock(props.position, false)}</span>
        <RangeInput
          aria-label="Song position"
          aria-valuetext={formatClock(props.position, false)}
          min={0}
          max={Math.max(0, duration)}
          step={0.1}
          value={Math.min(props.position, Math.max(0, duration))}
          disabled={!props.onSeek}
          onValue={props.onSeek}
        />
        <span>{formatClock(duration, false)}</span>
      </div>
      {selected ? <ChannelStrip row={selected} onSettings={() => settingsOf(selected)} onEffects={props.onEffects} /> : null}
      {shownDialog ? (
        <Modal labelledBy={`${id}-dialog`} className="tracks-dialog" onClose={() => setDialog(null)}>
          <h2 id={`${id}-dialog`}>{dialogTitle}</h2>
          {/* The controls scroll under a title and a close button that stay in view. */}
          <div className="tracks-dialog-body">
            <TrackSettingsDialogContext.Provider value>
              {shownDialog === 'add' ? props.footer : selected?.header}
            </TrackSettingsDialogContext.Provider>
          </div>
          <Button data-dialog-focus onClick={() => setDialog(null)}>
            Close track controls
          </Button>
        </Modal>
      ) : null}
    </section>
  );
}
