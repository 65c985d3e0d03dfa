// The whole song at a glance above the piano roll: a header and a waveform lane for the
// instrumental, the lead vocal and each harmony voice, over a shared time line. Every change
// goes back to the host; the overview holds nothing of its own.
import type { CSSProperties } from 'react';
import { type MixMonitoring, trackAudibility } from '../mix/audibility';
import type { WaveformPeak } from '../roll/audioBuffers';
import { VocalWaveformStrip } from '../roll/VocalWaveformStrip';
import { HarmonyOverviewRow, type HarmonyChange, type OverviewHarmony, TrackOverviewHeader } from './TrackOverviewHeader';
import { TrackOverviewLane } from './TrackOverviewLane';
import { FULL_CLIP, backingClip, harmonyName } from './overviewLayout';

const NO_PEAKS: readonly WaveformPeak[] = Object.freeze([]);
const SHARED_LABELS = { surface: 'Shared song timeline', seek: 'Song waveform seek' };

export interface SongTimeline {
  /** The song's length in seconds; 0 while not known. */
  duration: number;
  start: number;
  span: number;
  position: number;
  playing: boolean;
  currentPosition?: () => number;
  loop: { startSeconds: number; endSeconds: number } | null;
  onSeek: (seconds: number) => void;
  onPan: (start: number) => void;
  enabled: boolean;
}

export interface TrackOverviewProps extends SongTimeline {
  id?: string;
  volumeEnabled?: boolean;
  hasBacking: boolean;
  backingName?: string;
  backingPeaks: readonly WaveformPeak[];
  backingDuration: number;
  backingOffset: number;
  backingLevel: number;
  onBackingLevel?: (level: number) => void;
  onChooseBacking?: () => void;
  onManageTracks?: () => void;
  vocalName?: string;
  vocalPeaks: readonly WaveformPeak[];
  vocalLevel: number;
  onVocalLevel?: (level: number) => void;
  onChooseVocal?: () => void;
  monitoring: MixMonitoring;
  onMonitoring?: (change: Partial<MixMonitoring>) => void;
  harmonies: readonly OverviewHarmony[];
  onHarmony?: (id: string, change: HarmonyChange) => void;
}

/** What a host gives the overview: the piano roll adds the vocal's peaks, the window and the time line. */
export type TrackOverviewInputs = Omit<TrackOverviewProps, keyof SongTimeline | 'vocalPeaks'>;

export function TrackOverview(props: TrackOverviewProps) {
  const { duration, monitoring, onMonitoring, harmonies, enabled } = props;
  const volumeEnabled = props.volumeEnabled ?? enabled;
  const heard = trackAudibility(monitoring, props.hasBacking, harmonies);
  const flip = (key: keyof MixMonitoring) => (onMonitoring ? () => onMonitoring({ [key]: !monitoring[key] }) : undefined);
  const backing = backingClip(props.backingOffset, props.backingDuration, duration);
  return (
    <section
      id={props.id}
      className="track-overview"
      aria-label="Song tracks"
      style={{ '--harmony-rows': harmonies.length } as CSSProperties}
    >
      <div className="track-overview-headers">
        <TrackOverviewHeader
          track="instrumental"
          name={props.backingName}
          level={props.backingLevel}
          maximum={1}
          available={props.hasBacking}
          enabled={volumeEnabled}
          onLevel={props.onBackingLevel}
          onChoose={props.onChooseBacking}
          onManage={props.onManageTracks}
          muted={monitoring.backingMuted}
          solo={monitoring.backingSolo}
          audible={heard.backing}
          onMute={flip('backingMuted')}
          onSolo={flip('backingSolo')}
        />
        <TrackOverviewHeader
          track="vocal"
          name={props.vocalName}
          level={props.vocalLevel}
          maximum={2}
          available={duration > 0}
          enabled={volumeEnabled}
          onLevel={props.onVocalLevel}
          onChoose={props.onChooseVocal}
          muted={monitoring.vocalMuted}
          solo={monitoring.vocalSolo}
          audible={heard.lead}
          onMute={flip('vocalMuted')}
          onSolo={flip('vocalSolo')}
        />
        {harmonies.map((harmony) => (
          <HarmonyOverviewRow
            key={harmony.id}
            harmony={harmony}
            audible={heard.voices[harmony.id] ?? false}
            enabled={volumeEnabled}
            onHarmony={props.onHarmony}
          />
        ))}
      </div>
      <div className="track-overview-lanes">
        <TrackOverviewLane
          track="instrumental"
          name="Instrumental"
          detail={props.backingName}
          peaks={props.backingPeaks}
          available={props.hasBacking}
          {...backing}
        />
        <TrackOverviewLane track="vocal" name="Vocal" detail={props.vocalName} peaks={props.vocalPeaks} available={duration > 0} {...FULL_CLIP} />
        {harmonies.map((harmony) => (
          <TrackOverviewLane
            key={harmony.id}
            track="harmony"
            name={harmonyName(harmony.name)}
            detail={harmony.name?.trim() ? harmony.name : undefined}
            peaks={harmony.peaks}
            available={harmony.peaks.length > 0}
            {...FULL_CLIP}
          />
        ))}
        {duration > 0 ? <SongStrip {...props} peaks={NO_PEAKS} labels={SHARED_LABELS} /> : null}
      </div>
    </section>
  );
}

/** The piano roll's whole-song strip driven by the overview's time-line inputs. */
export function SongStrip(props: SongTimeline & { peaks: readonly WaveformPeak[]; labels?: { surface: string; seek: string } }) {
  return (
    <VocalWaveformStrip
      peaks={props.peaks}
      duration={props.duration}
      position={props.position}
      window={{ start: props.start, span: props.span }}
      loop={props.loop}
      enabled={props.enabled}
      onSeek={props.onSeek}
      onPan={props.onPan}
      livePosition={props.playing ? props.currentPosition : null}
      labels={props.labels}
    />
  );
}
