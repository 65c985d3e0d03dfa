// Moving the session on screen into a session file and back through the core: save and save
// as, open (all or nothing: nothing on screen changes before the core has taken the file), and
// a new project. The flows read the frame's newest state through one holder refreshed on every
// render, so a menu, a key or the save prompt always saves what is on screen now.
import { useCallback, useRef, type RefObject } from 'react';
import { desktopApi, hasDesktopShell, normalizeError } from '../backend/client';
import { filePickers } from '../backend/filePickers';
import type { AudioMetadata, CorrectedAudio, PitchAnalysis } from '../domain/audio';
import { migrateLegacyPlugin } from '../domain/chainCheck';
import { chainTargets, setChainForTarget } from '../domain/chainTargets';
import { fitHistories, utf8Length } from '../domain/historyBudget';
import type { MixBacking, MixState } from '../domain/mixState';
import { currentAudio, type SessionAction, type SessionState } from '../domain/session';
import { snapshotChainForExport } from '../export/exportChains';
import { restoredVocal, restoreSessionState, SessionRefusal, validateSessionManifest } from '../domain/sessionManifest';
import { leadIds, type SessionUi } from '../domain/sessionUi';
import type { PianoView } from '../roll/viewGeometry';
import { singerRefs, type SingerTrack } from '../vocal/singerTrack';
import type { FrameAction } from './frameState';
import { LastSessionStore } from './lastSession';
import type { SessionWriter } from './sessionFingerprint';
import type { SessionFileAction, SessionFileState } from './sessionFileState';
import { lastComponent } from './statusText';
import type { PlaybackEngine } from './usePlaybackEngine';

export const OPENING = 'Opening session…';
export const OPEN_STEPS = {
  reading: 'Reading session…',
  checking: 'Checking saved edits…',
  loading: 'Loading backing audio…',
  decoding: 'Decoding backing audio…',
  restoring: 'Restoring session…',
} as const;
export const BACKING_INCOMPLETE = 'The backing track in this session is incomplete. Your current session is unchanged.';
export const NOT_OPENED = 'Session was not opened';
export const NOT_REOPENED = 'Last session could not be reopened';
export const LEGACY_PLUGIN_LEFT_OUT = 'Old Nectar settings that name no plugin were left out.';

export const autosaveFailure = (message: string) =>
  `Autosave failed: ${message} Your edits are still open. Use Save As to choose another location.`;
export const reopenFailure = (message: string) =>
  `Could not reopen your last session. ${message} Use Open Session to locate it or choose another file.`;

/** The name a first save proposes: the recording's, without a final ".wav". */
export const proposedSessionName = (recordingName: string) => `${recordingName.replace(/\.wav$/i, '')}.pmsession`;

/**
 * Lets the frame show a progress text before a step that holds the thread. The renderer plans
 * its task in a microtask after the change, so this waits for a task queued behind that one.
 */
async function shown(): Promise<void> {
  await Promise.resolve();
  await new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Decodes a copy of the bytes in a context of its own, closed whatever the outcome. */
export async function decodeInNewContext(bytes: ArrayBuffer): Promise<void> {
  const context = new AudioContext();
  try {
    await context.decodeAudioData(bytes.slice(0));
  } catch (failure) {
    throw new SessionRefusal(failure instanceof Error ? failure.message : String(failure));
  } finally {
    void context.close().catch(() => undefined);
  }
}

export interface SessionFilesInputs {
  lead: SessionState;
  dispatch: (action: SessionAction) => void;
  singers: readonly SingerTrack[];
  /** Puts the opened session's singers in place of the frame's, the lead edited. */
  replaceSingers: (tracks: readonly SingerTrack[]) => void;
  dispatchSinger: (id: string, action: SessionAction) => void;
  mix: MixState;
  setMix: (update: (mix: MixState) => MixState) => void;
  piano: PianoView | null;
  file: SessionFileState;
  frame: (action: FrameAction | SessionFileAction) => void;
  operation: RefObject<boolean>;
  playback: Pick<PlaybackEngine, 'pause' | 'playing' | 'currentPosition' | 'snapshotChain'>;
  writer: SessionWriter;
  onNewProject: () => void;
  decode?: (bytes: ArrayBuffer) => Promise<void>;
  now?: () => number;
}

interface VocalManifest {
  id: string;
  audio: AudioMetadata;
  analysis?: PitchAnalysis | null;
  render?: CorrectedAudio | null;
}

interface OpenedManifest extends Omit<VocalManifest, 'id'> {
  vocals?: VocalManifest[];
}

/** The page's own sentence, or the backend's in the words of the failed command. */
function failureText(failure: unknown, operation: string): string {
  return failure instanceof SessionRefusal ? failure.message : normalizeError(failure, operation).message;
}

function withoutLegacySlot(mix: SessionUi['mix'], backing: MixBacking | undefined): MixState {
  const { vst3, ...kept } = mix;
  const chain = kept.chain ?? (vst3 ? migrateLegacyPlugin(vst3) : undefined);
  const live: MixState = { ...kept };
  if (chain) live.chain = chain;
  if (backing) live.backing = backing;
  return live;
}

/** The page's own records of every vocal, as the manifest will carry them. */
function recordBytes(write: SessionWriter['write'], vocals: readonly SessionState[]): number {
  return vocals.reduce((sum, state) => {
    const analysis = state.analysis.kind === 'ready' ? state.analysis.analysis : null;
    const render = state.render.kind === 'done' ? state.render.render : null;
    return sum + utf8Length(write([currentAudio(state), analysis, render]) ?? '');
  }, 0);
}

/**
 * Drops from the histories on screen the steps a save left out to fit the file, so that the
 * saved session and the one on screen stay the same. Only once the file is written (a refused
 * save keeps every step), and only from a history that is still the one written.
 */
function trimLikeSaved(now: SessionFilesInputs, written: SessionUi, saved: SessionUi): void {
  const { lead } = now;
  if (saved.history !== written.history && lead.history === written.history) {
    now.dispatch({ type: 'session/restored', session: { ...lead, history: saved.history } });
  }
  (written.vocals ?? []).forEach((entry, i) => {
    const history = saved.vocals?.[i]?.history;
    const track = now.singers.find((singer) => singer.id === entry.id);
    if (history && history !== entry.history && track?.session.history === entry.history) {
      now.dispatchSinger(track.id, { type: 'session/restored', session: { ...track.session, history } });
    }
  });
}

export function useSessionFiles(inputs: SessionFilesInputs) {
  const latest = useRef(inputs);
  latest.current = inputs;

  const stageSessionBacking = useCallback(async (backing: MixBacking): Promise<string> => {
    const { backingId } = await desktopApi.stageBacking(backing.bytes);
    latest.current.setMix((mix) =>
      mix.backing?.bytes === backing.bytes ? { ...mix, backing: { ...mix.backing, stagedId: backingId } } : mix,
    );
    return backingId;
  }, []);

  /** Reads back the live plugins' states into the mix; during an autosave's playback, the last ones read. */
  const readPluginStates = useCallback(async (skip: boolean): Promise<MixState> => {
    let mix = latest.current.mix;
    if (skip) return mix;
    for (const target of chainTargets(mix)) {
      const chain = await snapshotChainForExport(target, mix, latest.current.setMix, latest.current.playback);
      if (chain) mix = setChainForTarget(mix, target, chain);
    }
    return mix;
  }, []);

  const saveCurrentSession = useCallback(
    async (saveAs = false, autosave = false): Promise<boolean> => {
      const start = latest.current;
      const audio = currentAudio(start.lead);
      if (audio === null || start.operation.current || (autosave && start.file.path === null)) return false;
      const { frame, operation } = start;
      operation.current = true;
      frame({ type: 'working', on: true });
      frame({ type: 'file/autosaving', on: autosave });
      if (!autosave) {
        frame({ type: 'blocking', on: true });
        frame({ type: 'session-error', text: null });
        start.playback.pause();
      }
      try {
        const path =
          start.file.path !== null && !saveAs
            ? start.file.path
            : await filePickers.saveSession(start.file.path ?? proposedSessionName(audio.fileName));
        if (path === null) return false;
        const mix = await readPluginStates(autosave && latest.current.playback.playing);
        const now = latest.current;
        const { writer } = now;
        const written = writer.ui({
          lead: now.lead,
          piano: now.piano,
          mix,
          singers: now.singers,
          positionSeconds: now.file.pendingSeek ?? now.playback.currentPosition(),
        });
        const ui = fitHistories(written, recordBytes(writer.write, [now.lead, ...now.singers.map((track) => track.session)]), writer.write);
        const lead = leadIds(now.lead);
        const singers = now.singers.map(singerRefs);
        const harmonyFiles = (ui.mix.harmonies ?? []).flatMap((voice) => (voice.source ? [voice.source.fileId] : []));
        const backing = mix.backing;
        const backingId = backing ? (backing.stagedId ?? (await stageSessionBacking(backing))) : null;
        await desktopApi.saveSession({
          path,
          assetId: audio.assetId,
          analysisId: lead[1],
          renderId: lead[2],
          ui,
          backingId,
          harmonyFiles,
          // A singer joins the list only once its recording is in the core.
          vocals: singers.flatMap(({ id, assetId, analysisId, renderId }) => (assetId === null ? [] : [{ id, assetId, analysisId, renderId }])),
        });
        trimLikeSaved(latest.current, written, ui);
        LastSessionStore.write(path);
        frame({ type: 'file/saved', path, baseline: writer.print({ ui, lead, singers }), at: (now.now ?? Date.now)() });
        frame({ type: 'save-status', text: `${autosave ? 'Autosaved' : 'Saved'} · ${lastComponent(path)}` });
        return true;
      } catch (failure) {
        const message = failureText(failure, 'save_session');
        if (autosave) frame({ type: 'file/autosave-failed', text: autosaveFailure(message) });
        else frame({ type: 'session-error', text: message });
        return false;
      } finally {
        operation.current = false;
        frame({ type: 'working', on: false });
        frame({ type: 'blocking', on: false });
        frame({ type: 'file/autosaving', on: false });
      }
    },
    [readPluginStates, stageSessionBacking],
  );

  const openSession = useCallback(async (given?: string, reopening = false): Promise<void> => {
    const start = latest.current;
    if (start.operation.current) return;
    const { frame, operation } = start;
    operation.current = true;
    frame({ type: 'working', on: true });
    frame({ type: 'blocking', on: true });
    frame({ type: 'session-error', text: null });
    start.playback.pause();
    try {
      const path = given ?? (await filePickers.pickSession());
      if (path === null) return;
      frame({ type: 'save-status', text: OPENING });
      frame({ type: 'file/progress', text: OPEN_STEPS.reading });
      const { ticket, manifest } = await desktopApi.prepareSession(path);
      frame({ type: 'file/progress', text: OPEN_STEPS.checking });
      await shown();
      const ui = validateSessionManifest(manifest);
      frame({ type: 'file/progress', text: OPEN_STEPS.loading });
      const bytes = await desktopApi.preparedBacking(ticket);
      const named = typeof ui.mix.backingName === 'string' && ui.mix.backingName !== '';
      if (named !== bytes.byteLength > 0) throw new SessionRefusal(BACKING_INCOMPLETE);
      if (bytes.byteLength > 0) {
        frame({ type: 'file/progress', text: OPEN_STEPS.decoding });
        await (latest.current.decode ?? decodeInNewContext)(bytes);
      }
      frame({ type: 'file/progress', text: OPEN_STEPS.restoring });
      await shown();
      const capabilities = latest.current.lead.capabilities;
      const lead = restoreSessionState(manifest, capabilities);
      const opened = manifest as OpenedManifest;
      const vocals = opened.vocals ?? [];
      const tracks: SingerTrack[] = (ui.vocals ?? []).map((entry, i) => {
        const vocal = vocals[i];
        const review = { ...lead.review, source: vocal.render ? 'corrected' : 'original', playing: false, positionSeconds: 0, loop: null } as const;
        const { settings, history, renderSettings, piano, id, name, levelDb, pan, mute, solo, offsetSeconds } = entry;
        return {
          id,
          name,
          levelDb,
          pan,
          mute,
          solo,
          offsetSeconds,
          piano: piano as PianoView,
          session: restoredVocal(capabilities, vocal, { settings, history, renderSettings }, review),
        };
      });
      await desktopApi.activateSession(ticket);

      // The core holds the file's session now: the page follows it without a pause.
      const now = latest.current;
      now.dispatch({ type: 'session/restored', session: lead });
      now.replaceSingers(tracks);
      const backing = named ? { fileName: ui.mix.backingName as string, bytes, stagedId: ticket } : undefined;
      const mix = withoutLegacySlot(ui.mix, backing);
      now.setMix(() => mix);
      // A legacy state whose plugin cannot be named made no chain: the user hears of it, since
      // the next save leaves it out for good.
      const leftOut = ui.mix.vst3 !== undefined && mix.chain === undefined;
      frame({
        type: 'session/opened',
        view: ui.piano as PianoView,
        saveStatus: leftOut ? LEGACY_PLUGIN_LEFT_OUT : `Opened · ${lastComponent(path)}`,
      });
      LastSessionStore.write(path);
      const singers = vocals.map((vocal) => ({
        id: vocal.id,
        assetId: vocal.audio.assetId,
        analysisId: vocal.analysis?.analysisId ?? null,
        renderId: vocal.render?.renderId ?? null,
      }));
      const ids = [opened.audio.assetId, opened.analysis?.analysisId ?? null, opened.render?.renderId ?? null] as const;
      frame({
        type: 'file/opened',
        path,
        baseline: now.writer.print({ ui, lead: ids, singers }),
        positionSeconds: ui.review.positionSeconds,
      });
    } catch (failure) {
      const message = failureText(failure, 'open_session');
      frame({ type: 'session-error', text: reopening ? reopenFailure(message) : message });
      frame({ type: 'save-status', text: reopening ? NOT_REOPENED : NOT_OPENED });
    } finally {
      operation.current = false;
      frame({ type: 'working', on: false });
      frame({ type: 'blocking', on: false });
      frame({ type: 'file/progress', text: null });
    }
  }, []);

  const startNewProject = useCallback(async (): Promise<void> => {
    LastSessionStore.remove();
    if (hasDesktopShell()) {
      for (const track of latest.current.singers) await desktopApi.removeVocalTrack(track.id).catch(() => undefined);
    }
    latest.current.onNewProject();
  }, []);

  return { saveCurrentSession, openSession, startNewProject, stageSessionBacking };
}
