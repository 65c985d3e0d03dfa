// The editor of one vocal's notes: the window onto its pitch lanes with the notes in their
// layers, the selection, the gestures that turn into edit records, and the lanes around the
// plot. It never changes settings: every edit leaves as a callback and the host stores it.
import { type KeyboardEvent, type MouseEvent, memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type {
  CorrectedAudio,
  MusicalKey,
  NoteAttack,
  NoteCorrection,
  NoteGain,
  NoteLength,
  NoteLevel,
  NoteOverride,
  NoteTiming,
  NoteVibrato,
  PitchFrame,
  SungNote,
} from '../domain/audio';
import type { SongMarker, VocalSettings } from '../domain/session';
import { splitError } from '../domain/noteEdits';
import type { AnalysisView, RenderView } from '../domain/sessionView';
import { shortcutBlocked } from '../ui';
import { KeyColumn } from './KeyColumn';
import { MarkerBar } from './MarkerBar';
import { ChordLane, type ChordLaneProps } from '../chords/ChordLane';
import { chordGridLines } from '../chords/chordEdits';
import { MarkerLane } from './MarkerLane';
import { MarkerLines } from './MarkerLines';
import { OverlaySwitches } from './OverlaySwitches';
import { PianoRollTools } from './PianoRollTools';
import { PitchHeightColumn } from './PitchHeightColumn';
import { PitchLanes } from './PitchLanes';
import { PlotLegend } from './PlotLegend';
import { PlotOverlays } from './PlotOverlays';
import { PlotStatus } from './PlotStatus';
import { RollNotePanel } from './RollNotePanel';
import { RollPlayhead } from './RollPlayhead';
import { RulerModeControls, TimelineNavigation } from './RollViewControls';
import { VocalWaveformStrip } from './VocalWaveformStrip';
import type { TrackOverviewInputs } from '../tracks/TrackOverview';
import { TrackOverviewDisclosure } from '../tracks/TrackOverviewDisclosure';
import type { WaveformPeak } from './audioBuffers';
import type { MarkerPreview } from './markers';
import { barOneSeconds } from './meter';
import { correctedNotes, displayedNotes, editedPitchGuides, measuredFrames, renderPitch } from './noteLayers';
import { type DragCommit, type SelectionEdit, type TimeRange, pitchFromDrag } from './noteOperations';
import { mergeCandidate, numberNotes } from './noteSplits';
import { NoteControls } from './panels/NoteControls';
import { NotePopup, notePopupTitle } from './panels/NotePopup';
import { NoteVolumeLane } from './panels/NoteVolumeLane';
import { type HitLayer, hitTestNote, noteRectangle } from './plotGeometry';
import { timelineLabel } from './plotTexts';
import { effectiveTiming } from './rollGestures';
import { basePitch, hasDecisions, mergeStatus, splitRefusal, splitStatus } from './rollStatus';
import { type GestureContext, useRollGestures } from './useRollGestures';
import { useRollView } from './useRollView';
import {
  type PianoView,
  barBands,
  clampTimeWindow,
  defaultPitchBounds,
  rulerTicks,
  zoomTimeWindow,
} from './viewGeometry';

// One empty list for every frame of a roll without pitch, so the plot sees its frames unchanged.
const NO_FRAMES: readonly PitchFrame[] = [];

export interface PianoRollProps {
  view: AnalysisView;
  editing: { enabled: boolean; overrides: NoteOverride[]; canUndo: boolean; canRedo: boolean };
  render?: RenderView;
  renderedSettings?: VocalSettings | null;
  musicalKey?: MusicalKey | null;
  audioDuration?: number;
  noteTiming?: NoteTiming[];
  noteLengths?: NoteLength[];
  noteAttacks?: NoteAttack[];
  noteVibrato?: NoteVibrato[];
  noteCorrection?: NoteCorrection[];
  noteGain?: NoteGain[];
  correctionAmount?: number;
  noteLevels?: NoteLevel[];
  noteLevelsError?: string | null;
  noteNumbers?: ReadonlyMap<string, number>;
  beatGrid?: { bpm: number; phaseSeconds: number } | null;
  markers?: SongMarker[];
  /** The chord lane's inputs in vocal time; the roll adds the window and, with a beat grid, the beat. */
  chordLane?: Omit<ChordLaneProps, 'start' | 'span' | 'beat' | 'gridLines'> | null;
  harmonyChordNotes?: string[];
  harmonyChordAvailable?: boolean;
  harmonyHoldNotes?: string[];
  harmonyHoldAvailable?: boolean;
  loopRange?: TimeRange | null;
  positionSeconds?: number;
  playing?: boolean;
  currentPosition?: () => number;
  vocalWaveform?: readonly WaveformPeak[];
  /** The song's tracks, shown over the whole-song strip in its place. */
  trackOverview?: TrackOverviewInputs | null;
  tracksExpanded?: boolean;
  /** Offers the switch between the vocal's strip and every track. */
  onTracksExpanded?: (expanded: boolean) => void;
  savedView?: PianoView | null;
  barOffsetBeats?: number;
  previewOnDrag?: boolean;
  compact?: boolean;
  notePanel?: HTMLElement | null;
  onSeek?: (seconds: number) => void;
  onViewChange?: (view: PianoView) => void;
  onBarOffset?: (beats: number) => void;
  onDragStart?: () => void;
  onDragCommit?: (commit: DragCommit) => void;
  onSelectionEdit?: (edit: SelectionEdit) => void;
  onOverride?: (override: NoteOverride) => void;
  onClearOverride?: (noteId: string) => void;
  onTiming?: (noteId: string, offsetSeconds: number) => void;
  onSplit?: (noteId: string, atSeconds: number) => boolean;
  onMerge?: (noteId: string) => boolean;
  onUndo?: () => void;
  onRedo?: () => void;
  onAnalyse?: () => void;
  onCancel?: () => void;
  onLoopRange?: (range: TimeRange | null) => void;
  onVolumePreview?: (gains: NoteGain[] | null) => void;
  onMarkers?: (markers: SongMarker[]) => void;
  onHarmonyChordNotes?: (ids: string[], on: boolean) => void;
  onHarmonyHoldNotes?: (ids: string[], on: boolean) => void;
  onPreviewOnDrag?: (on: boolean) => void;
}

const NO_NOTES: readonly SungNote[] = Object.freeze([]);
const NO_TIMING: NoteTiming[] = [];
const NO_LENGTHS: NoteLength[] = [];
const NO_GAINS: NoteGain[] = [];
const NO_PEAKS: readonly WaveformPeak[] = [];
const NO_RENDER: RenderView = Object.freeze({ kind: 'none' });
const DEFAULT_BPM = 120;
const HINT =
  'Right-click a note for controls · Double-click to centre its pitch · Click to move the playhead · Drag vertically for pitch, ' +
  'horizontally for timing, or either edge for length · Drag empty space to loop · S splits the selected note at the playhead · ' +
  'M merges it with the next · F keeps the playhead in view · Two fingers to move · Pinch to zoom time · Pinch over the piano keys to zoom pitch';

interface Selection {
  ids: string[];
  primary: string | null;
}

const percent = (fraction: number) => `${fraction * 100}%`;

function PianoRollEditor(props: PianoRollProps) {
  const { view, editing } = props;
  const ready = view.kind === 'ready' ? view : null;
  const analysis = ready?.analysis ?? null;
  const notes = analysis?.notes ?? NO_NOTES;
  const duration = ready ? ready.audio.durationSeconds : (props.audioDuration ?? 0);
  const overrides = editing.overrides;
  const noteTiming = props.noteTiming ?? NO_TIMING;
  const noteLengths = props.noteLengths ?? NO_LENGTHS;
  const renderView = props.render ?? NO_RENDER;
  const position = props.positionSeconds ?? 0;
  const playing = props.playing ?? false;
  const tracksExpanded = props.tracksExpanded ?? true;

  const shownRender = useMemo(() => (analysis ? renderPitch(renderView, analysis.assetId) : null), [analysis, renderView]);
  const corrected = useMemo(
    () => correctedNotes(notes, shownRender?.audio as CorrectedAudio | undefined, props.renderedSettings?.noteLengths),
    [notes, shownRender, props.renderedSettings],
  );
  const bounds = useMemo(() => defaultPitchBounds(analysis, overrides, shownRender?.frames), [analysis, overrides, shownRender]);
  const numbers = useMemo(() => props.noteNumbers ?? numberNotes(notes), [props.noteNumbers, notes]);

  const timeline = useRef<HTMLDivElement>(null);
  const plot = useRef<HTMLDivElement>(null);
  const rollView = useRollView({
    duration,
    bounds,
    navigable: analysis !== null,
    analysisId: analysis?.analysisId ?? null,
    playing,
    savedView: props.savedView,
    barOffsetBeats: props.barOffsetBeats,
    onBarOffset: props.onBarOffset,
    onViewChange: props.onViewChange,
    timeline,
    plot,
  });
  const { time, pitch } = rollView;

  const [selection, setSelection] = useState<Selection>({ ids: [], primary: null });
  const [popup, setPopup] = useState<{ x: number; y: number } | null>(null);
  const [status, setStatus] = useState('');
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [markerPreview, setMarkerPreview] = useState<MarkerPreview | null>(null);
  const [markerHost, setMarkerHost] = useState<HTMLDivElement | null>(null);

  // The selection only ever names notes that exist; a split or merge replaces them.
  const noteIds = useMemo(() => new Set(notes.map((note) => note.id)), [notes]);
  const selectedIds = useMemo(() => selection.ids.filter((id) => noteIds.has(id)), [selection.ids, noteIds]);
  const primaryId = selection.primary !== null && noteIds.has(selection.primary) ? selection.primary : null;
  const primary = primaryId ? (notes.find((note) => note.id === primaryId) ?? null) : null;

  // A render that lands settles what the status announced; an edit that returns to the
  // render already heard (a split rejoined) keeps its own announcement.
  const landed = renderView.kind === 'current' ? renderView.render.renderId : null;
  const lastLanded = useRef<string | null>(null);
  useEffect(() => {
    if (landed === null || landed === lastLanded.current) return;
    lastLanded.current = landed;
    setStatus('');
  }, [landed]);

  const timingNow = useMemo(() => effectiveTiming(notes, noteTiming, corrected), [notes, noteTiming, corrected]);
  const select = useCallback((ids: string[], primaryNote: string | null) => setSelection({ ids, primary: primaryNote }), []);

  // The gestures read the roll as it is when their event arrives.
  const contextRef = useRef<() => GestureContext>(null!);
  const gestures = useRollGestures(() => contextRef.current());
  const stillNotes = useMemo(
    () => displayedNotes(notes, corrected, overrides, noteTiming, noteLengths, [], rollView.original, rollView.corrected),
    [notes, corrected, overrides, noteTiming, noteLengths, rollView.original, rollView.corrected],
  );
  // A drag redraws its own notes only: every other note keeps its object, so the blocks
  // that hold none of the dragged notes are not drawn again.
  const displayed = useMemo(() => {
    const drags = gestures.drags;
    if (drags.length === 0) return stillNotes;
    const dragged = new Set(drags.map((drag) => drag.noteId));
    const moving = displayedNotes(
      notes.filter((note) => dragged.has(note.id)),
      corrected,
      overrides,
      noteTiming,
      noteLengths,
      drags,
      rollView.original,
      rollView.corrected,
    );
    const byId = new Map(moving.map((shown) => [shown.original.id, shown]));
    return stillNotes.map((shown) => byId.get(shown.original.id) ?? shown);
  }, [stillNotes, notes, corrected, overrides, noteTiming, noteLengths, gestures.drags, rollView.original, rollView.corrected]);
  const effective = useMemo(() => displayed.map((shown) => shown.effective), [displayed]);
  const guides = useMemo(
    () =>
      editedPitchGuides(
        notes,
        analysis?.frames ?? NO_FRAMES,
        shownRender?.frames ?? NO_FRAMES,
        corrected,
        overrides,
        noteTiming,
        props.renderedSettings ?? null,
        gestures.drags,
        noteLengths,
      ),
    [notes, analysis, shownRender, corrected, overrides, noteTiming, props.renderedSettings, gestures.drags, noteLengths],
  );
  // Kept while the same stretches are blanked: a pitch drag moves its guide, not the measured
  // curve, and the plot's canvas paints again only for a curve that changed.
  const blanks = JSON.stringify(guides.blanks);
  const measured = useMemo(
    () => measuredFrames(shownRender?.frames ?? NO_FRAMES, guides.blanks),
    [shownRender, blanks],
  );
  contextRef.current = () => ({
    plot: plot.current,
    time,
    pitch,
    duration,
    notes,
    effective,
    corrected,
    effectiveTiming: timingNow,
    overrides,
    noteTiming,
    noteLengths,
    showCorrected: rollView.corrected,
    editing: editing.enabled,
    previewOnDrag: props.previewOnDrag ?? false,
    selection: selectedIds,
    paintedNoteAt,
    onSelection: select,
    onStatus: setStatus,
    onFollowOff: () => rollView.setFollow(false),
    onClosePopup: () => setPopup(null),
    onSeek: props.onSeek,
    onDragStart: props.onDragStart,
    onDragCommit: props.onDragCommit,
    onSelectionEdit: props.onSelectionEdit,
    onOverride: props.onOverride,
    onTiming: props.onTiming,
    onLoopRange: props.onLoopRange,
  });

  const livePosition = () => props.currentPosition?.() ?? position;
  // Stable callbacks, so the memoised lanes and panels skip the renders of a gesture.
  const latestProps = useRef(props);
  latestProps.current = props;
  const selectOne = useCallback((id: string) => select([id], id), [select]);
  const selectMany = useCallback((ids: string[]) => select(ids, ids[0] ?? null), [select]);
  const volumePreview = useCallback((gains: NoteGain[] | null) => latestProps.current.onVolumePreview?.(gains), []);
  const volumeCommit = useCallback(
    (gains: NoteGain[]) => latestProps.current.onSelectionEdit?.({ kind: 'volumeBatch', gains }),
    [],
  );
  const { setTime } = rollView;
  const stripSeek = useCallback(
    (seconds: number) => {
      latestProps.current.onSeek?.(seconds);
      if (seconds < time.start || seconds > time.start + time.span) setTime(clampTimeWindow(duration, seconds - time.span / 2, time.span));
    },
    [time, duration, setTime],
  );
  const canEditOne = selectedIds.length <= 1 && editing.enabled;
  const refusal = splitRefusal(primary, Number.isFinite(position) ? position : null);

  const split = () => {
    if (!canEditOne || !props.onSplit || !primary || refusal) return;
    const at = livePosition();
    if (splitError(primary, at)) return;
    const cleared = hasDecisions({ ...props, noteOverrides: overrides }, primary.id);
    if (!props.onSplit(primary.id, at)) return;
    const second = `${primary.id}:b`;
    select([second], second);
    setStatus(splitStatus(primary.id, at, numbers, cleared));
  };
  const candidate = primary ? mergeCandidate(notes, primary.id) : null;
  const merge = () => {
    if (!canEditOne || !props.onMerge || !primary || !candidate) return;
    const lists = { ...props, noteOverrides: overrides };
    const cleared = hasDecisions(lists, primary.id) || hasDecisions(lists, candidate.next.id);
    if (!props.onMerge(primary.id)) return;
    select([candidate.id], candidate.id);
    setStatus(mergeStatus(candidate.id, candidate.rejoins !== null, numbers, cleared));
  };

  // S, M and F anywhere on the page, unless the key belongs to a control.
  const keyActions = useRef({ split, merge, toggleFollow: () => rollView.setFollow(!rollView.follow) });
  keyActions.current = { split, merge, toggleFollow: () => rollView.setFollow(!rollView.follow) };
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (shortcutBlocked(event)) return;
      const key = event.key.toLowerCase();
      if (key !== 's' && key !== 'm' && key !== 'f') return;
      event.preventDefault();
      if (key === 's') keyActions.current.split();
      else if (key === 'm') keyActions.current.merge();
      else keyActions.current.toggleFollow();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const hitLayers = (): HitLayer[] => {
    const layers: HitLayer[] = [];
    if (rollView.original) layers.push({ notes, frames: analysis?.frames ?? [], bars: true });
    if (rollView.corrected && shownRender) {
      layers.push({
        notes: displayed.filter((shown) => shown.corrected).map((shown) => shown.effective),
        frames: measured,
        bars: true,
      });
      for (const guide of guides.guides) layers.push({ notes: effective, frames: guide, bars: false });
    }
    return layers;
  };

  const openPopupFor = (noteId: string, point: { x: number; y: number }) => {
    gestures.cancel();
    if (selectedIds.includes(noteId)) select(selectedIds, noteId);
    else select([noteId], noteId);
    setPopup(point);
  };

  const noteAt = (x: number, y: number, layers: readonly HitLayer[]) => {
    const box = plot.current?.getBoundingClientRect();
    return box ? hitTestNote({ x, y }, { left: box.left, top: box.top, width: box.width, height: box.height }, time, pitch, layers) : null;
  };

  // The notes too narrow for an element of their own are painted on the plot's canvas, which
  // takes no pointer: a press that finds no note element is tested against their geometry, as a
  // right-click is. Read only on a press; a note with an element keeps its exact edges.
  const paintedNoteAt = (x: number, y: number) => {
    const shown = plot.current?.querySelectorAll('.piano-note[data-note-id]');
    const drawn = new Set(Array.from(shown ?? [], (element) => element.getAttribute('data-note-id')));
    return noteAt(x, y, hitLayers().map((layer) => ({ ...layer, notes: layer.notes.filter((note) => !drawn.has(note.id)) })));
  };

  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    const element = event.target instanceof Element ? event.target.closest('[data-note-id]') : null;
    const found = element?.getAttribute('data-note-id') ?? noteAt(event.clientX, event.clientY, hitLayers());
    if (!found || !noteIds.has(found)) return;
    event.preventDefault();
    openPopupFor(found, { x: event.clientX, y: event.clientY });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape') {
      gestures.onEscape(event);
      return;
    }
    if ((event.key === 'ContextMenu' || (event.shiftKey && event.key === 'F10')) && primaryId) {
      event.preventDefault();
      const box = plot.current?.getBoundingClientRect();
      if (!box) return;
      const shown = displayed.find((entry) => entry.original.id === primaryId);
      const rect = shown?.active ? noteRectangle(shown.active, time.start, time.span, pitch, rollView.plotWidth) : null;
      openPopupFor(primaryId, {
        x: box.left + box.width * (rect ? rect.left + rect.width / 2 : 0.5),
        y: box.top + box.height * (rect ? rect.top + rect.height / 2 : 0.5),
      });
    }
  };

  const closePopup = (focusPlot: boolean) => {
    setPopup(null);
    if (focusPlot) plot.current?.focus({ preventScroll: true });
  };

  const marquee = gestures.marquee;
  const loop = marquee?.range ?? props.loopRange ?? null;
  const shownSelection = useMemo(() => new Set(marquee ? marquee.ids : selectedIds), [marquee, selectedIds]);
  const bpm = props.beatGrid?.bpm ?? DEFAULT_BPM;
  const origin = barOneSeconds(props.beatGrid?.phaseSeconds ?? 0, bpm, rollView.barOffset);
  const meterSpec = rollView.meter;
  const showChords = Boolean(props.chordLane) && duration > 0;
  const ticks = useMemo(
    () => rulerTicks(time.start, time.span, rollView.ruler, bpm, origin, meterSpec, rollView.plotWidth),
    [time.start, time.span, rollView.ruler, bpm, origin, meterSpec, rollView.plotWidth],
  );
  const bands = useMemo(
    () => (rollView.ruler === 'beats' ? barBands(time.start, time.span, duration, bpm, origin, meterSpec) : []),
    [rollView.ruler, time.start, time.span, duration, bpm, origin, meterSpec],
  );

  const settingsLists = {
    noteOverrides: overrides,
    noteCorrection: props.noteCorrection,
    noteAttacks: props.noteAttacks,
    noteVibrato: props.noteVibrato,
    noteTiming,
    noteLengths,
    noteGain: props.noteGain,
    harmonyChordNotes: props.harmonyChordNotes,
    harmonyHoldNotes: props.harmonyHoldNotes,
  } as VocalSettings;
  const editOnSelection = props.onSelectionEdit;
  const seekable = Boolean(props.onSeek) && duration > 0;
  const zoomAnchor = () => {
    const at = playing ? livePosition() : position;
    if (at > 0 && at >= time.start && at <= time.start + time.span) return at;
    const first = notes[0];
    if (at === 0 && first && first.startSeconds >= time.start && first.startSeconds <= time.start + time.span) return first.startSeconds;
    return time.start + time.span / 2;
  };
  const coversSong = !(duration > 0) || time.span >= duration;
  const centredPrimary = primary
    ? pitchFromDrag(basePitch(primary, overrides, corrected.get(primary.id), rollView.corrected), 0, 1, 1, primary.measuredMidi)
    : null;


  const timelineText = timelineLabel({
    noteCount: analysis ? notes.length : null,
    start: time.start,
    end: time.start + time.span,
    showOriginal: rollView.original,
    showCorrected: rollView.corrected,
    renderPitch: shownRender,
    musicalKey: props.musicalKey ?? null,
    overrideCount: overrides.length,
  });

  return (
    <section className="piano-roll" aria-labelledby="piano-roll-heading" data-seekable={seekable || undefined}>
      {popup ? (
        <NotePopup point={popup} title={notePopupTitle(selectedIds.length, centredPrimary)} close={closePopup}>
          <NoteControls
            ids={selectedIds}
            primary={primary}
            settings={settingsLists}
            editing={editing.enabled}
            overallAmount={props.correctionAmount ?? null}
            levels={props.noteLevels}
            levelsError={props.noteLevelsError}
            onSelectionEdit={editOnSelection}
            onHarmonyHoldNotes={props.onHarmonyHoldNotes}
            holdAvailable={props.harmonyHoldAvailable}
            onHarmonyChordNotes={props.onHarmonyChordNotes}
            hasChords={props.harmonyChordAvailable}
            onSplit={props.onSplit ? split : undefined}
            splitRefusal={refusal}
            onMerge={props.onMerge && candidate ? merge : undefined}
            onDragCommit={props.onDragCommit}
            correctedStart={primary ? (corrected.get(primary.id)?.startSeconds ?? null) : null}
            onClearHighlight={() => {
              select([], null);
              props.onLoopRange?.(null);
              setPopup(null);
            }}
          />
        </NotePopup>
      ) : null}
      <div className="piano-roll-head">
        <h2 id="piano-roll-heading">Piano roll</h2>
        <PianoRollTools
          optionsOpen={optionsOpen}
          onOptions={() => setOptionsOpen(!optionsOpen)}
          canZoomOut={duration > 0 && !coversSong}
          canZoomIn={time.span > Math.min(2, duration)}
          canFit={!coversSong}
          onZoom={(factor) => rollView.setTime(zoomTimeWindow(duration, time, factor, zoomAnchor()))}
          onFit={() => rollView.setTime(null)}
          follow={rollView.follow}
          followEnabled={duration > 0}
          onFollow={() => rollView.setFollow(!rollView.follow)}
          markerHost={setMarkerHost}
          tracks={
            props.trackOverview && props.onTracksExpanded && duration > 0
              ? { expanded: tracksExpanded, controls: props.trackOverview.id, onToggle: () => props.onTracksExpanded!(!tracksExpanded) }
              : null
          }
          canUndo={editing.enabled && editing.canUndo}
          canRedo={editing.enabled && editing.canRedo}
          onUndo={props.onUndo}
          onRedo={props.onRedo}
          analysisBusy={view.kind === 'busy'}
          offerAnalyse={!analysis || optionsOpen}
          analyseLabel={view.kind === 'error' ? 'Analyse again' : 'Analyse vocal'}
          analyseEnabled={view.kind !== 'busy' && (view.kind !== 'empty' || view.reason === 'not-run') && Boolean(props.onAnalyse)}
          onAnalyse={props.onAnalyse}
          onCancel={props.onCancel}
        />
      </div>
      <p className="sr-only" role="status" aria-live="polite" data-roll-status>
        {status}
      </p>
      <RollNotePanel
        compact={props.compact ?? false}
        host={props.notePanel ?? null}
        notes={analysis ? notes : null}
        analysisId={analysis?.analysisId ?? null}
        numbers={numbers}
        overrides={overrides}
        selectedIds={selectedIds}
        primaryId={primaryId}
        gains={props.noteGain ?? NO_GAINS}
        levels={props.noteLevels}
        levelsError={props.noteLevelsError}
        editing={editing.enabled}
        popupOpen={popup !== null}
        onSelect={selectOne}
        onSelectionEdit={editOnSelection}
        onOverride={props.onOverride}
        onClearOverride={props.onClearOverride}
      />
      {optionsOpen ? (
        <div className="piano-roll-options">
          {analysis && props.onPreviewOnDrag ? (
            <label className="checkbox">
              <input type="checkbox" checked={props.previewOnDrag ?? false} onChange={(event) => props.onPreviewOnDrag!(event.currentTarget.checked)} />
              Preview on drag
            </label>
          ) : null}
          <PlotLegend musicalKey={props.musicalKey ?? null} />
          <p className="hint">{HINT}</p>
        </div>
      ) : null}
      <div className="piano-roll-switches">
        <OverlaySwitches
          showOriginal={rollView.original}
          showCorrected={rollView.corrected}
          renderPitch={shownRender}
          guideCount={guides.guides.length}
          onShowOriginal={rollView.setOriginal}
          onShowCorrected={rollView.setCorrected}
        />
        <RulerModeControls
          rollView={rollView}
          bpm={bpm}
          hasBeatGrid={Boolean(props.beatGrid)}
          origin={origin}
          position={position}
          currentPosition={props.currentPosition}
        />
      </div>
      {optionsOpen && duration > 0 ? <TimelineNavigation rollView={rollView} duration={duration} position={livePosition} /> : null}
      {duration > 0 ? (
        <MarkerBar
          markers={props.markers ?? []}
          duration={duration}
          start={0}
          span={duration}
          enabled={editing.enabled && Boolean(props.onMarkers)}
          currentPosition={livePosition}
          preview={markerPreview}
          onPreview={setMarkerPreview}
          onChange={(markers) => props.onMarkers?.(markers)}
          onSeek={(seconds) => {
            props.onSeek?.(seconds);
            rollView.setTime(clampTimeWindow(duration, seconds - time.span / 2, time.span));
          }}
          toolbarHost={markerHost}
          waveform={
            props.trackOverview ? (
              <TrackOverviewDisclosure
                {...props.trackOverview}
                expanded={tracksExpanded}
                vocalPeaks={props.vocalWaveform ?? NO_PEAKS}
                duration={duration}
                start={time.start}
                span={time.span}
                position={position}
                playing={playing}
                currentPosition={props.currentPosition}
                loop={loop}
                enabled={Boolean(props.onSeek)}
                onSeek={stripSeek}
                onPan={rollView.pan}
              />
            ) : (
              <VocalWaveformStrip
                peaks={props.vocalWaveform ?? NO_PEAKS}
                duration={duration}
                position={position}
                window={time}
                loop={loop}
                enabled={Boolean(props.onSeek)}
                onSeek={stripSeek}
                onPan={rollView.pan}
                livePosition={playing ? props.currentPosition : null}
              />
            )
          }
        />
      ) : null}
      <div className="piano-workspace">
        {analysis ? (
          <PitchHeightColumn bounds={bounds} pitch={pitch} stored={rollView.storedPitch} time={time} notes={notes} onPitch={rollView.setPitch} />
        ) : null}
        <div className="piano-timeline" ref={timeline} role="group" aria-label={timelineText} data-chords={showChords || undefined}>
          <div className="piano-ruler-corner" />
          <div
            className="piano-ruler"
            tabIndex={0}
            data-seekable={seekable || undefined}
            onContextMenu={onContextMenu}
            onKeyDown={onKeyDown}
            {...gestures.handlers}
          >
            {/* Ticks stand in song time under one transform, so a pan moves only the ticks it brings in;
                they share one grid cell, placed by margins, as a positioned tick would be a painting layer of its own. */}
            <div className="piano-ruler-ticks" style={{ transform: `translateX(${percent(-time.start / time.span)})` }}>
              {ticks.map((tick) => (
                <span
                  key={tick.seconds}
                  className="piano-ruler-tick"
                  data-major={tick.major || undefined}
                  data-subdivision={tick.subdivision || undefined}
                  title={tick.title}
                  style={{ marginLeft: percent(tick.seconds / time.span) }}
                >
                  {tick.label}
                </span>
              ))}
            </div>
            {duration > 0 ? (
              <MarkerLane
                markers={props.markers ?? []}
                start={time.start}
                span={time.span}
                duration={duration}
                enabled={editing.enabled && Boolean(props.onMarkers)}
                preview={markerPreview}
                onPreview={setMarkerPreview}
                onChange={(markers) => props.onMarkers?.(markers)}
                onSeek={(seconds) => props.onSeek?.(seconds)}
              />
            ) : null}
          </div>
          {showChords ? (
            <ChordLane
              {...props.chordLane!}
              start={time.start}
              span={time.span}
              beat={props.beatGrid ? { seconds: 60 / bpm, origin: props.beatGrid.phaseSeconds } : undefined}
              gridLines={props.beatGrid ? (kind, from, to) => chordGridLines(from, to, bpm, origin, meterSpec, kind) : undefined}
            />
          ) : null}
          <KeyColumn pitch={pitch} musicalKey={props.musicalKey ?? null} />
          <div
            className="piano-plot"
            ref={plot}
            tabIndex={0}
            aria-label="Notes"
            data-seekable={seekable || undefined}
            data-duration={duration}
            onContextMenu={onContextMenu}
            onKeyDown={onKeyDown}
            {...gestures.handlers}
          >
            <PitchLanes
              time={time}
              pitch={pitch}
              notes={displayed}
              analysisFrames={analysis?.frames ?? NO_FRAMES}
              measuredFrames={measured}
              guides={guides.guides}
              hasRenderPitch={shownRender !== null}
              musicalKey={props.musicalKey ?? null}
              showOriginal={rollView.original}
              showCorrected={rollView.corrected}
              selected={shownSelection}
              editable={editing.enabled && seekable}
              loop={loop}
              ticks={ticks}
              bands={bands}
              plotWidth={rollView.plotWidth}
            />
            <PlotOverlays
              time={time}
              pitch={pitch}
              notes={displayed}
              selected={shownSelection}
              editable={editing.enabled && seekable}
              loop={loop}
              musicalKey={props.musicalKey ?? null}
              attacks={props.noteAttacks ?? []}
              gains={props.noteGain ?? []}
              plotWidth={rollView.plotWidth}
            >
              <MarkerLines markers={props.markers ?? []} preview={markerPreview} start={time.start} span={time.span} />
              <RollPlayhead
                position={position}
                playing={playing}
                currentPosition={props.currentPosition}
                time={time}
                duration={duration}
                follow={rollView.follow}
                onFollowWindow={rollView.setTime}
              />
            </PlotOverlays>
            <PlotStatus view={view} />
          </div>
        </div>
        {/* In the timeline's column, so its knobs stand under their notes on the plot's time axis. */}
        {analysis && editOnSelection ? (
          <NoteVolumeLane
            notes={effective}
            gains={props.noteGain ?? NO_GAINS}
            levels={props.noteLevels}
            levelsError={props.noteLevelsError}
            start={time.start}
            span={time.span}
            enabled={editing.enabled}
            selectedIds={selectedIds}
            onSelect={selectMany}
            onPreview={volumePreview}
            onCommit={volumeCommit}
          />
        ) : null}
      </div>
      {optionsOpen && analysis && analysis.warnings.length > 0 ? <p className="hint">{analysis.warnings.join(' ')}</p> : null}
    </section>
  );
}

// The host renders for reasons of its own (the mix meters, the clock); the roll redraws only
// when what it is given changes.
export const PianoRoll = memo(PianoRollEditor);
