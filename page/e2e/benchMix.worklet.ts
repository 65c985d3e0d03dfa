// The benchmarks' mix: the live mix processor with a chain on every stage whose stream lives
// in the render thread and answers each packet with its own audio (latency 0) at the start of
// the next block, as a message between blocks. An offline context hands a real port's
// messages to the render thread only while it is suspended, so pumping real ports would time
// the suspends, and answers held back by a render already resumed reach the lines too late.
// processorOptions.setup is a list of messages handled as if posted to the node before the
// first block; they follow the chains' "vst-config" and "vst-active". The message "done" is
// answered with "done", after every report posted before it.
import { VocalMixProcessor, type MixProcessorOptions } from '../src/audio/vocalMixProcessor';
import { PACKET_FRAMES, STAGE_COUNT } from '../src/audio/chainStage';

const STEREO_FLOATS = 2 * PACKET_FRAMES;

/** A stream that keeps the one packet it was sent and answers it when asked. */
class EchoStream {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  private pending: { start: number; pcm: Float32Array } | null = null;

  constructor(readonly id: number) {}

  start(): void {}
  close(): void {}

  postMessage(message: { start: number; pcm: Float32Array }): void {
    this.pending = message;
  }

  answer(): void {
    const m = this.pending;
    if (!m) return;
    this.pending = null;
    const pcm = m.pcm.length === STEREO_FLOATS ? m.pcm : m.pcm.subarray(0, STEREO_FLOATS);
    this.onmessage?.({ data: { type: 'vst-output', id: this.id, start: m.start, latency: 0, pcm } });
  }
}

const setupOf = (options: MixProcessorOptions): unknown[] => {
  const o = options.processorOptions;
  return typeof o === 'object' && o !== null && Array.isArray((o as { setup?: unknown }).setup) ? (o as { setup: unknown[] }).setup : [];
};

class BenchMixProcessor extends VocalMixProcessor {
  private readonly streams: EchoStream[] = [];

  constructor(options: MixProcessorOptions = {}) {
    super(options);
    const handle = this.port.onmessage;
    const deliver = (data: unknown) => handle?.call(this.port, { data } as MessageEvent);
    this.port.onmessage = (event: MessageEvent) => (event.data === 'done' ? this.port.postMessage('done') : deliver(event.data));
    for (let stage = 0; stage < STAGE_COUNT; stage += 1) {
      const stream = new EchoStream(stage + 1);
      this.streams.push(stream);
      deliver({ type: 'vst-config', stage, id: stream.id, latency: 0, port: stream });
      deliver({ type: 'vst-active', stage, active: true });
    }
    for (const message of setupOf(options)) deliver(message);
  }

  override process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    for (const stream of this.streams) stream.answer();
    return super.process(inputs, outputs);
  }
}

registerProcessor('vocal-mix-bench', BenchMixProcessor);
