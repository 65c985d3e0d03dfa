// The phone editor's flows: import, open, Apply, note auditions, playback, Save and Export.
// One operation runs at a time; a second one asked for meanwhile is ignored, not queued.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import type { NoteOverride, NoteTiming } from '../src/domain/audio';
import { initialSessionState, sessionReducer, type SessionState, type VocalSettings } from '../src/domain/session';
import { resetPitch, resetTiming, type DragCommit, type TimeRange } from '../src/roll/noteOperations';
import { downloadBlob } from './download';
import type { EngineRequest } from './engineClient';
import { loadVocal, previewNote, renderVocal } from './engineCalls';
import { initialPhoneFlags, phoneFlagsReducer } from './phoneFlags';
import { playFrom } from './playbackPosition';
import { carryEdits } from './reopen';
import { downloadName, MAX_FILE_BYTES, readPhoneSession, writePhoneSession } from './sessionFile';
import { usePhonePlayer } from './usePhonePlayer';
import { adoptEngineSettings, sameForEngine } from './wireSettings';
import { browserWorkingCopyServices, FILE_TOO_LARGE, makeWorkingCopy } from './workingCopy';

export const SESSION_OPENED = 'Session opened · Apply to hear saved edits.';
const NOTE_PLAYING = 'Playing edited note · Apply updates the full vocal.';
const NOTE_PREVIEWED = 'Note previewed · Apply updates the full vocal.';

const phoneStart: SessionState = {
  ...initialSessionState,
  capabilities: { import: true, analysis: true, tuning: true, playback: true, export: true },
};

interface Media {
  original: AudioBuffer | null;
  corrected: AudioBuffer | null;
  workingWav: Uint8Array | null;
  renderWav: ArrayBuffer | null;
}

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** Keeps the other entries in order and appends the new one. */
function replaceEntry<T extends { noteId: string }>(list: readonly T[] | undefined, entry: T): T[] {
  return [...(list ?? []).filter((other) => other.noteId !== entry.noteId), entry];
}

function withoutEntry<T extends { noteId: string }>(list: readonly T[] | undefined, noteId: string): T[] {
  return (list ?? []).filter((other) => other.noteId !== noteId);
}

export function usePhoneSession(request: EngineRequest) {
  const [state, dispatch] = useReducer(sessionReducer, phoneStart);
  const [flags, flag] = useReducer(phoneFlagsReducer, initialPhoneFlags);
  const player = usePhonePlayer();
  const busyRef = useRef(false);
  const media = useRef<Media>({ original: null, corrected: null, workingWav: null, renderWav: null });
  // The settings as last edited, ahead of the next render: an audition compares against it.
  const settingsRef = useRef(state.settings);
  const stateRef = useRef(state);
  stateRef.current = state;
  settingsRef.current = state.settings;

  const begin = useCallback(
    (status: string) => {
      if (busyRef.current) return false;
      busyRef.current = true;
      flag({ type: 'begin', status });
      player.stop(true);
      player.audioContext().resume().catch(() => undefined);
      return true;
    },
    [player],
  );

  const run = useCallback(
    async (status: string, work: () => Promise<void>) => {
      if (!begin(status)) return;
      try {
        await work();
      } catch (failure) {
        flag({ type: 'error', error: messageOf(failure) });
      } finally {
        busyRef.current = false;
        flag({ type: 'end' });
      }
    },
    [begin],
  );

  const edit = useCallback(
    (settings: VocalSettings) => {
      player.stop(true);
      settingsRef.current = settings;
      dispatch({ type: 'edit', settings });
      flag({ type: 'unsaved' });
      flag({ type: 'error', error: null });
    },
    [player],
  );

  const decode = useCallback((bytes: ArrayBuffer | Uint8Array) => {
    const copy = bytes instanceof Uint8Array ? bytes.slice().buffer : bytes.slice(0);
    return player.audioContext().decodeAudioData(copy);
  }, [player]);

  const loadWorkingCopy = useCallback(
    async (wav: Uint8Array, fileName: string) => {
      const reply = await loadVocal(request, wav);
      const original = await decode(wav);
      media.current = { original, corrected: null, workingWav: wav, renderWav: null };
      dispatch({ type: 'import/succeeded', audio: { ...reply.audio, fileName } });
      dispatch({ type: 'analyse/succeeded', analysis: reply.analysis });
      player.setPosition(0);
      return reply.analysis;
    },
    [decode, player, request],
  );

  const importVocal = useCallback(
    (file: File) =>
      run('Reading and analysing vocal…', async () => {
        const wav = await makeWorkingCopy(file, browserWorkingCopyServices(player.audioContext()));
        const analysis = await loadWorkingCopy(wav, file.name);
        flag({ type: 'loaded', name: file.name, saved: false, status: `${analysis.notes.length} notes · audio stays on this device` });
      }),
    [loadWorkingCopy, player, run],
  );

  const openSession = useCallback(
    (file: File) =>
      run('Opening session…', async () => {
        if (file.size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE);
        const reading = readPhoneSession(new Uint8Array(await file.arrayBuffer()));
        if (!reading.ok) throw new Error(reading.error);
        const stored = reading.session;
        const analysis = await loadWorkingCopy(stored.wav, stored.name);
        const carried = carryEdits(stored, analysis);
        if (!carried.ok) {
          // The vocal is this session's now, without its edits.
          flag({ type: 'loaded', name: stored.name, saved: false });
          throw new Error(carried.error);
        }
        settingsRef.current = carried.settings;
        dispatch({ type: 'edit', settings: carried.settings });
        flag({ type: 'loaded', name: stored.name, saved: true, status: SESSION_OPENED });
      }),
    [loadWorkingCopy, run],
  );

  const apply = useCallback(
    () =>
      run('Applying pitch and timing…', async () => {
        const sent = settingsRef.current;
        dispatch({ type: 'render/started' });
        try {
          const reply = await renderVocal(request, sent);
          const corrected = await decode(reply.audio);
          media.current = { ...media.current, corrected, renderWav: reply.audio };
          if (!sameForEngine(sent, reply.settings)) {
            settingsRef.current = adoptEngineSettings(sent, reply.settings);
            dispatch({ type: 'edit', settings: settingsRef.current });
          }
          dispatch({ type: 'render/succeeded', render: reply.render });
          flag({ type: 'status', status: 'Correction ready · compare Original and Corrected.' });
          flag({ type: 'unsaved' });
        } catch (failure) {
          dispatch({ type: 'render/failed', error: { code: 'invalid_input', operation: 'tune_audio', message: messageOf(failure) } });
          throw failure;
        }
      }),
    [decode, request, run],
  );

  const audition = useCallback(
    (noteId: string, settings: VocalSettings) =>
      run('Preparing edited note…', async () => {
        const reply = await previewNote(request, noteId, settings);
        // An edit made while the preview was prepared makes it stale: it is dropped unheard.
        if (!sameForEngine(settingsRef.current, settings)) return;
        if (!sameForEngine(settings, reply.settings)) edit(adoptEngineSettings(settingsRef.current, reply.settings));
        const buffer = await decode(reply.audio);
        const duration = stateRef.current.source.kind === 'ready' ? stateRef.current.source.audio.durationSeconds : Infinity;
        player.play({
          buffer,
          bufferStart: reply.start,
          from: reply.start,
          loop: null,
          preview: true,
          duration,
          onEnded: () => flag({ type: 'status', status: NOTE_PREVIEWED }),
        });
        flag({ type: 'status', status: NOTE_PLAYING });
      }),
    [decode, edit, player, request, run],
  );

  const previewOnDrag = flags.previewOnDrag;
  const dragCommit = useCallback(
    (commit: DragCommit) => {
      const current = settingsRef.current;
      // The engine keeps every note's length: a length drag moves the note's start only.
      const next: VocalSettings =
        commit.kind === 'pitch'
          ? { ...current, noteOverrides: replaceEntry<NoteOverride>(current.noteOverrides, commit.override) }
          : { ...current, noteTiming: replaceEntry<NoteTiming>(current.noteTiming, { noteId: commit.noteId, offsetSeconds: commit.offsetSeconds }) };
      edit(next);
      const noteId = commit.kind === 'pitch' ? commit.override.noteId : commit.noteId;
      if (previewOnDrag && !busyRef.current) void audition(noteId, next);
    },
    [audition, edit, previewOnDrag],
  );

  const rollCalls = {
    onSeek: (seconds: number) => {
      player.stop(false);
      player.setPosition(seconds);
    },
    onPreviewOnDrag: (on: boolean) => {
      player.stop(false);
      flag({ type: 'previewOnDrag', on });
    },
    onDragStart: () => player.stop(false),
    onDragCommit: dragCommit,
    onLoopRange: (range: TimeRange | null) => {
      player.stop(false);
      dispatch({ type: 'review/loop', loop: range });
      flag({ type: 'loop', on: true });
    },
    onTiming: (noteId: string, offsetSeconds: number) => {
      const current = settingsRef.current;
      edit({
        ...current,
        noteTiming:
          offsetSeconds === 0
            ? withoutEntry(current.noteTiming, noteId)
            : replaceEntry<NoteTiming>(current.noteTiming, { noteId, offsetSeconds }),
      });
    },
    onOverride: (override: NoteOverride) =>
      edit({ ...settingsRef.current, noteOverrides: replaceEntry<NoteOverride>(settingsRef.current.noteOverrides, override) }),
    onClearOverride: (noteId: string) =>
      edit({ ...settingsRef.current, noteOverrides: withoutEntry(settingsRef.current.noteOverrides, noteId) }),
    onUndo: () => {
      player.stop(false);
      dispatch({ type: 'undo' });
      flag({ type: 'unsaved' });
    },
    onRedo: () => {
      player.stop(false);
      dispatch({ type: 'redo' });
      flag({ type: 'unsaved' });
    },
  };

  const duration = state.source.kind === 'ready' ? state.source.audio.durationSeconds : 0;
  const loop = flags.loopOn ? state.review.loop : null;

  const playPause = () => {
    if (player.playing) {
      player.stop(true);
      return;
    }
    const buffer = state.review.source === 'corrected' ? media.current.corrected : media.current.original;
    if (!buffer) return;
    player.play({
      buffer,
      bufferStart: 0,
      from: playFrom(player.position, buffer.duration, loop),
      loop,
      preview: false,
      duration,
      onEnded: () => undefined,
    });
  };

  const transport = {
    playPause,
    source: (source: 'original' | 'corrected') => {
      player.stop(true);
      dispatch({ type: 'review/source', source });
    },
    toggleLoop: () => {
      player.stop(true);
      flag({ type: 'loop', on: !flags.loopOn });
    },
    seek: (seconds: number) => {
      player.stop(false);
      player.setPosition(seconds);
    },
  };

  const save = () => {
    const analysis = state.analysis.kind === 'ready' ? state.analysis.analysis : null;
    const wav = media.current.workingWav;
    if (!analysis || !wav) return;
    const bytes = writePhoneSession(flags.name, state.settings, analysis, wav);
    downloadBlob(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/octet-stream' }), downloadName(flags.name, '.qimphone'));
    flag({ type: 'saved', status: 'Session download prepared. Keep it in Files to reopen later.' });
  };

  const exportWav = () => {
    const wav = media.current.renderWav;
    if (wav) downloadBlob(new Blob([wav], { type: 'audio/wav' }), downloadName(flags.name, '-corrected.wav'));
  };

  const settingsCalls = {
    edit,
    resetPitch: () => edit(resetPitch(settingsRef.current)),
    resetTiming: () => edit(resetTiming(settingsRef.current)),
  };

  useEffect(() => {
    if (flags.saved) return undefined;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // Older engines show the prompt only when a return value is set.
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [flags.saved]);

  return {
    state,
    flags,
    flag,
    player,
    hasCorrected: media.current.corrected !== null,
    importVocal,
    openSession,
    apply,
    save,
    exportWav,
    rollCalls,
    transport,
    settingsCalls,
  };
}
