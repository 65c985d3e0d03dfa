// The page's owner of the live mix: makes the "vocal-mix" worklet node, gives each chain
// target a stage of it and a runner that keeps its plugin stream in step, turns the
// worklet's reports into status texts, and passes the playback engine's levels, clocks,
// gates, effects and lead-mute spans on as messages. Everything here runs on the page's main
// thread; the worklet and the stream workers are reached only by messages.
import { desktopApi } from '../backend/client';
import type { StreamOpened } from '../domain/audio';
import type { SectionContext } from '../domain/chainSpec';
import { harmonyChainTarget, singerChainTarget } from '../domain/chainTargets';
import type { PluginChain } from '../domain/pluginChain';
import { trackAudibility, type MonitoredVoice } from '../mix/audibility';
import { ChainRunner, type ChainReport, type RunnerHost, type StreamBackend, type StreamLink } from './chainRunner';
import { chainNames, FIXED_STAGES, isTrackTarget } from './chainNames';
import { ChainStreamLink, startStreamWorker } from './chainStreamLink';
import type { TimeSpan } from './leadMuteSpans';
import { defaultMixEffects, type MixEffectSettings } from './mixEffectSettings';
import { FIRST_VOICE_STAGE, LAST_STAGE } from './mixVoices';
import { MIX_PROCESSOR, mixWorkletUrl } from './mixWorklet';
import type { NoteGainRegion } from './noteGainEnvelope';
import type { PlaybackClock } from './playbackClock';

export type { ChainReport } from './chainRunner';

/** Inputs: 0 and 2 the lead's two lanes, 1 the instrumental, 3.. the 23 voices. */
export const MIX_INPUTS = 26;
export const DEFAULT_CEILING = 0.98;
const RECOVERY_SHOWN_MS = 6000;
export const TOO_MANY_CHAINS = 'Too many vocal and harmony track chains are running.';

/** One voice of the mix in input order: harmony voices first, then singers. */
export interface EngineVoice {
  id: string;
  pan: number;
  gain: number;
  vocal: boolean;
  stereo: boolean;
}

/** A worklet meter report. */
export interface MixMeters {
  compressionDb: number;
  spaceDb: number;
  limitingDb: number;
  spaceBands: { hz: number; reductionDb: number }[];
}

/** What the engine starts besides the node; tests give stand-ins. */
export interface MixEngineServices {
  backend: StreamBackend;
  startWorker: () => Worker;
  workletUrl: string;
}

const productServices = (): MixEngineServices => ({ backend: desktopApi, startWorker: startStreamWorker, workletUrl: mixWorkletUrl });

export class MixEngine {
  private closedFlag = false;
  private correctedSelected = false;
  private latencySeconds = 0;
  private readonly statuses = new Map<string, string>();
  private readonly clearTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly runners = new Map<string, ChainRunner>();
  private voiceList: readonly EngineVoice[] = [];
  private readonly host: RunnerHost;

  /** Loads the worklet module into the context and starts the engine on a new node. */
  static async start(
    context: BaseAudioContext,
    onMeters: (meters: MixMeters) => void,
    onProcessorError: () => void,
    onStatus: (text: string | null) => void,
    onDelay: (seconds: number) => void,
    onReport: (target: string, report: ChainReport | null) => void,
    services: Partial<MixEngineServices> = {},
  ): Promise<MixEngine> {
    const use = { ...productServices(), ...services };
    await context.audioWorklet.addModule(use.workletUrl);
    const node = new AudioWorkletNode(context, MIX_PROCESSOR, {
      numberOfInputs: MIX_INPUTS,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      channelCount: 2,
      channelCountMode: 'explicit',
    });
    return new MixEngine(context, node, { onMeters, onProcessorError, onStatus, onDelay, onReport }, use);
  }

  private constructor(
    private readonly context: BaseAudioContext,
    readonly node: AudioWorkletNode,
    private readonly on: {
      onMeters: (meters: MixMeters) => void;
      onProcessorError: () => void;
      onStatus: (text: string | null) => void;
      onDelay: (seconds: number) => void;
      onReport: (target: string, report: ChainReport | null) => void;
    },
    services: MixEngineServices,
  ) {
    node.onprocessorerror = () => on.onProcessorError();
    node.connect(context.destination);
    node.port.onmessage = (event: MessageEvent) => this.received(event.data);
    const engine = this;
    this.host = {
      get closed() {
        return engine.closedFlag;
      },
      get sampleRate() {
        return engine.context.sampleRate;
      },
      get correctedSelected() {
        return engine.correctedSelected;
      },
      backend: services.backend,
      post: (message) => this.post(message),
      link: (info: StreamOpened, stage: number, [chainName, subject]: [string, string], onError: (text: string) => void): StreamLink =>
        new ChainStreamLink(this.node, info, onError, stage, chainName, subject, {
          startWorker: services.startWorker,
          closeStream: (id) => services.backend.closeVst3Stream(id),
        }),
      setStatus: (target, text) => this.setStatus(target, text),
      report: (target, report) => this.on.onReport(target, report),
    };
    for (const [target, stage] of Object.entries(FIXED_STAGES)) this.runners.set(target, new ChainRunner(target, stage, this.host));
  }

  /** The total delay of the mix in seconds, from the worklet's last report. */
  get latency(): number {
    return this.latencySeconds;
  }

  syncChain(target: string, chain: PluginChain | undefined, active: boolean, context?: SectionContext, name?: string): Promise<void> {
    let runner: ChainRunner;
    try {
      runner = this.runnerFor(target);
    } catch (failure) {
      return Promise.reject(failure);
    }
    return runner.sync(chain, active, context, name);
  }

  /** Drops the track chains whose harmony voice or singer left the session. */
  retainChains(targets: readonly string[]): void {
    const keep = new Set(targets);
    let dropped = false;
    for (const [target, runner] of this.runners) {
      if (!isTrackTarget(target) || keep.has(target)) continue;
      runner.close();
      this.runners.delete(target);
      dropped = true;
    }
    if (dropped) this.sendVoices();
  }

  voices(list: readonly EngineVoice[]): void {
    this.voiceList = list;
    this.sendVoices();
  }

  reloadChain(target: string): Promise<void> {
    let runner: ChainRunner;
    try {
      runner = this.runnerFor(target);
    } catch (failure) {
      return Promise.reject(failure);
    }
    return runner.reload();
  }

  editSlot(target: string, slotId: string): Promise<string> {
    const runner = this.runners.get(target);
    if (!runner) return Promise.reject(new Error(`${chainNames(target)[0]} is still loading.`));
    return runner.editSlot(slotId);
  }

  async snapshotChain(target: string): Promise<Record<string, string> | null> {
    return (await this.runners.get(target)?.snapshot()) ?? null;
  }

  source(correctedSelected: boolean): void {
    this.correctedSelected = correctedSelected;
    this.runners.get('vocal')?.postActive();
    this.post({ type: 'vst-transport', running: true });
  }

  flush(): void {
    this.post({ type: 'vst-transport', running: false });
  }

  update(settings: MixEffectSettings = defaultMixEffects, ceiling = DEFAULT_CEILING): void {
    this.post({ settings, ceiling });
  }

  monitor(mix: Parameters<typeof trackAudibility>[0], hasInstrumental: boolean, voices: readonly MonitoredVoice[] = []): void {
    const heard = trackAudibility(mix, hasInstrumental, voices);
    this.post({ audibleTracks: [heard.vocalBus, heard.backing], leadAudible: heard.lead });
  }

  noteGains(regions: readonly NoteGainRegion[], lane = 0): void {
    this.post({ noteGains: regions, lane });
  }

  noteClock(clock: PlaybackClock, lane = 0): void {
    this.post({ noteClock: clock, lane });
  }

  transport(clock: PlaybackClock, sections = true): void {
    this.post({ type: 'vst-clock', clock, sections });
  }

  leadMute(spans: readonly TimeSpan[]): void {
    this.post({ type: 'lead-mute', spans: spans.flatMap((s) => [s.start, s.end]) });
  }

  close(): void {
    if (this.closedFlag) return;
    this.closedFlag = true;
    for (const timer of this.clearTimers.values()) clearTimeout(timer);
    this.clearTimers.clear();
    for (const runner of this.runners.values()) runner.close();
    this.node.port.onmessage = null;
    this.node.port.close();
    this.node.disconnect();
  }

  private post(message: Record<string, unknown>): void {
    if (!this.closedFlag) this.node.port.postMessage(message);
  }

  private runnerFor(target: string): ChainRunner {
    const existing = this.runners.get(target);
    if (existing) return existing;
    const held = new Set([...this.runners.values()].map((r) => r.stage));
    let stage = FIRST_VOICE_STAGE;
    while (stage <= LAST_STAGE && held.has(stage)) stage += 1;
    if (stage > LAST_STAGE) throw new Error(TOO_MANY_CHAINS);
    const runner = new ChainRunner(target, stage, this.host);
    this.runners.set(target, runner);
    this.sendVoices();
    return runner;
  }

  private sendVoices(): void {
    const stageOf = (voice: EngineVoice) =>
      this.runners.get(voice.vocal ? singerChainTarget(voice.id) : harmonyChainTarget(voice.id))?.stage ?? -1;
    this.post({
      type: 'voices',
      voices: this.voiceList.map((v) => ({ pan: v.pan, gain: v.gain, vocal: v.vocal, stereo: v.stereo, stage: stageOf(v) })),
    });
  }

  private received(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const message = data as Record<string, unknown>;
    if (typeof message.compressionDb === 'number') this.on.onMeters(message as unknown as MixMeters);
    if (message.type === 'vst-delay' && typeof message.frames === 'number') {
      this.latencySeconds = message.frames / this.context.sampleRate;
      this.on.onDelay(this.latencySeconds);
    }
    const stage = typeof message.stage === 'number' ? message.stage : 0;
    const runner = [...this.runners.values()].find((r) => r.stage === stage);
    if (!runner) return;
    if (message.type === 'vst-error' && typeof message.message === 'string') this.setStatus(runner.target, message.message);
    if (message.type === 'vst-fallback' && !runner.streamFailed) this.fallback(runner, message.active === true);
  }

  private fallback(runner: ChainRunner, active: boolean): void {
    const [chainName, subject] = runner.names;
    if (active) {
      this.setStatus(runner.target, `${chainName} is catching up. ${subject} continues without plugins for a moment.`);
      return;
    }
    const text = `${chainName} recovered. Playback was preserved during the interruption.`;
    this.setStatus(runner.target, text);
    this.clearTimers.set(
      runner.target,
      setTimeout(() => {
        this.clearTimers.delete(runner.target);
        if (this.statuses.get(runner.target) === text) this.setStatus(runner.target, null);
      }, RECOVERY_SHOWN_MS),
    );
  }

  private setStatus(target: string, text: string | null): void {
    const timer = this.clearTimers.get(target);
    if (timer !== undefined) {
      clearTimeout(timer);
      this.clearTimers.delete(target);
    }
    if (text === null) this.statuses.delete(target);
    else this.statuses.set(target, text);
    this.on.onStatus(this.statuses.size > 0 ? [...this.statuses.values()].join(' ') : null);
  }
}
