// The live mix on the audio thread: two lead lanes with their note-gain correction, the
// instrumental and 23 voices, up to 27 plugin-chain stages played through fixed delay lines
// with dry fallback, the built-in effects and the ceiling limiter.
//
// Real-time promise: after setup, process allocates nothing, takes no lock and never
// waits. Buffers are made again only when the block length changes. The one exception is
// a chain stage's packet of input, which goes to its stream by transfer every 1,024 frames;
// its place is taken by a buffer a stream sent back, and only when none is kept (at the
// start, or for a packet with a key) by a fresh one. Messages are handled between blocks; a
// layout of a tier restarts its delay lines there, never during a block. process never
// throws: a throw would stop the node for good.
import { ChainDelayLine, chainDelayFrames, channelOf, type Stereo } from './chainDelayLine';
import { ChainStage, PacketPool, PACKET_FRAMES, readKey, readStage, STAGE_COUNT, TIER_STAGES, tierOf } from './chainStage';
import { muteSpanGain, NO_MUTE, readLeadMute, type MuteSpans } from './leadMute';
import { MixEffects, DEFAULT_CEILING } from './mixEffects';
import { defaultMixEffects } from './mixEffectSettings';
import { MixVoice, VOICE_COUNT } from './mixVoices';
import { NoteGainLane } from './noteGainLane';
import type { NoteGainRegion } from './noteGainEnvelope';
import { clockPosition, readClock, stoppedClock, type PlaybackClock } from './playbackClock';

const DEFAULT_FRAMES = 128;
const VOICE_GLIDE_SECONDS = 0.01;
const LEAD_GATE_SECONDS = 0.008;
const TRANSPORT_FADE_SECONDS = 0.005;
const REPORTS_PER_SECOND = 10;
const MAX_CHAIN_LATENCY_SECONDS = 2;
const FIRST_VOICE_INPUT = 3;
const INVALID_AUDIO = 'A plugin chain returned invalid audio.';

const EMPTY: Float32Array[] = [];
const stereo = (n: number) => [new Float32Array(n), new Float32Array(n)];
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function copyStereo(from: Stereo, to: Float32Array[], n: number): void {
  for (let c = 0; c < 2; c += 1) {
    const source = channelOf(from, c);
    const target = to[c];
    if (source.length === n) target.set(source);
    else for (let i = 0; i < n; i += 1) target[i] = i < source.length ? source[i] : 0;
  }
}

/** count frames of a channel from `from` into a packet at `at`; a missing sample reads 0. */
function copyRun(source: Float32Array, from: number, packet: Float32Array, at: number, count: number): void {
  if (from === 0 && count === source.length) packet.set(source, at);
  else for (let k = 0; k < count; k += 1) packet[at + k] = from + k < source.length ? source[from + k] : 0;
}

function clear(bus: Float32Array[], n: number): void {
  bus[0].fill(0, 0, n);
  bus[1].fill(0, 0, n);
}

function addInto(to: Float32Array[], from: Stereo, n: number): void {
  for (let c = 0; c < 2; c += 1) {
    const source = channelOf(from, c);
    const target = to[c];
    for (let i = 0; i < n; i += 1) target[i] += i < source.length ? source[i] : 0;
  }
}

export interface MixProcessorOptions {
  processorOptions?: unknown;
}

export class VocalMixProcessor extends AudioWorkletProcessor {
  private readonly rate: number;
  private readonly dsp: MixEffects;
  private readonly noteGains: [NoteGainLane, NoteGainLane];
  private readonly stages: ChainStage[] = [];
  private readonly packets = new PacketPool();
  private readonly voices: MixVoice[] = [];
  /** Which voice each stage carries, −1 for none. */
  private readonly stageVoice = new Int32Array(STAGE_COUNT).fill(-1);
  private tierZero: [ChainDelayLine, ChainDelayLine] | null = null;
  private transportRunning = false;
  private transportGain = 1;
  private songClock: PlaybackClock = stoppedClock();
  private leadGate = 1;
  private leadTarget = 1;
  private leadMute: MuteSpans = NO_MUTE;
  private leadSections = true;
  private readonly smoothing: number;
  private reportFrames = 0;
  private frames = DEFAULT_FRAMES;
  private lead = stereo(DEFAULT_FRAMES);
  private instrumental = stereo(DEFAULT_FRAMES);
  private loose = stereo(DEFAULT_FRAMES);
  private harmony = stereo(DEFAULT_FRAMES);
  private singers = stereo(DEFAULT_FRAMES);
  private chainedSingers = stereo(DEFAULT_FRAMES);
  private total = stereo(DEFAULT_FRAMES);
  private vocalKey = stereo(DEFAULT_FRAMES);
  private silent = stereo(DEFAULT_FRAMES);
  /** Outputs of the tier lines before they are copied back into their buses. */
  private spareA = stereo(DEFAULT_FRAMES);
  private spareB = stereo(DEFAULT_FRAMES);
  private readonly keys: Stereo[] = [EMPTY, EMPTY, EMPTY];

  constructor(options: MixProcessorOptions = {}) {
    super(options);
    this.rate = sampleRate;
    const exportOption = isObject(options.processorOptions) && options.processorOptions.inactiveSpaceExport === true;
    this.dsp = new MixEffects(this.rate, exportOption);
    this.dsp.update(defaultMixEffects, DEFAULT_CEILING);
    this.noteGains = [new NoteGainLane(this.rate), new NoteGainLane(this.rate)];
    for (let s = 0; s < STAGE_COUNT; s += 1) this.stages.push(new ChainStage(DEFAULT_FRAMES));
    for (let v = 0; v < VOICE_COUNT; v += 1) this.voices.push(new MixVoice(DEFAULT_FRAMES));
    this.smoothing = 1 - Math.exp(-1 / (VOICE_GLIDE_SECONDS * this.rate));
    this.port.onmessage = (event: MessageEvent) => {
      try {
        this.handle(event.data);
      } catch {
        // A malformed message changes nothing; the node must keep running.
      }
    };
    this.port.postMessage({ ready: true });
  }

  // ---- messages ----------------------------------------------------------------------

  private handle(m: unknown): void {
    if (!isObject(m)) return;
    const type = m.type;
    if (type === 'vst-config') this.configure(readStage(m.stage), numberOr(m.id, 0), m.latency, m.port);
    if (type === 'vst-failed') this.failStream(m.id);
    if ('audibleTracks' in m && Array.isArray(m.audibleTracks)) {
      this.dsp.monitor(m.audibleTracks[0] === true, m.audibleTracks[1] === true);
      this.leadTarget = m.leadAudible === false ? 0 : 1;
    }
    if (type === 'vst-active') this.stages[readStage(m.stage)].active = Boolean(m.active);
    if (type === 'vst-key') {
      const stage = this.stages[readStage(m.stage)];
      const key = readKey(m.source);
      if (key !== stage.key) {
        stage.key = key;
        stage.restartPacket(this.packets);
      }
    }
    if (type === 'voices' && Array.isArray(m.voices)) this.route(m.voices);
    if (type === 'vst-clock' && 'clock' in m) {
      this.songClock = readClock(m.clock) ?? stoppedClock();
      this.leadSections = m.sections !== false;
    }
    if (type === 'lead-mute' && Array.isArray(m.spans)) this.leadMute = readLeadMute(m.spans);
    if (type === 'vst-transport') this.transport(m.running === true);
    if (type === 'vst-output') {
      const id = numberOr(m.id, 0);
      const stage = id !== 0 ? this.stages.find((s) => s.id === id) : undefined;
      if (stage) this.accept(stage, m.start, m.latency, m.pcm);
    }
    if ('settings' in m) this.dsp.update(m.settings, 'ceiling' in m ? m.ceiling : DEFAULT_CEILING);
    if ('noteGains' in m && Array.isArray(m.noteGains)) {
      this.noteGains[m.lane === 2 ? 1 : 0].setRegions(m.noteGains.filter(isObject) as unknown as NoteGainRegion[]);
    }
    if ('noteClock' in m) {
      const clock = readClock(m.noteClock);
      if (clock) this.noteGains[m.lane === 2 ? 1 : 0].setClock(clock);
    }
  }

  private configure(index: number, id: number, latency: unknown, port: unknown): void {
    const stage = this.stages[index];
    if (stage.port) {
      stage.port.onmessage = null;
      stage.port.close();
    }
    const next = isObject(port) && typeof port.postMessage === 'function' ? (port as unknown as MessagePort) : null;
    stage.port = next;
    stage.id = id;
    stage.latency = id !== 0 && Number.isInteger(latency) && (latency as number) >= 0 ? (latency as number) : 0;
    stage.used = 0;
    stage.reportedFallback = false;
    if (next) {
      next.onmessage = (event: MessageEvent) => {
        try {
          this.fromStream(stage, event.data);
        } catch {
          // As above: a malformed block is no reason to stop.
        }
      };
      next.start();
    }
    this.layout(tierOf(index));
  }

  private fromStream(stage: ChainStage, m: unknown): void {
    if (!isObject(m) || stage.id === 0 || m.id !== stage.id) return;
    if (m.type === 'vst-failed') stage.delay?.fail();
    else this.accept(stage, m.start, m.latency, m.pcm);
  }

  private failStream(id: unknown): void {
    if (typeof id !== 'number' || id === 0) return;
    for (const stage of this.stages) if (stage.id === id) stage.delay?.fail();
  }

  private accept(stage: ChainStage, start: unknown, latency: unknown, pcm: unknown): void {
    const line = stage.delay;
    if (!line) return;
    if (Number.isInteger(latency) && (latency as number) > line.maxLatency && (latency as number) <= MAX_CHAIN_LATENCY_SECONDS * this.rate) {
      stage.latency = latency as number;
      this.layout(tierOf(this.stages.indexOf(stage)));
      return;
    }
    const taken =
      pcm instanceof Float32Array && typeof start === 'number' && typeof latency === 'number' && line.receive(start, latency, pcm);
    if (!taken) this.port.postMessage({ type: 'vst-error', stage: this.stages.indexOf(stage), message: INVALID_AUDIO });
    // The block came by message, so its buffer is this processor's own now.
    if (pcm instanceof Float32Array) this.packets.give(pcm);
  }

  private transport(running: boolean): void {
    if (running && !this.transportRunning) {
      for (const stage of this.stages) {
        stage.delay?.flush();
        stage.used = 0;
      }
      this.tierZero?.[0].flush();
      this.tierZero?.[1].flush();
    }
    this.transportRunning = running;
  }

  private route(entries: readonly unknown[]): void {
    this.stageVoice.fill(-1);
    for (let v = 0; v < VOICE_COUNT; v += 1) {
      const voice = this.voices[v];
      voice.route(v < entries.length ? entries[v] : undefined);
      if (voice.stage >= 0 && this.stageVoice[voice.stage] < 0) this.stageVoice[voice.stage] = v;
    }
  }

  /** Gives every line of a tier the delay of the tier's longest chain, so all audio through
   * the tier comes out aligned, chained or not. */
  private layout(tier: number): void {
    const members = TIER_STAGES[tier];
    let delay = 0;
    let anyChain = false;
    for (const s of members) {
      const stage = this.stages[s];
      if (stage.id === 0) continue;
      anyChain = true;
      delay = Math.max(delay, chainDelayFrames(stage.latency, this.rate));
    }
    for (const s of members) {
      const stage = this.stages[s];
      const lined = tier === 1 ? anyChain : stage.id !== 0;
      stage.delay = lined ? this.freshLine(stage.delay, stage.latency, delay) : null;
      stage.restartPacket(this.packets);
    }
    if (tier === 0) {
      const zero = this.tierZero;
      this.tierZero = anyChain ? [this.freshLine(zero?.[0] ?? null, 0, delay), this.freshLine(zero?.[1] ?? null, 0, delay)] : null;
    }
    const frames =
      (this.tierZero ? this.tierZero[0].delay : 0) + (this.stages[0].delay?.delay ?? 0) + (this.stages[2].delay?.delay ?? 0);
    this.port.postMessage({ type: 'vst-delay', frames });
  }

  /** A line as new, made from the old one's rings when they fit. */
  private freshLine(old: ChainDelayLine | null, latency: number, minimum: number): ChainDelayLine {
    return old?.restart(latency, minimum) ? old : new ChainDelayLine(latency, this.rate, minimum);
  }

  // ---- one block ---------------------------------------------------------------------

  private songAt(time: number): number {
    return this.songClock.running ? clockPosition(this.songClock, time) : -1;
  }

  private resize(n: number): void {
    this.frames = n;
    for (const name of ['lead', 'instrumental', 'loose', 'harmony', 'singers', 'chainedSingers', 'total', 'vocalKey', 'silent', 'spareA', 'spareB'] as const) {
      this[name] = stereo(n);
    }
    for (const stage of this.stages) stage.resize(n);
    for (const voice of this.voices) voice.resize(n);
  }

  /** Collects a stage's chain input into packets of 1,024 frames and posts each full one. */
  private send(stage: ChainStage, audio: Stereo, n: number, upstream: number): void {
    const line = stage.delay;
    // A failed stream's worker drops every block: sending on would allocate a packet each time.
    if (!stage.port || !line || line.streamFailed || !this.transportRunning) return;
    const key = stage.key >= 0 ? this.keys[stage.key] : null;
    const inL = channelOf(audio, 0);
    const inR = channelOf(audio, 1);
    const keyL = key ? channelOf(key, 0) : inL;
    const keyR = key ? channelOf(key, 1) : inR;
    // A run of frames at a time: up to the end of the block or of the packet.
    for (let i = 0; i < n; ) {
      if (stage.used === 0) {
        stage.start = line.position + i;
        stage.song = this.songAt(currentTime + (i - upstream) / this.rate);
      }
      const used = stage.used;
      const count = Math.min(n - i, PACKET_FRAMES - used);
      const packet = stage.packet;
      copyRun(inL, i, packet, used, count);
      copyRun(inR, i, packet, PACKET_FRAMES + used, count);
      if (key) {
        copyRun(keyL, i, packet, 2 * PACKET_FRAMES + used, count);
        copyRun(keyR, i, packet, 3 * PACKET_FRAMES + used, count);
      }
      i += count;
      stage.used = used + count;
      if (stage.used === PACKET_FRAMES) {
        stage.port.postMessage(
          { type: 'vst-input', id: stage.id, start: stage.start, song: stage.song, pcm: packet, channels: key ? 4 : 2 },
          [packet.buffer],
        );
        stage.restartPacket(this.packets);
      }
    }
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    try {
      this.block(inputs, outputs[0] ?? EMPTY);
    } catch {
      // Nothing a block meets may end the node; the next block starts afresh.
    }
    return true;
  }

  private block(inputs: Float32Array[][], output: Float32Array[]): void {
    const n = output.length > 0 ? output[0].length : DEFAULT_FRAMES;
    if (n !== this.frames) this.resize(n);
    const rate = this.rate;
    const time = currentTime;
    const running = this.transportRunning;

    // Lead: both lanes summed, each gained by the note-gain correction of its render.
    const lane0 = this.noteGains[0].process(inputs[0] ?? EMPTY, time);
    const lane2 = this.noteGains[1].process(inputs[2] ?? EMPTY, time);
    const lead = this.lead;
    copyStereo(lane0, lead, n);
    addInto(lead, lane2, n);

    // Lead gate and section muting.
    const muting = this.leadMute.starts.length > 0 && this.leadSections && this.songClock.running;
    if (this.leadGate !== 1 || this.leadTarget !== 1 || muting) {
      const step = 1 / (LEAD_GATE_SECONDS * rate);
      for (let i = 0; i < n; i += 1) {
        this.leadGate += Math.max(-step, Math.min(step, this.leadTarget - this.leadGate));
        const g = muting ? this.leadGate * muteSpanGain(this.leadMute, this.songAt(time + i / rate)) : this.leadGate;
        lead[0][i] *= g;
        lead[1][i] *= g;
      }
    }
    copyStereo(inputs[1] ?? EMPTY, this.instrumental, n);

    // Voices: panned; routed ones wait for their stage, the rest are levelled into buses.
    clear(this.loose, n);
    clear(this.harmony, n);
    clear(this.singers, n);
    clear(this.chainedSingers, n);
    for (let v = 0; v < VOICE_COUNT; v += 1) {
      const voice = this.voices[v];
      const input = inputs[FIRST_VOICE_INPUT + v] ?? EMPTY;
      const routed = voice.stage >= 0 && this.stages[voice.stage].delay !== null && this.stageVoice[voice.stage] === v;
      if (input.length === 0 && !routed && voice.gain === 0 && voice.gainTarget === 0) continue;
      voice.pan(input, n, this.smoothing);
      if (!routed) voice.level(voice.panned, voice.vocal ? this.singers : this.loose, n, this.smoothing);
    }

    let upstream = 0;
    const zero = this.tierZero;
    if (zero) {
      this.keys[0] = this.lead;
      this.keys[1] = this.instrumental;
      this.keys[2] = this.lead;
      for (let s = 4; s < STAGE_COUNT; s += 1) {
        const stage = this.stages[s];
        if (!stage.delay) continue;
        const v = this.stageVoice[s];
        const voice = v >= 0 ? this.voices[v] : null;
        const input = voice ? voice.panned : this.silent;
        this.send(stage, input, n, 0);
        stage.delay.process(input, EMPTY, stage.out, EMPTY, stage.active && running);
        if (voice) voice.level(stage.out, voice.vocal ? this.chainedSingers : this.harmony, n, this.smoothing);
      }
      zero[0].process(this.lead, this.instrumental, this.spareA, this.spareB, false);
      copyStereo(this.spareA, this.lead, n);
      copyStereo(this.spareB, this.instrumental, n);
      zero[1].process(this.loose, this.singers, this.spareA, this.spareB, false);
      addInto(this.harmony, this.spareA, n);
      copyStereo(this.spareB, this.singers, n);
      addInto(this.singers, this.chainedSingers, n);
      upstream = zero[0].delay;
    } else {
      addInto(this.harmony, this.loose, n);
    }

    const leadStage = this.stages[0];
    if (leadStage.delay) {
      const instStage = this.stages[1];
      const busStage = this.stages[3];
      let keyed = this.lead;
      if (leadStage.key === 0 || instStage.key === 0 || busStage.key === 0) {
        keyed = this.vocalKey;
        for (let i = 0; i < n; i += 1) {
          keyed[0][i] = this.lead[0][i] + this.harmony[0][i] + this.singers[0][i];
          keyed[1][i] = this.lead[1][i] + this.harmony[1][i] + this.singers[1][i];
        }
      }
      this.keys[0] = keyed;
      this.keys[1] = this.instrumental;
      this.keys[2] = this.lead;
      this.send(leadStage, this.lead, n, upstream);
      this.send(instStage, this.instrumental, n, upstream);
      this.send(busStage, this.harmony, n, upstream);
      leadStage.delay.process(this.lead, this.singers, leadStage.out, this.spareA, leadStage.active && running);
      copyStereo(this.spareA, this.singers, n);
      instStage.delay!.process(this.instrumental, EMPTY, instStage.out, EMPTY, instStage.active && running);
      busStage.delay!.process(this.harmony, EMPTY, busStage.out, EMPTY, busStage.active && running);
      copyStereo(leadStage.out, this.lead, n);
      copyStereo(instStage.out, this.instrumental, n);
      copyStereo(busStage.out, this.harmony, n);
      upstream += leadStage.delay.delay;
    }

    const total = this.total;
    for (let i = 0; i < n; i += 1) {
      total[0][i] = this.lead[0][i] + this.harmony[0][i] + this.singers[0][i];
      total[1][i] = this.lead[1][i] + this.harmony[1][i] + this.singers[1][i];
    }
    this.dsp.process(total, this.instrumental, output);

    const master = this.stages[2];
    if (master.delay && output.length > 0) {
      this.keys[0] = total;
      this.keys[1] = this.instrumental;
      this.keys[2] = this.lead;
      this.send(master, output, n, upstream);
      master.delay.process(output, EMPTY, master.out, EMPTY, master.active && running);
      for (let c = 0; c < output.length; c += 1) {
        const from = master.out[Math.min(c, 1)];
        const to = output[c];
        for (let i = 0; i < n; i += 1) to[i] = from[i];
      }
    }

    // At full level while running, the ramp would multiply by 1.
    const ramped = this.transportGain !== 1 || !running;
    if ((zero || leadStage.delay || master.delay) && output.length > 0 && ramped) {
      const step = 1 / (TRANSPORT_FADE_SECONDS * rate);
      const target = running ? 1 : 0;
      for (let i = 0; i < n; i += 1) {
        this.transportGain += Math.max(-step, Math.min(step, target - this.transportGain));
        for (let c = 0; c < output.length; c += 1) output[c][i] *= this.transportGain;
      }
    }

    this.reportFrames += n;
    if (this.reportFrames > rate / REPORTS_PER_SECOND) {
      this.reportFrames = 0;
      this.report();
    }
  }

  private report(): void {
    const m = this.dsp.meters;
    this.port.postMessage({ compressionDb: m.compressionDb, spaceDb: m.spaceDb, limitingDb: m.limitingDb, spaceBands: m.spaceBands });
    for (let s = 0; s < STAGE_COUNT; s += 1) {
      const stage = this.stages[s];
      if (!stage.delay || stage.id === 0) continue;
      const fallback = this.transportRunning && stage.active && stage.delay.fallbackActive;
      if (fallback !== stage.reportedFallback) {
        stage.reportedFallback = fallback;
        this.port.postMessage({ type: 'vst-fallback', stage: s, active: fallback });
      }
    }
  }
}
