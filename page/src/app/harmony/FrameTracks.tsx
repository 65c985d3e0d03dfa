// The tracks page as the frame wires it: a row per track with its clip where the song has
// it and its mix, the lead's and the instrumental's panels and each singer's row as the
// controls its settings dialog holds, the harmony voices with their heads, and the add dialog
// with the singers and the harmonies.
import type { ReactNode } from 'react';
import type { ChordDetectionStatus } from '../../chords/ChordLane';
import type { AudioMetadata, MusicalKey } from '../../domain/audio';
import type { MixState } from '../../domain/mixState';
import { currentAudio, type SongMarker } from '../../domain/session';
import { sessionView } from '../../domain/sessionView';
import { HarmonyControls } from '../../harmony/HarmonyControls';
import { HarmonyTrackHead, HARMONY_LEVEL_RANGE, type HarmonyVoiceView } from '../../harmony/HarmonyTrackHead';
import type { RvcModel } from '../../harmony/harmonyEdits';
import { harmonyDisplayName, intervalLabel } from '../../harmony/harmonyVoice';
import { SingsInSections } from '../../harmony/SingsInSections';
import type { TrackRow } from '../../harmony/trackRow';
import { TracksPage } from '../../harmony/TracksPage';
import { decibelText, tracksSummary } from '../../harmony/tracksLayout';
import type { HarmonyOperations } from '../../harmony/useHarmonyOperations';
import { trackAudibility } from '../../mix/audibility';
import { RenderBadge } from '../../vocal/RenderBadge';
import { MAX_SINGERS } from '../../vocal/singerTrack';
import { correctionProblem } from '../statusText';
import { FrameSingerRows, type FrameSingerRowsProps } from '../singers/FrameSingers';
import { SingerAddButtons } from '../singers/SingerRows';
import { backingRowMix, leadRowMix, singerRowMix } from './rowMixes';

export interface FrameTracksProps {
  audio: AudioMetadata | null;
  leadBadge: ReactNode;
  leadProblem: string | null;
  leadHeader: ReactNode;
  /** The lead's and the instrumental's mix take input: import allowed and none running. */
  mixEnabled: boolean;
  instrumentalHeader: ReactNode;
  mix: MixState;
  setMix: (update: (mix: MixState) => MixState) => void;
  markers: readonly SongMarker[] | undefined;
  loop: { startSeconds: number; endSeconds: number } | null;
  singerRows: FrameSingerRowsProps;
  harmonies: HarmonyOperations;
  /** Opens the chain editor on a track's chain target. */
  onEffects: (target: string) => void;
  /** The engine's state of each voice by id, once it has one. */
  voiceStates?: ReadonlyMap<string, HarmonyVoiceView>;
  rvcModel?: RvcModel | null;
  /** A voice's voice-conversion button and the connection panel. */
  rvcInfo?: (voiceId: string) => ReactNode;
  rvcPanel?: ReactNode;
  harmoniesAvailable: boolean;
  harmoniesReady: boolean;
  songKey: MusicalKey | null;
  chordCount: number;
  chordStatus: ChordDetectionStatus;
  onDetectChords: () => void;
  onImportHarmonyPath: () => void;
}

const LEAD_SECTIONS_EMPTY = 'Add song markers above the piano roll to choose sections. Until then the lead sings throughout.';

export function FrameTracks(props: FrameTracksProps) {
  const { audio, mix, singerRows } = props;
  const { singers: frameSingers, playback } = singerRows;
  const tracks = frameSingers.singers.tracks;
  const voices = mix.harmonies ?? [];
  const song = Math.max(frameSingers.songSeconds, audio?.durationSeconds ?? 0);
  const share = (seconds: number) => (song > 0 ? seconds / song : 0);
  const heard = trackAudibility(mix, mix.backing !== undefined, [...voices, ...frameSingers.vocals]);
  const leadPeaks = playback.vocalWaveform ?? [];
  const backing = playback.backingWaveform;

  const lead: TrackRow = {
    id: 'vocal',
    kind: 'vocal',
    label: 'Lead vocal',
    detail: audio?.fileName,
    peaks: leadPeaks,
    available: audio !== null,
    audible: heard.lead,
    start: 0,
    width: share(audio?.durationSeconds ?? 0),
    info: props.leadBadge,
    problem: props.leadProblem,
    mix: leadRowMix(mix, props.setMix, props.mixEnabled),
    header: (
      <>
        {props.leadHeader}
        {/* Markers come with a recording; until one is loaded there is nothing to choose. */}
        {audio ? (
          <SingsInSections
            markers={props.markers}
            off={mix.leadOffSections ?? []}
            name="the lead"
            empty={LEAD_SECTIONS_EMPTY}
            onChange={(leadOffSections) => props.setMix((was) => ({ ...was, leadOffSections }))}
          />
        ) : null}
      </>
    ),
  };
  const singers: TrackRow[] = tracks.map((singer) => {
    const decoded = frameSingers.audio.buffers.find((record) => record.id === singer.id);
    const recording = currentAudio(singer.session);
    const { render } = sessionView(singer.session);
    return {
      id: singer.id,
      kind: 'vocal',
      label: singer.name,
      detail: recording?.fileName,
      peaks: decoded?.peaks ?? [],
      available: decoded !== undefined,
      audible: heard.voices[singer.id] === true,
      start: share(Math.max(0, singer.offsetSeconds)),
      width: share(recording?.durationSeconds ?? 0),
      info: <RenderBadge render={render} />,
      problem: correctionProblem(render, singer.session.render.kind === 'done' ? singer.session.render.issue : undefined, null),
      ...singerRowMix(singer, (patch) => frameSingers.singers.change(singer.id, patch), !singerRows.locked),
      header: <FrameSingerRows {...singerRows} only={singer.id} />,
    };
  });
  const instrumental: TrackRow = {
    id: 'instrumental',
    kind: 'instrumental',
    label: 'Instrumental',
    detail: mix.backingName ?? undefined,
    peaks: backing?.peaks ?? [],
    available: backing !== null,
    audible: heard.backing,
    start: share(backing?.offsetSeconds ?? mix.offset),
    width: share(backing?.durationSeconds ?? 0),
    mix: backingRowMix(mix, props.setMix, props.mixEnabled && audio !== null && backing !== null),
    header: props.instrumentalHeader,
  };
  const harmonyRows: TrackRow[] = voices.map((voice) => {
    const state = props.voiceStates?.get(voice.id);
    const change = props.harmonies.change;
    return {
      id: voice.id,
      kind: 'harmony',
      label: harmonyDisplayName(voice),
      detail: voice.source ? voice.source.fileName : `Harmony · ${intervalLabel(voice.steps)}`,
      peaks: state?.peaks ?? [],
      available: (state?.peaks.length ?? 0) > 0,
      audible: heard.voices[voice.id] === true,
      start: 0,
      width: share(audio?.durationSeconds ?? 0),
      info: voice.source ? undefined : props.rvcInfo?.(voice.id),
      mix: {
        enabled: true,
        muted: voice.mute,
        solo: voice.solo,
        onMute: () => change(voice.id, { mute: !voice.mute }),
        onSolo: () => change(voice.id, { solo: !voice.solo }),
        level: voice.levelDb,
        ...HARMONY_LEVEL_RANGE,
        format: decibelText,
        onLevel: (levelDb) => change(voice.id, { levelDb }),
      },
      pan: { value: voice.pan, onChange: (pan) => change(voice.id, { pan }) },
      header: (
        <HarmonyTrackHead
          track={voice}
          voice={state}
          markers={props.markers}
          chordCount={props.chordCount}
          rvcSetup={{ model: props.rvcModel ?? null }}
          rvcInfo={props.rvcInfo?.(voice.id)}
          onChange={change}
        />
      ),
    };
  });

  const footer = (
    <>
      <SingerAddButtons disabled={!singerRows.canAdd || tracks.length >= MAX_SINGERS} onAdd={singerRows.onAdd} onAddPath={singerRows.onAddPath} />
      <HarmonyControls
        count={voices.length}
        songKey={props.songKey}
        available={props.harmoniesAvailable && !props.harmonies.importing}
        ready={props.harmoniesReady}
        onAdd={props.harmonies.add}
        chordCount={props.chordCount}
        chordStatus={props.chordStatus}
        hasBacking={mix.backing !== undefined}
        onDetectChords={props.onDetectChords}
        onImport={() => void props.harmonies.importVoice()}
        onImportPath={props.onImportHarmonyPath}
        importError={props.harmonies.importError}
        rvcSetup={props.rvcPanel}
      />
    </>
  );

  return (
    <TracksPage
      onEffects={props.onEffects}
      rows={[lead, ...singers, instrumental, ...harmonyRows]}
      footer={footer}
      duration={song}
      markers={props.markers}
      position={playback.position}
      playing={playback.playing}
      currentPosition={playback.currentPosition}
      loop={props.loop}
      onSeek={playback.ready ? playback.seek : undefined}
      summary={tracksSummary(audio ? 1 + tracks.length : 0, mix.backing !== undefined, voices.length)}
      actions={props.rvcPanel}
    />
  );
}
