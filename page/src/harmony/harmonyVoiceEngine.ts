// Turns the session's harmony voices into playable audio: one core request at a time
// (imported files first), chord moves, conversions through the job queue, gating and the
// audio cache. While a voice is redone, the audio it last published keeps playing.
import type { HarmonyStats, RvcModel, RvcProgress } from '../domain/audio';
import type { HarmonyVoice } from './harmonyVoice';
import type { SongMarker } from '../domain/session';
import type { WaveformPeak } from '../roll/audioBuffers';
import { HarmonyAudioCache, sameWhereHeard } from './harmonyAudioCache';
import { chordMoveKey, nativeVoiceKey, scopeText, type HarmonyInputs, type LeadScope } from './harmonyKeys';
import { fetchImported, moveOntoChords, renderGenerated, type MoveResult, type RawResult } from './harmonyRenders';
import { importedSingingSpans, singingSpans } from './harmonySpans';
import { buildRegionHints, type PlacedNote } from './regionHints';
import { RvcJobQueue, type RvcJob } from './rvcJobQueue';
import { rvcRunner, type DecodeAt } from './rvcRun';
import { audioBufferOf, prepareAudio, type MakeBuffer, type PreparedAudio } from './voiceBuffers';

export const NEEDS_ORIGINAL_SETUP = 'This voice needs its original RVC setup. Connect it, or select the connected voice again.';
/** A conversion job survives a re-render that changes nothing this near the sung spans. */
const JOB_MARGIN_SECONDS = 6;

export type VoiceStatus = 'waiting' | 'rendering' | 'ready' | 'error';
export type RvcStatus = 'rendering' | 'ready' | 'error';

export interface HarmonyVoiceState {
  id: string;
  status: VoiceStatus;
  error?: string;
  samples: Float32Array | null;
  buffer: AudioBuffer | null;
  peak: number;
  peaks: WaveformPeak[];
  updating: boolean;
  nativeProcessing?: HarmonyStats;
  lengthDifference?: number;
  rvcStatus?: RvcStatus;
  rvcError?: string;
  rvcProgress?: RvcProgress;
  chordError?: string;
}

export interface EngineArgs {
  inputs: HarmonyInputs | null;
  voices: readonly HarmonyVoice[];
  /** The lead's notes where the kept render places them. */
  leadNotes: readonly PlacedNote[];
  markers: readonly SongMarker[];
  scope: LeadScope | null;
  model: RvcModel | null;
}

export interface EngineServices {
  decode: DecodeAt;
  makeBuffer?: MakeBuffer;
}

const isError = (result: RawResult | MoveResult): result is { error: string } => 'error' in result;

function emptyState(id: string, status: VoiceStatus): HarmonyVoiceState {
  return { id, status, samples: null, buffer: null, peak: 0, peaks: [], updating: false };
}

export class HarmonyVoiceEngine {
  private readonly raw = new Map<string, RawResult>();
  private readonly moves = new Map<string, MoveResult>();
  private busy: string | null = null;
  private readonly jobs = new Map<string, RvcJob>();
  private readonly progress = new Map<string, RvcProgress>();
  private readonly published = new Map<string, { scope: string; state: HarmonyVoiceState }>();
  private readonly cache: HarmonyAudioCache;
  /** Playable copies of audio the engine holds, filled before it is published, for the cache to take. */
  private readonly prepared = new WeakMap<Float32Array, PreparedAudio[]>();
  private readonly queue: RvcJobQueue;
  private args: EngineArgs | null = null;
  private disposed = false;

  constructor(
    private readonly services: EngineServices,
    private readonly changed: () => void,
  ) {
    this.cache = new HarmonyAudioCache(services.makeBuffer);
    const convert = rvcRunner(services.decode, (job, record) => {
      if (this.disposed || !this.jobWanted(job.key)) return;
      this.progress.set(job.key, record);
      this.changed();
    });
    this.queue = new RvcJobQueue(async (job, signal) => (await this.playable({ samples: await convert(job, signal) }, job.sampleRate, 1)).samples, changed);
  }

  /** Takes the frame's current inputs: drops what no voice needs, then starts the next work. */
  schedule(args: EngineArgs): void {
    if (this.disposed) return;
    this.args = args;
    const { inputs, voices, scope } = args;
    const scopeKey = scopeText(scope, inputs);
    const natives = new Set(voices.map((voice) => nativeVoiceKey(voice, inputs, scope)));
    const moveKeys = new Set(voices.map((voice) => chordMoveKey(voice, inputs, scope)));
    for (const key of [...this.raw.keys()]) if (!natives.has(key)) this.raw.delete(key);
    for (const key of [...this.moves.keys()]) if (!moveKeys.has(key)) this.moves.delete(key);
    const ids = new Set(voices.map((voice) => voice.id));
    this.cache.retain(ids);
    for (const [id, entry] of [...this.published]) if (!ids.has(id) || entry.scope !== scopeKey) this.published.delete(id);
    this.reconcileJobs(args, scopeKey);
    if (this.busy === null) this.startNext(args);
  }

  dispose(): void {
    this.disposed = true;
    this.queue.dispose();
  }

  private jobWanted(key: string): boolean {
    return [...this.jobs.values()].some((job) => job.key === key);
  }

  private reconcileJobs({ inputs, voices, scope, model, markers, leadNotes }: EngineArgs, scopeKey: string): void {
    const next = new Map<string, RvcJob>();
    for (const voice of voices) {
      if (voice.source || !voice.rvc || !model || voice.rvc.modelKey !== model.modelKey) continue;
      const jobScope = [scopeKey, voice.id, voice.rvc.modelKey].join('|');
      const previous = this.jobs.get(voice.id);
      const keepPrevious = previous?.scope === jobScope ? previous : undefined;
      const native = nativeVoiceKey(voice, inputs, scope);
      const raw = native ? this.raw.get(native) : undefined;
      if (!native || !raw || !inputs) {
        if (keepPrevious) next.set(voice.id, keepPrevious);
        continue;
      }
      if (isError(raw)) continue;
      const rate = inputs.sampleRate;
      const spans = singingSpans(markers, voice.offSections, raw.samples.length / rate);
      if (keepPrevious && sameWhereHeard(keepPrevious.samples, raw.samples, rate, spans, JOB_MARGIN_SECONDS)) {
        next.set(voice.id, keepPrevious);
        continue;
      }
      const layout = ('nativeProcessing' in raw ? raw.nativeProcessing?.sourceKey : undefined) || scope?.assetId || inputs.analysisId;
      next.set(voice.id, {
        scope: jobScope,
        key: [native, voice.id, voice.rvc.modelKey].join('|'),
        samples: raw.samples,
        sampleRate: rate,
        modelKey: voice.rvc.modelKey,
        hints: buildRegionHints(`${layout}|${voice.id}`, raw.samples.length / rate, markers, inputs.chords, leadNotes, inputs.settings.quantization),
      });
    }
    const same = next.size === this.jobs.size && [...next].every(([id, job]) => this.jobs.get(id) === job);
    if (same) return;
    this.jobs.clear();
    for (const [id, job] of next) this.jobs.set(id, job);
    const wanted = new Set([...next.values()].map((job) => job.key));
    for (const key of [...this.progress.keys()]) if (!wanted.has(key)) this.progress.delete(key);
    this.queue.reconcile(new Map([...next.values()].map((job) => [job.key, job])));
  }

  private startNext({ inputs, voices, scope }: EngineArgs): void {
    const needing = voices.filter((voice) => {
      const native = nativeVoiceKey(voice, inputs, scope);
      return native !== null && !this.raw.has(native);
    });
    const voice = needing.find((candidate) => candidate.source) ?? needing[0];
    if (voice) {
      const native = nativeVoiceKey(voice, inputs, scope)!;
      const decode = this.services.decode;
      // A voice moved onto the chords plays its moved audio instead.
      const copies = voices.filter((other) => nativeVoiceKey(other, inputs, scope) === native && chordMoveKey(other, inputs, scope) === null).length;
      const [work, rate] = voice.source ? [fetchImported(voice.source.fileId, scope!, decode), scope!.sampleRate] : [renderGenerated(voice, inputs!, decode), inputs!.sampleRate];
      this.run(native, work.then((result) => this.playable(result, rate, copies)), (result) => this.raw.set(native, result));
      return;
    }
    if (!inputs || !scope) return;
    for (const candidate of voices) {
      const moveKey = chordMoveKey(candidate, inputs, scope);
      const native = nativeVoiceKey(candidate, inputs, scope);
      const raw = native ? this.raw.get(native) : undefined;
      if (!moveKey || !native || !raw || isError(raw) || this.moves.has(moveKey)) continue;
      const copies = voices.filter((other) => chordMoveKey(other, inputs, scope) === moveKey).length;
      const work = moveOntoChords(native, raw.samples, inputs, scope, this.services.decode).then((result) => this.playable(result, scope.sampleRate, copies));
      this.run(moveKey, work, (result) => this.moves.set(moveKey, result));
      return;
    }
  }

  /**
   * Fills a playable copy of the audio for each of `copies` voices, a slice at a time. A buffer
   * that cannot be made here is left to the cache, which makes its own when it gates.
   */
  private async playable<T extends { samples: Float32Array } | { error: string }>(result: T, sampleRate: number, copies: number): Promise<T> {
    if ('error' in result || copies === 0) return result;
    try {
      this.prepared.set(result.samples, await prepareAudio(result.samples, sampleRate, this.services.makeBuffer ?? audioBufferOf, copies));
    } catch {
      // Gating reports the same failure where the voice is shown.
    }
    return result;
  }

  private run<T>(key: string, work: Promise<T>, store: (result: T) => void): void {
    this.busy = key;
    this.changed();
    void work.then((result) => {
      if (this.disposed) return;
      // A key no voice wants any more is stored anyway and dropped by the next schedule.
      store(result);
      this.busy = null;
      this.changed();
      if (this.args) this.schedule(this.args);
    });
  }

  /** One state per voice, in the order of the voices. */
  states({ inputs, voices, scope, model, markers }: EngineArgs): HarmonyVoiceState[] {
    const scopeKey = scopeText(scope, inputs);
    return voices.map((voice) => {
      const native = nativeVoiceKey(voice, inputs, scope);
      const raw = native ? this.raw.get(native) : undefined;
      const rate = voice.source ? scope?.sampleRate : inputs?.sampleRate;
      const published = this.published.get(voice.id);
      const shown = published?.scope === scopeKey ? published.state : undefined;
      if (!native || !raw || !rate) {
        if (native && shown) return { ...shown, status: 'rendering', updating: true, rvcStatus: voice.rvc ? 'rendering' : undefined, rvcProgress: undefined, rvcError: undefined };
        return emptyState(voice.id, native !== null && this.busy === native ? 'rendering' : 'waiting');
      }
      if (isError(raw)) return { ...emptyState(voice.id, 'error'), error: raw.error };

      const moveKey = chordMoveKey(voice, inputs, scope);
      const move = moveKey ? this.moves.get(moveKey) : undefined;
      const moving = moveKey !== null && move === undefined;

      let rvcStatus: RvcStatus | undefined;
      let rvcError: string | undefined;
      let converted: Float32Array | undefined;
      const jobKey = voice.rvc ? (this.jobs.get(voice.id)?.key ?? `${native}|${voice.rvc.modelKey}`) : undefined;
      if (voice.rvc && !voice.source && jobKey) {
        const result = this.queue.results.get(jobKey);
        const matches = model?.modelKey === voice.rvc.modelKey;
        if (!matches) [rvcStatus, rvcError] = ['error', NEEDS_ORIGINAL_SETUP];
        else if (result && 'error' in result) [rvcStatus, rvcError] = ['error', result.error];
        else if (result) [rvcStatus, converted] = ['ready', result.value];
        else rvcStatus = 'rendering';
      }
      const rvcProgress = jobKey ? this.progress.get(jobKey) : undefined;
      const nativeProcessing = 'nativeProcessing' in raw ? raw.nativeProcessing : undefined;
      if ((rvcStatus === 'rendering' || moving) && shown) {
        return { ...shown, status: 'rendering', updating: true, nativeProcessing, rvcStatus, rvcProgress, rvcError: undefined };
      }

      const audio = converted ?? (move && !isError(move) ? move.samples : raw.samples);
      const spans =
        'phrases' in raw
          ? importedSingingSpans(raw.phrases, markers, voice.offSections, raw.samples.length / rate)
          : singingSpans(markers, voice.offSections, audio.length / rate);
      const { samples, buffer, peak, peaks } = this.cache.get(voice.id, scopeKey, audio, rate, spans, this.prepared.get(audio));
      const state: HarmonyVoiceState = {
        id: voice.id,
        status: moving ? 'rendering' : 'ready',
        samples,
        buffer,
        peak,
        peaks,
        updating: false,
        nativeProcessing,
        lengthDifference: 'lengthDifference' in raw ? raw.lengthDifference : undefined,
        rvcStatus,
        rvcError,
        rvcProgress,
        chordError: move && isError(move) ? move.error : undefined,
      };
      this.published.set(voice.id, { scope: scopeKey, state });
      return state;
    });
  }
}
