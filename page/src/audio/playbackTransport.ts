// The player of one loaded lead recording and song length: one audio context, the mix
// engine started in it, and every source that feeds the mix node (the lead on one of two
// lanes, the instrumental, the voices) plus the click. The context's time is the only clock:
// positions are computed from it, never counted. Every asynchronous step checks on
// completion that this record is still open and, for starts, that no pause came between.
import { peakLevel, offsetCopy, mergedWaveformPeaks, audioChannels, DEFAULT_PEAK_BUCKETS } from '../roll/audioBuffers';
import { activeChainTargets, chainSyncKeyer, failureText, syncChains } from './chainSync';
import { mixVoices, trackAudibility } from '../mix/audibility';
import { AUDITION_AHEAD, auditionScale, planAuditionFades, startNoteAudition } from './auditions';
import { ClickPlayer, clickSettingsKey, DEFAULT_GRID, type ClickSettings } from './clickPlayer';
import { defaultMixEffects } from './mixEffectSettings';
import type { NoteGainRegion } from './noteGainEnvelope';
import { InstrumentalAnalyses } from './instrumentalAnalyses';
import { desiredNoteGainRegions } from './noteGainRegions';
import {
  initialPlaybackState,
  MIX_LOADING,
  PLAYBACK_MESSAGES,
  SPEEDS,
  type MixCallbacks,
  type MixHandle,
  type PlaybackDeps,
  type PlaybackInputs,
  type PlaybackState,
  type PlaySide,
} from './playbackRecords';
import { BACKING_INPUT, FADE, fadeIn, restartedSource, sourceOn, stopLead, stopped, type Lead, type Retiring } from './playbackSources';
import { PlaybackVoices, type PreparedVoice } from './playbackVoices';
import { loopOffset, mixCeiling, mixLevels, padBuffer, playheadPosition, type Loop } from './playbackTimeline';

// The records stay importable from the player, where the frame has always found them.
export * from './playbackRecords';

/** Whether play can start on the chosen side. The original is the song's length and the
 * instrumental's reference even on the corrected side: its arrival lays the instrumental
 * out afresh, which stops playback. */
export function playbackReady(s: PlaybackState, mix: PlaybackInputs['mix'], correctedSelected: boolean): boolean {
  const side = s.originalReady && (!correctedSelected || s.correctedReady);
  const chainsWait = !s.pluginReady && activeChainTargets(mix, correctedSelected).length > 0;
  return s.mixReady && side && !chainsWait && (!mix.backing || s.backingReady);
}

const START_AHEAD = 0.02;
const CLICK_RESTART_AHEAD = 0.01;
const SWAP_FADE = 0.012;
const GLIDE = 0.01;
const POSITION_EVERY_MS = 200;

const sameLoop = (a: Loop | null, b: Loop | null) =>
  a === b || (a !== null && b !== null && a.startSeconds === b.startSeconds && a.endSeconds === b.endSeconds);

export class PlaybackTransport {
  readonly context: AudioContext;
  private mix: MixHandle | null = null;
  private closed = false;
  private generation = 0;
  private inputs: PlaybackInputs;
  private state: PlaybackState;
  private timer: ReturnType<typeof setInterval> | null = null;

  private original: AudioBuffer | null = null;
  private corrected: AudioBuffer | null = null;
  private originalPeak: number | null = null;
  private correctedPeak: number | null = null;
  private selected: PlaySide;
  private offset = 0;
  private started = 0;
  private speed: number;
  private loop: Loop | null;
  private lead: Lead | null = null;
  private voiceLane = 0;
  private voiceLevel = 1;
  private noteGainBase: readonly NoteGainRegion[] = [];
  private correctedBase: readonly NoteGainRegion[] = [];
  private retiring: Retiring | null = null;
  private pendingCorrected: { buffer: AudioBuffer; base: readonly NoteGainRegion[] } | null = null;
  private previewEnd: number | null = null;
  private backingRaw: AudioBuffer | null = null;
  private backingBuffer: AudioBuffer | null = null;
  private backingPeak = 0;
  private backing: Lead | null = null;
  private alignment: number;
  private readonly voices: PlaybackVoices;
  private readonly click: ClickPlayer;
  private readonly analyses: InstrumentalAnalyses;
  private renderRun = 0;
  private backingRun = 0;
  private auditionScale = 1;
  private chainKey = '';
  private chainRun = 0;
  private readonly chainSyncKey = chainSyncKeyer();

  constructor(
    readonly assetId: string,
    inputs: PlaybackInputs,
    speed: number,
    private readonly deps: PlaybackDeps,
    private readonly publish: (patch: Partial<PlaybackState>) => void,
  ) {
    this.inputs = inputs;
    this.state = initialPlaybackState(speed);
    this.selected = inputs.source;
    this.loop = inputs.loop;
    this.speed = speed;
    this.alignment = inputs.mix.offset;
    this.context = deps.createContext ? deps.createContext() : new AudioContext();
    this.click = new ClickPlayer(this.context);
    this.analyses = new InstrumentalAnalyses(this.context.sampleRate, (patch) => this.set(patch));
    this.voices = new PlaybackVoices(this.context);
    this.startMix();
    this.loadOriginal();
    this.loadCorrected(inputs.renderId);
  }

  /** The mix engine once started, for the chain operations. */
  get mixHandle(): MixHandle | null {
    return this.mix;
  }

  get snapshot(): PlaybackState {
    return this.state;
  }

  private set(patch: Partial<PlaybackState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...patch };
    if ('playing' in patch) this.positionTimer(this.state.playing);
    this.publish(patch);
  }

  private positionTimer(on: boolean): void {
    if (on && this.timer === null) {
      this.timer = setInterval(() => this.set({ position: this.currentPosition() }), POSITION_EVERY_MS);
    } else if (!on && this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }

  private get songSeconds(): number {
    return this.inputs.mix.durationSeconds;
  }

  // ---- loading ----

  private startMix(): void {
    const callbacks: MixCallbacks = {
      onMeters: (meters) => this.set({ mixMeters: meters }),
      onProcessorError: () => {
        if (this.closed) return;
        this.pause();
        this.set({ mixReady: false, engineError: PLAYBACK_MESSAGES.processor });
      },
      onStatus: (text) => this.set({ pluginError: text }),
      onDelay: (seconds) => {
        if (!this.closed) this.click.setLatency(seconds);
      },
      onReport: (target, report) => {
        const { [target]: _gone, ...rest } = this.state.chainReports;
        this.set({ chainReports: report ? { ...rest, [target]: report } : rest });
      },
    };
    this.deps.startMix(this.context, callbacks).then(
      (mix) => {
        if (this.closed) {
          mix.close();
          return;
        }
        this.mix = mix;
        this.applyNoteGains();
        this.sendVoices();
        mix.leadMute(this.inputs.leadMuteSpans);
        this.sendMonitor();
        this.sendEffects();
        this.set({ mixReady: true });
        this.syncChainsIfChanged();
      },
      () => this.set({ engineError: PLAYBACK_MESSAGES.engine }),
    );
  }

  private sendMonitor(): void {
    const mix = this.inputs.mix;
    this.mix?.monitor(mix, mix.backing !== undefined, mixVoices(mix));
  }

  private sendEffects(): void {
    const mix = this.inputs.mix;
    this.mix?.update(mix.effects ?? defaultMixEffects, mixCeiling(mix.metronome, mix.metronomeLevel));
  }

  private async decode(bytes: ArrayBuffer): Promise<AudioBuffer> {
    return this.context.decodeAudioData(bytes);
  }

  private loadOriginal(): void {
    this.deps
      .originalAudio(this.assetId)
      .then((bytes) => this.decode(bytes))
      .then(
        (decoded) => {
          if (this.closed) return;
          this.original = padBuffer(this.context, decoded, this.songSeconds);
          this.originalPeak = peakLevel(decoded);
          this.set({
            loadedAssetId: this.assetId,
            vocalWaveform: mergedWaveformPeaks(audioChannels(decoded), DEFAULT_PEAK_BUCKETS),
            originalReady: true,
          });
          this.loadBacking();
        },
        () => this.set({ playbackError: PLAYBACK_MESSAGES.original }),
      );
  }

  private loadCorrected(renderId: string | null): void {
    const run = ++this.renderRun;
    if (renderId === null) {
      this.corrected = null;
      this.set({ correctedReady: false });
      return;
    }
    const noteGain = this.inputs.noteGain;
    const base = noteGain.renderId === renderId ? noteGain.base : [];
    this.deps
      .correctedAudio(renderId)
      .then((bytes) => this.decode(bytes))
      .then(
        (decoded) => {
          if (this.closed || run !== this.renderRun) return;
          const buffer = padBuffer(this.context, decoded, this.songSeconds);
          const correctedPlaying = this.lead !== null && this.selected === 'corrected' && this.previewEnd === null;
          this.corrected = buffer;
          this.correctedBase = base;
          this.correctedPeak = peakLevel(buffer);
          if (correctedPlaying) this.swapCorrected(buffer, base);
          else {
            this.noteGainBase = base;
            this.applyNoteGains();
          }
          this.set({ correctedReady: true, playbackError: null });
          this.levelsChanged();
        },
        () => {
          if (!this.closed && run === this.renderRun) this.set({ playbackError: PLAYBACK_MESSAGES.corrected });
        },
      );
  }

  private loadBacking(): void {
    const run = ++this.backingRun;
    this.analyses.clear();
    this.set({ backingReady: false, backingError: null });
    this.pause();
    this.backingRaw = null;
    this.backingBuffer = null;
    this.backingPeak = 0;
    const bytes = this.inputs.mix.backing?.bytes;
    if (!bytes || !this.original) return;
    // Decoding consumes its input; the session keeps the bytes.
    this.decode(bytes.slice(0)).then(
      (decoded) => {
        if (this.closed || run !== this.backingRun || !this.original) return;
        this.backingRaw = decoded;
        this.backingPeak = peakLevel(decoded);
        this.alignment = this.inputs.mix.offset;
        this.backingBuffer = offsetCopy(this.context, decoded, this.original, this.alignment) as AudioBuffer;
        this.set({ backingReady: true });
        this.levelsChanged();
        this.analyses.decoded(this.assetId, bytes, this.original, decoded);
      },
      () => {
        if (!this.closed && run === this.backingRun) this.set({ backingError: PLAYBACK_MESSAGES.backing });
      },
    );
  }

  // ---- inputs ----

  /** Takes the frame's inputs of this render and reacts to what changed. */
  setInputs(next: PlaybackInputs): void {
    const was = this.inputs;
    this.inputs = next;
    if (this.closed) return;
    if (next.renderId !== was.renderId) this.loadCorrected(next.renderId);
    if (next.mix.backing?.bytes !== was.mix.backing?.bytes) this.loadBacking();
    else if (next.mix.offset !== this.alignment) this.realign();
    if (next.source !== this.selected && (next.source !== was.source || next.enabled !== was.enabled)) this.switchSide(next.source);
    if (!next.enabled && was.enabled) this.pause();
    if (!sameLoop(next.loop, was.loop)) {
      this.pause();
      this.loop = next.loop;
    }
    const m = next.mix;
    const p = was.mix;
    const levels =
      m.vocalLevel !== p.vocalLevel ||
      m.backingLevel !== p.backingLevel ||
      m.metronome !== p.metronome ||
      m.metronomeLevel !== p.metronomeLevel;
    const monitor =
      m.vocalMuted !== p.vocalMuted || m.vocalSolo !== p.vocalSolo || m.backingMuted !== p.backingMuted || m.backingSolo !== p.backingSolo;
    if (levels || monitor || next.voices !== was.voices) this.levelsChanged();
    if (m.effects !== p.effects || m.metronome !== p.metronome || m.metronomeLevel !== p.metronomeLevel) this.sendEffects();
    if (monitor || m.backing !== p.backing || next.voices !== was.voices) this.sendMonitor();
    if (next.leadMuteSpans !== was.leadMuteSpans) this.mix?.leadMute(next.leadMuteSpans);
    if (next.noteGain.desired !== was.noteGain.desired || next.noteGain.ids !== was.noteGain.ids) this.applyNoteGains();
    if (next.voices !== was.voices) this.voicesChanged();
    this.syncChainsIfChanged();
    if (clickSettingsKey(this.clickSettings(next)) !== clickSettingsKey(this.clickSettings(was))) this.restartClick();
  }

  private clickSettings(inputs: PlaybackInputs = this.inputs): ClickSettings {
    return { metronome: inputs.mix.metronome === true, level: inputs.mix.metronomeLevel, grid: inputs.grid ?? DEFAULT_GRID };
  }

  private realign(): void {
    this.pause();
    this.alignment = this.inputs.mix.offset;
    if (this.backingRaw && this.original) {
      this.backingBuffer = offsetCopy(this.context, this.backingRaw, this.original, this.alignment) as AudioBuffer;
    }
  }

  /** [lead gain, backing gain, scale] for the current buffers, levels and voices. */
  levels(): [number, number, number] {
    const mix = this.inputs.mix;
    return mixLevels({
      originalPeak: this.originalPeak,
      correctedPeak: this.correctedPeak,
      vocalLevel: mix.vocalLevel,
      backingLevel: mix.backingLevel,
      backingPeak: this.backingBuffer ? this.backingPeak : null,
      voices: this.inputs.voices.map((v) => ({ peak: v.peak, gain: v.gain, vocal: v.vocal === true })),
      ceiling: mixCeiling(mix.metronome, mix.metronomeLevel),
    });
  }

  private levelsChanged(): void {
    const [leadGain, backingGain] = this.levels();
    this.voiceLevel = leadGain;
    const now = this.context.currentTime;
    const retiring = this.retiring;
    if (this.lead) {
      const param = this.lead.gain.gain;
      if (retiring && now < retiring.end) {
        param.cancelScheduledValues(now);
        param.setValueAtTime(param.value, now);
        if (now < retiring.when) param.setValueAtTime(0, retiring.when);
        param.linearRampToValueAtTime(leadGain, retiring.end);
      } else if (this.previewEnd === null) {
        param.setTargetAtTime(leadGain, now, GLIDE);
      }
    }
    if (this.backing && this.previewEnd === null) this.backing.gain.gain.setTargetAtTime(backingGain, now, GLIDE);
    this.sendVoices();
  }

  // ---- voices ----

  /** Muting a voice sends it gain 0 and leaves its source running, so unmuting is instant. */
  private sendVoices(): void {
    if (!this.mix) return;
    const [, , scale] = this.levels();
    const mix = this.inputs.mix;
    const heard = trackAudibility(mix, mix.backing !== undefined, mixVoices(mix)).voices;
    this.mix.voices(
      this.inputs.voices.map((v) => ({
        id: v.id,
        pan: v.pan,
        gain: heard[v.id] === false ? 0 : v.vocal ? v.gain * scale : v.gain * this.voiceLevel,
        vocal: v.vocal === true,
        stereo: v.vocal === true && (v.buffer?.numberOfChannels ?? 1) > 1,
      })),
    );
  }

  /** The voices' sources from song position p, made before their start time is taken. */
  private voiceSources(p: number): PreparedVoice[] {
    if (!this.mix || this.previewEnd !== null) return [];
    this.sendVoices();
    return this.voices.prepare(this.inputs.voices, this.mix.node, p, this.loop, this.speed);
  }

  private voicesChanged(): void {
    if (!this.lead || this.previewEnd !== null || this.voices.plays(this.inputs.voices)) return;
    this.voices.stop(true);
    const ahead = playheadPosition(this.offset, this.context.currentTime + START_AHEAD - this.started, this.speed, this.loop, this.original?.duration ?? 0);
    const list = this.voiceSources(ahead);
    const t = this.context.currentTime + START_AHEAD;
    this.voices.start(list, t);
  }

  // ---- sources ----

  private sourceOn(buffer: AudioBuffer, loop: Loop | null, input: number): Lead {
    return sourceOn(this.context, this.mix?.node ?? null, buffer, loop, input, this.speed);
  }

  private stopLead(lead: Lead, fade: boolean): void {
    stopLead(this.context, lead, fade);
  }

  private stopSources(fade: boolean): void {
    this.mix?.flush();
    this.click.stop();
    if (this.backing) this.stopLead(this.backing, fade);
    this.backing = null;
    this.voices.stop(fade);
    this.click.replaceDelay(this.mix?.latency ?? 0);
    this.pendingCorrected = null;
    if (this.retiring) this.stopLead(this.retiring, fade);
    this.retiring = null;
    this.stopClocks(this.offset);
    if (this.lead) {
      const lead = this.lead;
      this.lead = null;
      this.stopLead(lead, fade);
    }
  }

  /** Both lead lanes' note clocks and the transport, stopped at a song position. */
  private stopClocks(offset: number): void {
    const clock = stopped(this.speed, offset, this.context.currentTime);
    this.mix?.noteClock(clock, 0);
    this.mix?.noteClock(clock, 2);
    this.mix?.transport(clock);
  }

  // ---- position ----

  /** The song position now; with afterLatency, the one heard behind the plugin chains. */
  currentPosition(afterLatency = true): number {
    if (!this.original) return 0;
    const latency = afterLatency ? (this.mix?.latency ?? 0) : 0;
    const elapsed = this.lead ? Math.max(0, this.context.currentTime - this.started - latency) : 0;
    const loop = this.lead && this.previewEnd === null ? this.loop : null;
    return playheadPosition(this.offset, elapsed, this.speed, loop, this.previewEnd ?? this.original.duration);
  }

  get isPlaying(): boolean {
    return this.lead !== null;
  }

  get ready(): boolean {
    return playbackReady(this.state, this.inputs.mix, this.selected === 'corrected');
  }

  // ---- live chains ----

  private syncChainsIfChanged(): void {
    const mix = this.mix;
    if (!mix || this.closed) return;
    const key = this.chainSyncKey(this.inputs.mix, this.inputs.markers);
    if (key === this.chainKey) return;
    this.chainKey = key;
    const run = ++this.chainRun;
    const reports = this.state.chainReports;
    if (activeChainTargets(this.inputs.mix, true).some((target) => reports[target] === undefined)) this.set({ pluginReady: false });
    void syncChains(mix, this.inputs.mix, this.inputs.markers).then((failure) => {
      if (this.closed || run !== this.chainRun) return;
      this.set(failure === null ? { pluginReady: true } : { pluginReady: true, pluginError: failure });
    });
  }

  editChainSlot(target: string, slotId: string): Promise<string> {
    return this.mix ? this.mix.editSlot(target, slotId) : Promise.reject(new Error(MIX_LOADING));
  }

  snapshotChain(target: string): Promise<Record<string, string> | null> {
    return this.mix ? this.mix.snapshotChain(target) : Promise.resolve(null);
  }

  async reloadChain(target: string): Promise<void> {
    if (!this.mix) return;
    this.set({ pluginError: null });
    try {
      await this.mix.reloadChain(target);
    } catch (failure) {
      this.set({ pluginError: failureText(failure) });
    }
  }

  setPluginError(text: string | null): void {
    this.set({ pluginError: text });
  }

  // ---- transport ----

  async playPause(): Promise<void> {
    if (!this.inputs.enabled || !this.ready || this.closed) return;
    if (this.lead) {
      this.pause();
      return;
    }
    await this.resumeThen(() => this.startPlayback());
  }

  private async resumeThen(start: () => void): Promise<void> {
    const generation = ++this.generation;
    try {
      await this.context.resume();
    } catch {
      this.pause();
      this.set({ playbackError: PLAYBACK_MESSAGES.resume });
      return;
    }
    if (!this.closed && generation === this.generation) start();
  }

  pause(): void {
    this.generation += 1;
    if (this.closed) return;
    this.offset = this.currentPosition();
    this.stopSources(true);
    this.previewEnd = null;
    this.set({ auditioningNote: false, position: this.offset, playing: false });
  }

  seek(seconds: number): void {
    this.pause();
    if (!this.original) return;
    this.offset = Math.min(this.original.duration, Math.max(0, seconds));
    this.set({ position: this.offset });
  }

  stop(): void {
    this.seek(0);
  }

  private startPlayback(): void {
    this.previewEnd = null;
    this.set({ auditioningNote: false });
    const mix = this.mix;
    mix?.source(this.selected === 'corrected');
    const buffer = this.selected === 'corrected' ? this.corrected : this.original;
    if (!buffer || !mix) return;
    const loop = this.loop;
    if (this.offset >= buffer.duration || (loop && (this.offset < loop.startSeconds || this.offset >= loop.endSeconds))) {
      this.offset = loop ? loop.startSeconds : 0;
    }
    const [leadGain, backingGain] = this.levels();
    this.voiceLevel = leadGain;
    if (this.selected === 'corrected') this.noteGainBase = this.correctedBase;
    // Everything that takes time is made before the start time is taken, so the 20 ms
    // ahead are left for scheduling.
    const from = loop ? loopOffset(this.offset, loop) : this.offset;
    const lead = this.sourceOn(buffer, loop, this.voiceLane);
    const backing = this.backingBuffer ? this.sourceOn(this.backingBuffer, loop, BACKING_INPUT) : null;
    const voices = this.voiceSources(this.offset);
    this.click.bufferFor(this.clickSettings(), this.original?.duration ?? null);
    const t0 = this.context.currentTime + START_AHEAD;
    fadeIn(lead.gain, leadGain, t0, FADE);
    this.watchLeadEnd(lead.source, buffer.duration);
    this.lead = lead;
    this.started = t0;
    this.applyNoteGains();
    const clock = { when: t0, offset: this.offset, speed: this.speed, loop };
    mix.noteClock({ running: this.selected === 'corrected', ...clock }, this.voiceLane);
    mix.transport({ running: true, ...clock });
    lead.source.start(t0, from);
    this.click.start(this.clickSettings(), this.original?.duration ?? null, t0, this.offset, this.speed, loop, null);
    this.voices.start(voices, t0);
    if (backing) {
      fadeIn(backing.gain, backingGain, t0, FADE);
      backing.source.start(t0, from);
      this.backing = backing;
    }
    this.set({ playing: true, playbackError: null });
  }

  /** The natural end waits out the mix's latency so the delayed tail is heard. */
  private watchLeadEnd(source: AudioBufferSourceNode, endPosition: number): void {
    source.onended = () => {
      const latency = this.mix?.latency ?? 0;
      const finish = () => {
        if (this.closed || this.lead?.source !== source) return;
        this.click.stop();
        if (this.backing) this.stopLead(this.backing, false);
        this.backing = null;
        this.pendingCorrected = null;
        const lead = this.lead;
        this.lead = null;
        lead.source.disconnect();
        lead.gain.disconnect();
        this.offset = endPosition;
        this.stopClocks(endPosition);
        this.previewEnd = null;
        this.set({ playing: false, position: endPosition, auditioningNote: false });
      };
      if (latency > 0) setTimeout(finish, latency * 1000);
      else finish();
    };
  }

  private switchSide(side: PlaySide): void {
    const wasPlaying = this.lead !== null;
    this.offset = this.currentPosition();
    this.stopSources(true);
    this.previewEnd = null;
    this.selected = side;
    this.generation += 1;
    this.set({ position: this.offset, playing: false, auditioningNote: false });
    const buffer = side === 'corrected' ? this.corrected : this.original;
    if (wasPlaying && this.inputs.enabled && buffer) this.startPlayback();
  }

  private swapCorrected(buffer: AudioBuffer, base: readonly NoteGainRegion[]): void {
    const old = this.lead;
    const mix = this.mix;
    if (!old || !mix || this.selected !== 'corrected' || this.previewEnd !== null) return;
    if (this.retiring) {
      this.pendingCorrected = { buffer, base };
      return;
    }
    const loop = this.loop;
    const lane = this.voiceLane === 0 ? 2 : 0;
    const incoming = this.sourceOn(buffer, loop, lane);
    const a = this.context.currentTime + START_AHEAD;
    const s = playheadPosition(this.offset, Math.max(0, a - this.started), this.speed, loop, this.original?.duration ?? buffer.duration);
    if (!loop && s >= buffer.duration) {
      incoming.gain.disconnect();
      return;
    }
    fadeIn(incoming.gain, this.voiceLevel, a, SWAP_FADE);
    mix.noteGains(desiredNoteGainRegions(base, this.inputs.noteGain.desired, this.inputs.noteGain.ids), lane);
    mix.noteClock({ running: true, when: a, offset: s, speed: this.speed, loop }, lane);
    this.watchLeadEnd(incoming.source, buffer.duration);
    const param = old.gain.gain;
    param.cancelScheduledValues(a);
    param.setValueAtTime(param.value, a);
    param.linearRampToValueAtTime(0, a + SWAP_FADE);
    const retiring: Retiring = { ...old, lane: this.voiceLane, base: this.noteGainBase, when: a, end: a + SWAP_FADE };
    this.retiring = retiring;
    old.source.onended = () => {
      old.source.disconnect();
      old.gain.disconnect();
      if (this.retiring !== retiring) return;
      this.retiring = null;
      this.mix?.noteClock(stopped(this.speed, this.offset, this.context.currentTime), retiring.lane);
      const pending = this.pendingCorrected;
      this.pendingCorrected = null;
      if (pending && !this.closed) this.swapCorrected(pending.buffer, pending.base);
    };
    this.lead = incoming;
    this.voiceLane = lane;
    this.noteGainBase = base;
    incoming.source.start(a, loop ? loopOffset(s, loop) : s);
    old.source.stop(a + SWAP_FADE);
  }

  private applyNoteGains(): void {
    const mix = this.mix;
    if (!mix) return;
    const { desired, ids } = this.inputs.noteGain;
    mix.noteGains(desiredNoteGainRegions(this.noteGainBase, desired, ids), this.voiceLane);
    if (this.retiring) mix.noteGains(desiredNoteGainRegions(this.retiring.base, desired, ids), this.retiring.lane);
  }

  setSpeed(v: number): void {
    if (!SPEEDS.includes(v) || this.closed) return;
    const now = this.context.currentTime;
    const p = this.currentPosition(false);
    const r = Math.max(now, this.started);
    this.offset = p;
    this.started = r;
    this.speed = v;
    const audition = this.previewEnd !== null;
    const loop = audition ? null : this.loop;
    this.mix?.noteClock(
      { running: this.lead !== null && this.selected === 'corrected' && !audition, when: r, offset: p, speed: v, loop: this.loop },
      this.voiceLane,
    );
    if (this.lead) this.mix?.transport({ running: true, when: r, offset: p, speed: v, loop }, !audition);
    const retiring = this.retiring;
    if (retiring) {
      this.mix?.noteClock({ running: true, when: r, offset: p, speed: v, loop: this.loop }, retiring.lane);
      if (now < retiring.when && this.lead) this.rescheduleIncoming(retiring, p, r, v);
    }
    for (const lead of [this.lead, retiring, this.backing]) lead?.source.playbackRate.setValueAtTime(v, r);
    for (const source of this.voices.sources()) source.playbackRate.setValueAtTime(v, r);
    this.click.setRate(v, r);
    if (audition && this.previewEnd !== null) this.replanAuditionFades(p, r, v);
    this.set({ position: p, speed: v });
  }

  /** An incoming render not yet begun was scheduled at the old rate: start it anew. */
  private rescheduleIncoming(retiring: Retiring, p: number, r: number, v: number): void {
    const lead = restartedSource(this.context, this.lead!, v);
    this.watchLeadEnd(lead.source, (this.corrected ?? this.original)?.duration ?? 0);
    const s = playheadPosition(p, retiring.when - r, v, this.loop, this.original?.duration ?? 0);
    lead.source.start(retiring.when, this.loop ? loopOffset(s, this.loop) : s);
    this.lead = lead;
  }

  private replanAuditionFades(p: number, r: number, v: number): void {
    const remaining = Math.max(0, (this.previewEnd ?? p) - p);
    const [leadGain, backingGain] = this.levels();
    if (this.lead) planAuditionFades(this.lead.gain, leadGain * this.auditionScale, r, remaining, v, true);
    if (this.backing) planAuditionFades(this.backing.gain, backingGain * this.auditionScale, r, remaining, v, true);
  }

  private restartClick(): void {
    this.click.stop();
    if (!this.lead || !this.inputs.mix.metronome) return;
    const t = this.context.currentTime + CLICK_RESTART_AHEAD;
    const position = this.currentPosition(false) + CLICK_RESTART_AHEAD * this.speed;
    this.click.start(this.clickSettings(), this.original?.duration ?? null, t, position, this.speed, this.previewEnd === null ? this.loop : null, this.previewEnd);
  }

  // ---- note auditions ----

  /** Pauses and answers a check that holds while this record and no later pause stand. */
  beginNotePreview(): () => boolean {
    this.pause();
    const generation = this.generation;
    return () => !this.closed && generation === this.generation;
  }

  async auditionNote(bytes: ArrayBuffer, startSeconds: number, isCurrent: () => boolean): Promise<boolean> {
    if (this.closed || !this.mix || !this.original || !isCurrent()) return false;
    const decoded = await this.decode(bytes);
    if (this.closed || !isCurrent()) return false;
    await this.context.resume();
    if (this.closed || !isCurrent() || !this.mix || !this.original) return false;
    this.stopSources(false);
    this.mix.source(false);
    const end = Math.min(this.original.duration, startSeconds + decoded.duration);
    const length = end - startSeconds;
    if (length <= 0) return false;
    const mix = this.inputs.mix;
    const scale = auditionScale(
      decoded,
      { original: this.originalPeak, corrected: this.correctedPeak, backing: this.backingBuffer ? this.backingPeak : null },
      mix,
    );
    this.auditionScale = scale;
    const t0 = this.context.currentTime + AUDITION_AHEAD;
    const { lead, backing } = startNoteAudition(this.context, this.mix.node, {
      note: decoded,
      backing: this.backingBuffer,
      startSeconds,
      length,
      speed: this.speed,
      at: t0,
      noteLevel: mix.vocalLevel * scale,
      backingLevel: mix.backingLevel * scale,
    });
    this.offset = startSeconds;
    this.started = t0;
    this.previewEnd = end;
    this.lead = lead;
    this.backing = backing;
    this.mix.transport({ running: true, when: t0, offset: startSeconds, speed: this.speed, loop: null }, false);
    lead.source.onended = () => {
      lead.source.disconnect();
      lead.gain.disconnect();
      if (this.lead?.source !== lead.source) return;
      this.click.stop();
      if (this.backing) this.stopLead(this.backing, false);
      this.backing = null;
      this.lead = null;
      this.offset = end;
      this.previewEnd = null;
      this.set({ playing: false, auditioningNote: false, position: end });
    };
    this.click.start(this.clickSettings(), this.original.duration, t0, startSeconds, this.speed, null, end);
    this.set({ position: startSeconds, playing: true, auditioningNote: true, playbackError: null });
    return true;
  }

  stopNotePreview(): void {
    if (this.previewEnd !== null) this.pause();
  }

  // ---- instrumental ----

  /** Hears a candidate alignment of the instrumental from a position. */
  async auditionOffset(offsetSeconds: number, positionSeconds?: number): Promise<void> {
    if (!this.inputs.enabled || !this.ready || !this.backingRaw || !this.original) return;
    this.pause();
    this.alignment = offsetSeconds;
    this.backingBuffer = offsetCopy(this.context, this.backingRaw, this.original, offsetSeconds) as AudioBuffer;
    if (positionSeconds !== undefined) this.offset = Math.min(this.original.duration, Math.max(0, positionSeconds));
    await this.resumeThen(() => this.startPlayback());
  }

  /** Detects the instrumental's beat again, with the bar's beat count. */
  detectBeats(beatsPerBar?: number): void {
    if (!this.closed) this.analyses.detectBeats(beatsPerBar);
  }

  alignedBacking(): AudioBuffer | null {
    return this.backingBuffer;
  }

  /** The decoded original at the song length; null until decoded. */
  paddedOriginal(): AudioBuffer | null {
    return this.original;
  }

  decodedBacking(): AudioBuffer | null {
    return this.backingRaw;
  }

  close(): void {
    if (this.closed) return;
    this.generation += 1;
    this.stopSources(false);
    this.positionTimer(false);
    this.closed = true;
    this.click.close();
    this.analyses.close();
    this.mix?.close();
    this.mix = null;
    void this.context.close().catch(() => {});
  }
}
