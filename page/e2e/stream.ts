// A test page, not part of the product: drives the live plugin stream worker, the stream
// link and the mix engine from the production build against the stand-in host that the
// browser suite runs, and keeps what came back for the suite to read.
import type { StreamOpened } from '../src/domain/audio';
import { ChainStreamLink, startStreamWorker } from '../src/audio/chainStreamLink';
import { MIX_NODE_OPTIONS, MixEngine } from '../src/audio/mixEngine';
import { MIX_PROCESSOR, mixWorkletUrl } from '../src/audio/mixWorklet';
import { chain, slot } from '../src/testing/chains';
import tapUrl from './streamTap.worklet.ts?worker&url';

const FRAMES = 1024;

interface Input {
  start: number;
  song?: number | string;
  channels?: number;
  id?: number;
}

/** One worker driven as a chain stage drives it. */
class Exchange {
  outputs: { start: number; latency: number; frames: number; first: number; ownBuffer: boolean; at: number }[] = [];
  failed: { id: number; at: number }[] = [];
  errors: { error: string; at: number }[] = [];
  readonly opened = performance.now();
  private readonly worker = startStreamWorker();
  private readonly stage = new MessageChannel();

  constructor(
    readonly id: number,
    endpoint: string,
  ) {
    this.stage.port2.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'vst-output') {
        const pcm = m.pcm as Float32Array;
        const ownBuffer = pcm.byteOffset === 0 && pcm.buffer.byteLength === pcm.byteLength;
        this.outputs.push({ start: m.start, latency: m.latency, frames: pcm.length / 2, first: pcm[0], ownBuffer, at: performance.now() - this.opened });
      } else if (m.type === 'vst-failed') this.failed.push({ id: m.id, at: performance.now() - this.opened });
    };
    this.worker.onmessage = (event) => this.errors.push({ error: event.data.error, at: performance.now() - this.opened });
    this.worker.postMessage({ port: this.stage.port1, id, endpoint }, [this.stage.port1]);
  }

  send(inputs: Input[]): void {
    for (const input of inputs) {
      const channels = input.channels ?? 2;
      const pcm = new Float32Array(channels * FRAMES).fill(input.start / FRAMES);
      const song = input.song === 'NaN' ? Number.NaN : (input.song ?? 1);
      this.stage.port2.postMessage({ type: 'vst-input', id: input.id ?? this.id, start: input.start, song, pcm, channels }, [pcm.buffer]);
    }
  }

  end(): void {
    this.worker.terminate();
  }
}

/** A stream link whose node is a port the page reads. */
function linkOn(endpoint: string, startWorker?: () => Worker) {
  const node = new MessageChannel();
  const posted: Record<string, unknown>[] = [];
  const errors: string[] = [];
  const closedStreams: number[] = [];
  const stageSeen: unknown[] = [];
  node.port2.onmessage = (event) => {
    const { port, ...rest } = event.data;
    posted.push(port ? { ...rest, port: 'port' } : rest);
    if (!port) return;
    // Play the chain stage: one block of input, and whatever the stream answers.
    const stagePort = port as MessagePort;
    stagePort.onmessage = (reply) => stageSeen.push({ type: reply.data.type, id: reply.data.id });
    const pcm = new Float32Array(2 * FRAMES);
    stagePort.postMessage({ type: 'vst-input', id: rest.id, start: 0, song: 0, pcm, channels: 2 }, [pcm.buffer]);
  };
  const info: StreamOpened = { id: 21, latency: 128, slots: {}, sidechain: {}, endpoint };
  const link = new ChainStreamLink({ port: node.port1 }, info, (text) => errors.push(text), 3, 'The harmony bus chain', 'The harmonies', {
    startWorker: startWorker ?? startStreamWorker,
    closeStream: async (id) => {
      closedStreams.push(id);
      throw new Error('ignored');
    },
  });
  return { link, posted, errors, closedStreams, stageSeen };
}

/** The tapped output of a mix engine whose instrumental runs through one live chain. */
async function mixThroughChain(endpoint: string, seconds: number) {
  const context = new AudioContext({ sampleRate: 48000 });
  await context.resume();
  await context.audioWorklet.addModule(tapUrl);
  const statuses: { text: string | null; frame: number }[] = [];
  const opened: StreamOpened = { id: 11, latency: 256, slots: { x: 256 }, sidechain: {}, endpoint };
  const never = () => Promise.reject(new Error('not used'));
  const engine = await MixEngine.start(
    context,
    () => {},
    () => {},
    (text) => statuses.push({ text, frame: Math.round(context.currentTime * context.sampleRate) }),
    () => {},
    () => {},
    {
      backend: {
        openVst3Stream: async () => opened,
        updateVst3Graph: never,
        closeVst3Stream: async () => null,
        editVst3Stream: never,
        snapshotVst3Stream: never,
      },
    },
  );
  const delays: number[] = [];
  engine.node.port.addEventListener('message', (event) => {
    if (event.data?.type === 'vst-delay') delays.push(event.data.frames);
  });
  const tap = new AudioWorkletNode(context, 'stream-tap', { numberOfInputs: 2, numberOfOutputs: 1, channelCount: 1, channelCountMode: 'explicit' });
  const chunks: { frame: number; out: Float32Array; src: Float32Array }[] = [];
  tap.port.onmessage = (event) => chunks.push(event.data);
  engine.node.connect(tap, 0, 0);
  tap.connect(context.destination);

  engine.source(true);
  await engine.syncChain('instrumental', chain({ pre: [slot('x')] }), true);
  const rate = context.sampleRate;
  const length = Math.round(seconds * rate);
  const buffer = context.createBuffer(1, length, rate);
  const samples = buffer.getChannelData(0);
  for (let i = 0; i < length; i += 1) samples[i] = 0.4 * Math.sin((2 * Math.PI * 220 * i) / rate) * (0.6 + 0.4 * Math.sin((2 * Math.PI * 3 * i) / rate));
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(engine.node, 0, 1);
  source.connect(tap, 0, 1);
  source.start(context.currentTime + 0.05);
  await new Promise((resolve) => setTimeout(resolve, (seconds + 0.6) * 1000));
  engine.close();
  await context.close();

  // The tapped chunks in the order they were rendered. A busy machine can make the context's
  // clock skip quanta it never rendered; the mix's delay counts rendered frames, so the
  // comparison does too, and each status's context frame becomes the rendered frame at it.
  const size = chunks[0].out.length;
  const out = new Float32Array(chunks.length * size);
  const src = new Float32Array(chunks.length * size);
  chunks.forEach((c, i) => {
    out.set(c.out, i * size);
    src.set(c.src, i * size);
  });
  const rendered = (frame: number) => {
    let i = chunks.length - 1;
    while (i >= 0 && chunks[i].frame > frame) i -= 1;
    return i < 0 ? 0 : i * size + Math.min(size, frame - chunks[i].frame);
  };
  return {
    out: Array.from(out),
    src: Array.from(src),
    statuses: statuses.map((s) => ({ text: s.text, at: rendered(s.frame) })),
    delays,
    rate,
  };
}

/** The benchmark's stream worker: the product's, timing each block where it reaches it. */
const startBenchWorker = () => new Worker(new URL('./streamBench.worker.ts', import.meta.url), { type: 'module' });

/**
 * Live streams on the track stages 4.. of a real-time mix for a while, each stage's port
 * handed to its stream worker as the app hands it; the workers time the round trips.
 */
async function benchStreams(endpoint: string, streams: number, seconds: number) {
  const context = new AudioContext({ sampleRate: 48000 });
  await context.resume();
  await context.audioWorklet.addModule(mixWorkletUrl);
  const node = new AudioWorkletNode(context, MIX_PROCESSOR, MIX_NODE_OPTIONS);
  node.connect(context.destination);
  const fallbacks: number[] = [];
  const refused: number[] = [];
  node.port.onmessage = (event) => {
    if (event.data?.type === 'vst-fallback' && event.data.active) fallbacks.push(event.data.stage);
    if (event.data?.type === 'vst-error') refused.push(event.data.stage);
  };
  const tone = new OscillatorNode(context, { frequency: 330 });
  const level = new GainNode(context, { gain: 0.2 });
  tone.connect(level);
  const failed: string[] = [];
  const began = performance.now();
  const since = () => (performance.now() - began) / 1000;
  const open = new Set<number>();
  const answered = new Set<number>();
  const reports: Promise<number[]>[] = [];
  const workers: Worker[] = [];
  for (let i = 0; i < streams; i += 1) {
    const stage = 4 + i;
    const id = 100 + i;
    const channel = new MessageChannel();
    const worker = startBenchWorker();
    let report: (rtts: number[]) => void = () => {};
    reports.push(new Promise((resolve) => (report = resolve)));
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.open) open.add(stage);
      else if (m.answered) answered.add(stage);
      else if (m.rtts) report(m.rtts);
      else failed.push(`${stage} at ${since().toFixed(1)} s: ${m.error}`);
    };
    worker.postMessage({ port: channel.port1, id, endpoint }, [channel.port1]);
    workers.push(worker);
    node.port.postMessage({ type: 'vst-active', stage, active: true });
    node.port.postMessage({ type: 'vst-config', stage, id, latency: 0, port: channel.port2 }, [channel.port2]);
    level.connect(node, 0, 3 + i);
  }
  node.port.postMessage({
    type: 'voices',
    voices: Array.from({ length: streams }, (_, i) => ({ pan: 0, gain: 1, vocal: false, stereo: false, stage: 4 + i })),
  });
  tone.start();
  // Measured from a transport start after every stream has connected and answered, as when
  // the user presses play on a loaded session: blocks that wait for a socket still opening
  // count toward the stall limit, and a loaded machine can take seconds to open sixteen.
  const until = async (done: () => boolean) => {
    const by = performance.now() + 10_000;
    while (!done() && performance.now() < by) await new Promise((resolve) => setTimeout(resolve, 50));
  };
  await until(() => open.size + failed.length >= streams);
  node.port.postMessage({ type: 'vst-transport', running: true });
  await until(() => answered.size + failed.length >= streams);
  node.port.postMessage({ type: 'vst-transport', running: false });
  node.port.postMessage({ type: 'vst-transport', running: true });
  for (const worker of workers) worker.postMessage({ measure: true });
  const measuredFrom = since();
  fallbacks.length = 0;
  const contextBegan = context.currentTime;
  const wallBegan = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const played = context.currentTime - contextBegan;
  const wall = (performance.now() - wallBegan) / 1000;
  for (const worker of workers) worker.postMessage({ report: true });
  const reportBy = new Promise<number[][]>((_, reject) => setTimeout(() => reject(new Error('a stream worker did not report')), 10_000));
  const rtts = (await Promise.race([Promise.all(reports), reportBy])).flat();
  for (const worker of workers) worker.terminate();
  await context.close();
  return { rtts, fallbacks, refused, failed, played, wall, connected: answered.size, measuredFrom };
}

const exchanges: Exchange[] = [];
const lab = {
  open(id: number, endpoint: string): number {
    exchanges.push(new Exchange(id, endpoint));
    return exchanges.length - 1;
  },
  send(handle: number, inputs: Input[]): void {
    exchanges[handle].send(inputs);
  },
  seen(handle: number) {
    const { outputs, failed, errors } = exchanges[handle];
    return { outputs, failed, errors };
  },
  end(handle: number): void {
    exchanges[handle].end();
  },
  links: [] as ReturnType<typeof linkOn>[],
  link(endpoint: string, missingWorker = false): number {
    const start = missingWorker ? () => new Worker('/no-such-worker.js', { type: 'module' }) : undefined;
    lab.links.push(linkOn(endpoint, start));
    return lab.links.length - 1;
  },
  linkSeen(handle: number) {
    const { link, posted, errors, closedStreams, stageSeen } = lab.links[handle];
    return { failed: link.failed, posted, errors, closedStreams, stageSeen };
  },
  closeLink(handle: number): void {
    lab.links[handle].link.close();
  },
  mixThroughChain,
  benchStreams,
};

Object.assign(window, { streamLab: lab });
document.getElementById('lab')?.setAttribute('data-ready', '');
