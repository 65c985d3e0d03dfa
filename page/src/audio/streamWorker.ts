// The live plugin stream as its worker runs it: one socket to the plugin host, one port to
// the chain stage. Blocks go out as they come (queued while the socket connects), answers
// are matched by their start in any order, and a dead, slow or confused connection fails the
// stream once: the stage plays dry from then on and the page hears why.
import { readResponse, requestFrame, responseBytes, responseStart, RESPONSE_HEADER_BYTES } from './streamFrames';

const CONNECT_LIMIT_MS = 3000;
const WATCHDOG_MS = 250;
const PENDING_LIMIT_MS = 3000;
/** Blocks in flight or waiting: 96 blocks of 1,024 frames are about 2 s at 48 kHz. */
const STALL_BLOCKS = 96;
const STALL_BYTES = 1_048_576;

const STREAM_FAILURES = {
  timedOut: 'Nectar audio connection timed out.',
  failed: 'The audio connection failed.',
  closed: 'The audio connection closed.',
  invalid: 'Invalid Nectar audio response.',
  unexpected: 'Nectar returned an unexpected audio block.',
  stalled: 'The audio connection stalled.',
  silent: 'Nectar stopped returning audio.',
} as const;

/** The start record the page sends once. */
export interface StreamStart {
  port: MessagePort;
  id: number;
  endpoint: string;
}

interface StageInput {
  type: 'vst-input';
  id: number;
  start: number;
  song: unknown;
  pcm: Float32Array;
  channels: unknown;
}

/** The part of a WebSocket the worker uses. */
export interface StreamSocket {
  readonly readyState: number;
  readonly bufferedAmount: number;
  binaryType: BinaryType;
  onopen: ((event: Event) => void) | null;
  onerror: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  send(data: ArrayBuffer): void;
  close(): void;
}

const OPEN = 1;
const CONNECTING = 0;

const isInput = (value: unknown, id: number): value is StageInput => {
  const m = value as Partial<StageInput> | null;
  return m?.type === 'vst-input' && m.id === id && m.pcm instanceof Float32Array && typeof m.start === 'number';
};

/** A block that owns its whole buffer, so the stage can send its next packet in it. */
const ownsBuffer = (pcm: Float32Array): boolean => pcm.byteOffset === 0 && pcm.buffer.byteLength === pcm.byteLength;

export class StreamWorker {
  private readonly pending = new Map<number, { frames: number; sent: number }>();
  private queued: StageInput[] = [];
  /**
   * Stereo input blocks already copied into their frames, to carry answers back. The stage
   * sends each packet in the buffer of an answer it was given, so in steady state the same
   * buffers go round. An answer handed on as a view into the socket's message is no buffer
   * of its own: the stage cannot keep it, and the audio thread allocates every packet.
   */
  private readonly spare: Float32Array[] = [];
  /** The last request sent: the socket copied it, so the next block is written over it. */
  private frame: ArrayBuffer | undefined;
  private failed = false;
  private readonly socket: StreamSocket;

  constructor(
    private readonly start: StreamStart,
    private readonly toPage: (message: { error: string }) => void,
    openSocket: (endpoint: string) => StreamSocket = (endpoint) => new WebSocket(endpoint),
  ) {
    const socket = openSocket(start.endpoint);
    this.socket = socket;
    socket.binaryType = 'arraybuffer';
    setTimeout(() => {
      if (socket.readyState === CONNECTING) this.fail(STREAM_FAILURES.timedOut);
    }, CONNECT_LIMIT_MS);
    socket.onopen = () => {
      const queued = this.queued;
      this.queued = [];
      for (const input of queued) this.send(input);
    };
    socket.onerror = () => this.fail(STREAM_FAILURES.failed);
    socket.onclose = () => this.fail(STREAM_FAILURES.closed);
    socket.onmessage = (event) => this.answered(event.data);
    setInterval(() => {
      const oldest = this.pending.values().next();
      if (!oldest.done && performance.now() - oldest.value.sent > PENDING_LIMIT_MS) this.fail(STREAM_FAILURES.silent);
    }, WATCHDOG_MS);
    start.port.onmessage = (event) => this.input(event.data);
  }

  private input(data: unknown): void {
    if (this.failed || !isInput(data, this.start.id)) return;
    if (this.pending.size + this.queued.length >= STALL_BLOCKS || this.socket.bufferedAmount > STALL_BYTES) {
      this.fail(STREAM_FAILURES.stalled);
      return;
    }
    if (this.socket.readyState === OPEN) this.send(data);
    else this.queued.push(data);
  }

  private send(input: StageInput): void {
    const { bytes, frames } = requestFrame(this.start.id, input.start, input.song, input.pcm, input.channels === 4 ? 4 : 2, this.frame);
    this.frame = bytes;
    // A block sent again for one start replaces the older entry and its age.
    this.pending.delete(input.start);
    this.pending.set(input.start, { frames, sent: performance.now() });
    this.socket.send(bytes);
    if (input.pcm.length === 2 * frames && ownsBuffer(input.pcm) && this.spare.length < STALL_BLOCKS) this.spare.push(input.pcm);
  }

  private answered(data: unknown): void {
    if (this.failed) return;
    if (typeof data === 'string') {
      this.fail(data);
      return;
    }
    if (!(data instanceof ArrayBuffer) || data.byteLength < RESPONSE_HEADER_BYTES) {
      this.fail(STREAM_FAILURES.invalid);
      return;
    }
    const start = responseStart(data);
    const request = this.pending.get(start);
    if (!request || data.byteLength !== responseBytes(request.frames)) {
      this.fail(STREAM_FAILURES.unexpected);
      return;
    }
    this.pending.delete(start);
    const { latency, pcm: view } = readResponse(data);
    const pcm = this.spare.at(-1)?.length === view.length ? this.spare.pop()! : new Float32Array(view.length);
    pcm.set(view);
    this.start.port.postMessage({ type: 'vst-output', id: this.start.id, start, latency, pcm }, [pcm.buffer]);
  }

  private fail(text: string): void {
    if (this.failed) return;
    this.failed = true;
    this.socket.close();
    this.pending.clear();
    this.queued = [];
    this.spare.length = 0;
    this.start.port.postMessage({ type: 'vst-failed', id: this.start.id });
    this.toPage({ error: text });
  }
}
