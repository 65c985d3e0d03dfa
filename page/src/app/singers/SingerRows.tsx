// The singers in the tracks view: each singer's mix row over its panel and the way to add
// another singer; and the alert with the failure of the singers' last import, removal or audio.
import type { SessionAction } from '../../domain/session';
import { trackAudibility, type MixWithSingers } from '../../mix/audibility';
import { LevelRange, TrackMixControls } from '../../tracks/TrackMixControls';
import { Alert, Button } from '../../ui';
import { SingerTrackPanel } from '../../vocal/SingerTrackPanel';
import { MAX_SINGERS, type SingerPatch, type SingerTrack } from '../../vocal/singerTrack';

export const LEVEL_MIN_DB = -60;
export const LEVEL_MAX_DB = 12;

export interface SingerRowsProps {
  tracks: readonly SingerTrack[];
  /** The mix with the singers' mute and solo, for what is heard. */
  mix: MixWithSingers;
  hasInstrumental: boolean;
  /** A long operation runs: no singer may start another. */
  locked: boolean;
  /** A singer can be added: a lead recording, nothing running, no native dialog open. */
  canAdd: boolean;
  onAdd: () => void;
  /** Typing the path of the singer's recording instead of using the file dialog. */
  onAddPath: () => void;
  onChange: (id: string, patch: SingerPatch) => void;
  onAction: (id: string, action: SessionAction) => void;
  onAnalyse: (id: string) => void;
  onTune: (id: string) => void;
  onCancel: () => void;
  onEditNotes: (id: string) => void;
  onRemove: (id: string) => void;
  /** Off where the add buttons stand elsewhere. */
  withAdd?: boolean;
}

const levelText = (db: number) => `${db.toFixed(1)} dB`;
const panText = (pan: number) => (pan === 0 ? 'Centre' : `${Math.round(Math.abs(pan) * 100)}% ${pan < 0 ? 'left' : 'right'}`);

export function SingerRows(props: SingerRowsProps) {
  const { tracks, locked } = props;
  const addDisabled = !props.canAdd || tracks.length >= MAX_SINGERS;
  const heard = trackAudibility(props.mix, props.hasInstrumental, props.mix.vocals ?? []).voices;
  return (
    <>
      {tracks.map((singer) => (
        <div key={singer.id} className="singer-row" data-singer-id={singer.id} data-audible={String(heard[singer.id] === true)}>
          <div className="singer-mix">
            <TrackMixControls
              name={singer.name}
              enabled={!locked}
              muted={singer.mute}
              solo={singer.solo}
              onMute={() => props.onChange(singer.id, { mute: !singer.mute })}
              onSolo={() => props.onChange(singer.id, { solo: !singer.solo })}
              level={singer.levelDb}
              min={LEVEL_MIN_DB}
              max={LEVEL_MAX_DB}
              step={0.5}
              format={levelText}
              onLevel={(levelDb) => props.onChange(singer.id, { levelDb })}
            />
            <LevelRange
              label={`${singer.name} pan`}
              value={singer.pan}
              min={-1}
              max={1}
              step={0.01}
              text={panText(singer.pan)}
              onChange={locked ? undefined : (pan) => props.onChange(singer.id, { pan })}
            />
          </div>
          <SingerTrackPanel
            singer={singer}
            disabled={locked}
            onChange={(patch) => props.onChange(singer.id, patch)}
            onEditNotes={() => props.onEditNotes(singer.id)}
            onRemove={() => props.onRemove(singer.id)}
            onAction={(action) => props.onAction(singer.id, action)}
            onAnalyse={() => props.onAnalyse(singer.id)}
            onTune={() => props.onTune(singer.id)}
            onCancel={props.onCancel}
          />
        </div>
      ))}
      {props.withAdd === false ? null : <SingerAddButtons disabled={addDisabled} onAdd={props.onAdd} onAddPath={props.onAddPath} />}
    </>
  );
}

export function SingerAddButtons({ disabled, onAdd, onAddPath }: { disabled: boolean; onAdd: () => void; onAddPath: () => void }) {
  return (
    <div className="singer-add">
      <Button icon="import" disabled={disabled} onClick={onAdd}>
        Add vocal track…
      </Button>
      <Button variant="ghost" icon="file" disabled={disabled} onClick={onAddPath}>
        Add vocal by path…
      </Button>
    </div>
  );
}

export function VocalTracksAlert({ text }: { text: string | null }) {
  return text ? (
    <Alert tone="danger" title="Vocal tracks">
      {text}
    </Alert>
  ) : null;
}
