// @vitest-environment node
// The processor as the audio thread runs it: the worklet's globals stubbed, messages over a
// real MessageChannel, blocks of 128 frames.
import { afterEach, describe, expect, it } from 'vitest';
import { readLeadMute } from './leadMute';

type Processor = {
  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
  port: MessagePort;
};
type Scope = { sampleRate: number; currentTime: number; nextPort?: MessagePort; registered?: new (o: object) => Processor };
const scope = globalThis as unknown as Scope & Record<string, unknown>;
scope.AudioWorkletProcessor = class {
  readonly port: MessagePort;
  constructor() {
    this.port = scope.nextPort!;
  }
};
scope.registerProcessor = (name: string, processor: new (o: object) => Processor) => {
  if (name === 'vocal-mix') scope.registered = processor;
};
await import('./mix.worklet');

const open: MessagePort[] = [];
afterEach(() => open.splice(0).forEach((p) => p.close()));

/** Waits, within a bound, until the condition holds. */
async function until(condition: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

function mix(rate: number, processorOptions: object = {}) {
  scope.sampleRate = rate;
  scope.currentTime = 0;
  const channel = new MessageChannel();
  open.push(channel.port1, channel.port2);
  scope.nextPort = channel.port1;
  const processor = new scope.registered!({ processorOptions });
  const handle = channel.port1.onmessage as (e: MessageEvent) => void;
  let handled = 0;
  let sent = 0;
  channel.port1.onmessage = (e) => {
    handle(e);
    handled += 1;
  };
  const received: Record<string, unknown>[] = [];
  channel.port2.onmessage = (e) => received.push(e.data);
  let frame = 0;
  return {
    received,
    async post(message: object, transfer: Transferable[] = []) {
      sent += 1;
      channel.port2.postMessage(message, transfer);
      await until(() => handled === sent, 'the processor to take a message');
    },
    /** Runs blocks; the inputs are given per frame as [input index, left, right] rows. */
    run(blocks: number, inputs: (frame: number) => [number, number, number?][] = () => []) {
      const left: number[] = [];
      const right: number[] = [];
      const out = [new Float32Array(128), new Float32Array(128)];
      for (let b = 0; b < blocks; b += 1) {
        const ins: Float32Array[][] = Array.from({ length: 26 }, () => []);
        for (let i = 0; i < 128; i += 1) {
          for (const [input, l, r] of inputs(frame + i)) {
            if (ins[input].length === 0) ins[input] = r === undefined ? [new Float32Array(128)] : [new Float32Array(128), new Float32Array(128)];
            ins[input][0][i] = l;
            if (r !== undefined) ins[input][1][i] = r;
          }
        }
        scope.currentTime = frame / rate;
        expect(processor.process(ins, [out])).toBe(true);
        left.push(...out[0]);
        right.push(...out[1]);
        frame += 128;
      }
      return { left, right };
    },
    messages: (type: string) => received.filter((m) => m.type === type),
  };
}

describe('the mix processor at construction', () => {
  it('says it is ready and, with no chain, mixes without a transport fade', async () => {
    const m = mix(48000);
    await until(() => m.received.length > 0, 'ready');
    expect(m.received[0]).toEqual({ ready: true });
    const { left } = m.run(4, () => [[0, 0.25], [1, 0.125]]);
    expect(left[300]).toBeCloseTo(0.375, 6); // the transport never ran: no fade without chains
  });

  it.each([
    { rate: 48000, blocks: 38 },
    { rate: 44100, blocks: 35 },
  ])('reports meters every $blocks blocks at $rate Hz', async ({ rate, blocks }) => {
    const m = mix(rate);
    m.run(blocks - 1);
    m.run(1);
    await until(() => m.received.some((r) => typeof r.compressionDb === 'number'), 'meters');
    m.run(blocks - 1);
    const count = () => m.received.filter((r) => typeof r.compressionDb === 'number').length;
    await new Promise((resolve) => setImmediate(resolve));
    expect(count()).toBe(1);
    m.run(1);
    await until(() => count() === 2, 'the second meters');
  });
});

describe('routing', () => {
  it.each([
    { proves: 'gain 16.5 gives a level of 0', entry: { gain: 16.5, pan: 0 }, left: 0, right: 0 },
    { proves: 'gain −1 gives a level of 0', entry: { gain: -1 }, left: 0, right: 0 },
    { proves: 'centre pan is equal power', entry: { gain: 1 }, left: Math.SQRT1_2, right: Math.SQRT1_2 },
    { proves: 'a pan of 3 is taken as 1', entry: { gain: 1, pan: 3 }, left: 0, right: 1 },
    { proves: 'stereo at pan 0.5 is the balance law', entry: { gain: 1, pan: 0.5, stereo: true }, left: 0.7071, right: 1 },
  ])('$proves', async ({ entry, left, right }) => {
    const m = mix(48000);
    await m.post({ type: 'voices', voices: [entry] });
    // Each side of the voice carries its own signal, so a side read from the other shows.
    const out = m.run(40, () => [[3, 0.1, 0.2]]);
    expect(out.left.at(-1)! / 0.1).toBeCloseTo(left, 4);
    expect(out.right.at(-1)! / 0.2).toBeCloseTo(right, 4);
  });

  it('sums both lead lanes side by side; one empty lane lets the other pass', () => {
    const m = mix(48000);
    const both = m.run(1, () => [[0, 0.2, -0.1], [2, 0.3]]);
    expect([both.left[5], both.right[5]].map((v) => +v.toFixed(6))).toEqual([0.5, 0.2]);
    const one = m.run(1, () => [[2, 0.3, -0.05]]);
    expect([one.left[5], one.right[5]].map((v) => +v.toFixed(6))).toEqual([0.3, -0.05]);
  });
});

describe('lead mute', () => {
  it('reads spans 1, 2, 1.5, 3, 4, 5 as 1..2 and 4..5', () => {
    expect(readLeadMute([1, 2, 1.5, 3, 4, 5, 6])).toEqual({ starts: [1, 4], ends: [2, 5] });
  });

  it.each([
    { song: 1.5, gain: 0 },
    { song: 2.5, gain: 1 },
    { song: 4.5, gain: 0 },
    { song: 5.5, gain: 1 },
  ])('mutes the lead at song $song s only inside a kept span', async ({ song, gain }) => {
    const m = mix(48000);
    await m.post({ type: 'lead-mute', spans: [1, 2, 1.5, 3, 4, 5] });
    await m.post({ type: 'vst-clock', clock: { running: true, when: -song, offset: 0, speed: 1 } });
    // A stereo lead: a section mute silences both of its sides.
    const muted = m.run(1, () => [[0, 0.5, -0.25]]);
    expect(muted.left[64]).toBeCloseTo(0.5 * gain, 6);
    expect(muted.right[64]).toBeCloseTo(-0.25 * gain, 6);
    await m.post({ type: 'vst-clock', clock: { running: true, when: -song, offset: 0, speed: 1 }, sections: false });
    const open = m.run(1, () => [[0, 0.5, -0.25]]);
    expect([open.left[64], open.right[64]]).toEqual([0.5, -0.25]);
  });

  it('a lead that is not audible falls silent on both sides within 8 ms', async () => {
    const m = mix(48000);
    await m.post({ audibleTracks: [true, true], leadAudible: false });
    const { left, right } = m.run(4, () => [[0, 0.5, -0.25], [1, 0.1, 0.2]]);
    expect([left[383], right[383]].map((v) => +v.toFixed(6))).toEqual([0.1, 0.2]);
  });
});

describe('chain stages', () => {
  it.each([
    { proves: 'one chain at 48 kHz', rate: 48000, stages: [0], frames: 16896 },
    { proves: 'one chain at 44.1 kHz', rate: 44100, stages: [0], frames: 16384 },
    { proves: 'a track chain and a master chain', rate: 48000, stages: [5, 2], frames: 33792 },
    { proves: 'stage 27 is stage 0', rate: 48000, stages: [27], frames: 16896 },
  ])('"vst-delay": $proves gives $frames frames', async ({ rate, stages, frames }) => {
    const m = mix(rate);
    for (const [i, stage] of stages.entries()) await m.post({ type: 'vst-config', stage, id: i + 1, latency: 0 });
    expect(m.messages('vst-delay').at(-1)).toEqual({ type: 'vst-delay', frames });
  });

  it('a stage of 27 activates stage 0, which reports its fallback', async () => {
    const m = mix(48000);
    await m.post({ type: 'vst-config', stage: 0, id: 7 });
    await m.post({ type: 'vst-active', stage: 27, active: true });
    await m.post({ type: 'vst-transport', running: true });
    m.run(38 * 4, () => [[0, 0.1]]);
    await until(() => m.messages('vst-fallback').length > 0, 'a fallback report');
    expect(m.messages('vst-fallback')[0]).toEqual({ type: 'vst-fallback', stage: 0, active: true });
  });

  it('an output block beyond the line re-lays the tier within 2 s, and refuses beyond', async () => {
    const m = mix(48000);
    await m.post({ type: 'vst-config', stage: 0, id: 3 });
    await m.post({ type: 'vst-output', id: 3, start: 0, latency: 20000, pcm: new Float32Array(256) });
    expect(m.messages('vst-delay').at(-1)).toEqual({ type: 'vst-delay', frames: 36864 });
    expect(m.messages('vst-error')).toEqual([]);
    await m.post({ type: 'vst-output', id: 3, start: 0, latency: 96001, pcm: new Float32Array(256) });
    await until(() => m.messages('vst-error').length > 0, 'the refusal');
    expect(m.messages('vst-error')).toEqual([{ type: 'vst-error', stage: 0, message: 'A plugin chain returned invalid audio.' }]);
  });

  it('sends chain input in packets of 1,024 frames on the stage port, with the key', async () => {
    const m = mix(48000);
    const stream = new MessageChannel();
    open.push(stream.port1, stream.port2);
    const packets: Record<string, unknown>[] = [];
    stream.port2.onmessage = (e) => packets.push(e.data);
    await m.post({ type: 'vst-config', stage: 1, id: 9, latency: 0, port: stream.port1 }, [stream.port1]);
    await m.post({ type: 'vst-key', stage: 1, source: 2 });
    await m.post({ type: 'vst-transport', running: true });
    m.run(16, () => [[1, 0.5, -0.5], [0, 0.25, -0.125]]);
    await until(() => packets.length === 2, 'two packets');
    expect(packets.map((p) => [p.type, p.id, p.start, p.channels, (p.pcm as Float32Array).length])).toEqual([
      ['vst-input', 9, 0, 4, 4096],
      ['vst-input', 9, 1024, 4, 4096],
    ]);
    const pcm = packets[0].pcm as Float32Array;
    // The instrumental's left and right, then the key's (the lead) left and right.
    expect([pcm[0], pcm[1024], pcm[2048], pcm[3072]]).toEqual([0.5, -0.5, 0.25, -0.125]);
  });

  // Lead, instrumental and a two-channel singer, each side with a signal of its own: however
  // a tier delays them, the mix must come out with each side where it went in.
  it.each([
    { proves: 'the lead\u2019s stage, with the singers beside it', stage: 0 },
    { proves: 'the instrumental\u2019s stage', stage: 1 },
    { proves: 'the master stage', stage: 2 },
    { proves: 'the harmony bus stage', stage: 3 },
    { proves: 'a track stage, with the unrouted audio on the tier\u2019s own lines', stage: 5 },
  ])('a chain line on $proves keeps left and right apart', async ({ stage }) => {
    const m = mix(48000);
    const inputs = (): [number, number, number][] => [[0, 0.3, -0.2], [1, 0.1, 0.05], [3, 0.02, -0.04]];
    await m.post({ type: 'voices', voices: [{ gain: 1, vocal: true, stereo: true }] });
    m.run(40, inputs); // the singer's level glides up to 1 first
    await m.post({ type: 'vst-config', stage, id: 1 });
    await m.post({ type: 'vst-transport', running: true });
    const delay = (m.messages('vst-delay').at(-1) as { frames: number }).frames;
    const { left, right } = m.run(delay / 128 + 2, inputs);
    expect([left[delay - 1], right[delay - 1]]).toEqual([0, 0]);
    expect(left.at(-1)!).toBeCloseTo(0.42, 5);
    expect(right.at(-1)!).toBeCloseTo(-0.19, 5);
  });

  it('a stage whose stream failed sends no more packets; the others go on', async () => {
    const m = mix(48000);
    const packets: Record<number, number> = { 8: 0, 9: 0 };
    for (const [stage, id] of [[4, 8], [5, 9]]) {
      const stream = new MessageChannel();
      open.push(stream.port1, stream.port2);
      stream.port2.onmessage = () => (packets[id] += 1);
      await m.post({ type: 'vst-config', stage, id, latency: 0, port: stream.port1 }, [stream.port1]);
    }
    await m.post({ type: 'vst-transport', running: true });
    m.run(8);
    await until(() => packets[8] === 1 && packets[9] === 1, 'a packet from each stage');
    await m.post({ type: 'vst-failed', id: 8 });
    m.run(16);
    await until(() => packets[9] === 3, 'two more packets from the working stage');
    // Both stages post in the same blocks: one more turn delivers anything the failed one sent.
    await new Promise((resolve) => setImmediate(resolve));
    expect(packets[8]).toBe(1);
  });

  it.each([
    { proves: 'with a chain line the output fades to 0 in 5 ms', chain: true, at0: 0.3 * (1 - 1 / 240), at240: 0 },
    { proves: 'without chain lines the output is not faded', chain: false, at0: 0.3, at240: 0.3 },
  ])('transport stop: $proves', async ({ chain, at0, at240 }) => {
    const m = mix(48000);
    if (chain) await m.post({ type: 'vst-config', stage: 5, id: 1 });
    await m.post({ type: 'vst-transport', running: true });
    const delay = chain ? 16896 : 0;
    m.run(delay / 128 + 4, () => [[0, 0.3]]);
    await m.post({ type: 'vst-transport', running: false });
    const { left } = m.run(3, () => [[0, 0.3]]);
    expect(left[0]).toBeCloseTo(at0, 6);
    expect(left[240]).toBeCloseTo(at240, 6);
  });
});

describe('the export form', () => {
  it('two inputs and one {settings, ceiling} message reduce to the effects', async () => {
    const m = mix(44100, { inactiveSpaceExport: true });
    await m.post({ settings: { bypass: true }, ceiling: 0.5 });
    const { left } = m.run(2, (f) => [[0, f === 100 ? 0.9 : 0.1], [1, 0.05]]);
    expect(left[50]).toBeCloseTo(0.15, 6);
    expect(left[100]).toBeCloseTo(0.5, 6);
  });
});
