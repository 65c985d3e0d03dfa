// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ChainDelayLine, chainDelayFrames } from './chainDelayLine';

const RATE = 48000;
const BLOCK = 128;

/** Runs n frames of a constant dry input through the line; returns the left output. */
function run(line: ChainDelayLine, frames: number, dry: number | ((frame: number) => number), active: boolean) {
  const out = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
  const result: number[] = [];
  for (let done = 0; done < frames; done += BLOCK) {
    const start = line.position;
    const input = new Float32Array(BLOCK).map((_, i) => (typeof dry === 'number' ? dry : dry(start + i)));
    line.process([input], [], out, [], active);
    result.push(...out[0]);
  }
  return result;
}

/** Answers every input frame from `from` for `count` frames with the given wet value. */
function answer(line: ChainDelayLine, from: number, count: number, wet: number, skip?: number) {
  for (let start = from; start < from + count; start += 1024) {
    const frames = Math.min(1024, from + count - start);
    const pcm = new Float32Array(frames * 2).fill(wet);
    if (skip !== undefined && skip >= start && skip < start + frames) {
      // A packet with a hole: send the parts around the skipped frame.
      const before = skip - start;
      if (before > 0) expect(line.receive(start, 0, pcm.subarray(0, before * 2).fill(wet))).toBe(true);
      const after = frames - before - 1;
      if (after > 0) expect(line.receive(skip + 1, 0, new Float32Array(after * 2).fill(wet))).toBe(true);
    } else {
      expect(line.receive(start, 0, pcm)).toBe(true);
    }
  }
}

describe('chainDelayFrames and the line size', () => {
  it.each([
    { rate: 48000, latency: 0, delay: 16896, capacity: 131072 },
    { rate: 44100, latency: 0, delay: 16384, capacity: 131072 },
    { rate: 48000, latency: 20000, delay: 36864, capacity: 262144 },
  ])('$rate Hz, latency $latency', ({ rate, latency, delay, capacity }) => {
    expect(chainDelayFrames(latency, rate)).toBe(delay);
    const line = new ChainDelayLine(latency, rate);
    expect([line.delay, line.capacity, line.maxLatency]).toEqual([delay, capacity, delay - 2048]);
  });

  it('takes a minimum made up to whole blocks', () => {
    expect(new ChainDelayLine(0, RATE, 20001).delay).toBe(20096);
  });
});

describe('ChainDelayLine.receive', () => {
  const pcm = (frames: number, value = 0.1) => new Float32Array(frames * 2).fill(value);
  const nan = pcm(4);
  nan[5] = Number.NaN;
  it.each([
    { proves: 'latency at the reach is taken', start: 14848, latency: 14848, block: pcm(16), taken: true },
    { proves: 'one frame more latency is refused', start: 14849, latency: 14849, block: pcm(16), taken: false },
    { proves: 'a 1,024-frame block is taken', start: 0, latency: 0, block: pcm(1024), taken: true },
    { proves: 'a 1,025-frame block is refused', start: 0, latency: 0, block: pcm(1025), taken: false },
    { proves: 'an odd number of floats is refused', start: 0, latency: 0, block: new Float32Array(7), taken: false },
    { proves: 'an empty block is refused', start: 0, latency: 0, block: new Float32Array(0), taken: false },
    { proves: 'a negative start is refused', start: -1, latency: 0, block: pcm(4), taken: false },
    { proves: 'a fractional start is refused', start: 1.5, latency: 0, block: pcm(4), taken: false },
    { proves: 'a fractional latency is refused', start: 10, latency: 0.5, block: pcm(4), taken: false },
    { proves: 'one NaN sample refuses the block', start: 0, latency: 0, block: nan, taken: false },
    { proves: 'a block beyond the ring is refused', start: 131072, latency: 0, block: pcm(1), taken: false },
  ])('$proves', ({ start, latency, block, taken }) => {
    const line = new ChainDelayLine(0, RATE);
    expect(line.receive(start, latency, block)).toBe(taken);
    // A taken block plays wet at its input frame 0; a refused one leaves nothing behind,
    // so the active output falls back to dry at gain 1 once the bridge has faded.
    run(line, line.delay, 0.5, true);
    const out = run(line, 512, 0.5, true);
    if (taken) expect(out[0]).toBeCloseTo(0.1, 6);
    else expect([out[0], out[300]]).toEqual([0, 0.5]);
  });

  it('takes a block whose first frames were already played and plays the rest wet', () => {
    const line = new ChainDelayLine(0, RATE);
    run(line, 256, 0.5, false); // input frames 0..255 are written inactive ...
    run(line, line.delay, 0.5, true); // ... and played (plain dry, the line stays wet)
    expect(line.receive(192, 0, pcm(128, 0.25))).toBe(true);
    const out = run(line, 128, 0.5, true);
    expect(out.slice(0, 64).every((v) => Math.abs(v - 0.25) < 1e-7)).toBe(true);
    expect(line.fallbackActive).toBe(true); // frame 320 had no wet frame
  });
});

describe('ChainDelayLine.process', () => {
  it.each([
    { proves: 'after construction', flushAt: 0 },
    { proves: 'after flush', flushAt: 1000 * BLOCK },
  ])('is silent for exactly delay frames $proves, companion too', ({ flushAt }) => {
    const line = new ChainDelayLine(0, RATE);
    const companion = [new Float32Array(BLOCK).fill(0.3)];
    const out = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    const compOut = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    const left: number[] = [];
    const backing: number[] = [];
    for (let f = 0; f < flushAt + line.delay + BLOCK; f += BLOCK) {
      if (f === flushAt) {
        line.flush();
        left.length = 0;
        backing.length = 0;
      }
      line.process([new Float32Array(BLOCK).fill(0.5)], companion, out, compOut, false);
      left.push(...out[0]);
      backing.push(...compOut[1]);
    }
    expect(left.findIndex((v) => v !== 0)).toBe(line.delay);
    expect(backing.findIndex((v) => v !== 0)).toBe(line.delay);
    expect(left[line.delay]).toBe(0.5);
    expect(backing[line.delay]).toBeCloseTo(0.3, 6);
  });

  it('plays dry at gain 1 when no wet frame ever came, bridged from the last sample', () => {
    const line = new ChainDelayLine(0, RATE);
    const out = run(line, line.delay + BLOCK, 0.5, true);
    expect(out[line.delay]).toBe(0); // the bridge joins the silence before
    expect(out[line.delay + 120]).toBeCloseTo(0.25, 6);
    expect(line.fallbackActive).toBe(true);
    const later = run(line, BLOCK * 2, 0.5, true);
    expect(later.at(-1)).toBe(0.5);
  });

  it.each([
    { proves: '12 dB louder wet gives about 3.98', wet: 0.1 * 10 ** (12 / 20), gain: 3.98 },
    { proves: '30 dB louder wet is held at 8', wet: 0.1 * 10 ** (30 / 20), gain: 8 },
  ])('fallback gain: $proves', ({ wet, gain }) => {
    const line = new ChainDelayLine(0, RATE);
    const frames = line.delay + 24064;
    answer(line, 0, 24064, wet);
    run(line, frames, 0.1, true); // 0.5 s of healthy wet: the powers settle
    expect(line.fallbackActive).toBe(false);
    const out = run(line, 1024, 0.1, true); // nothing more came back: fallback
    expect(out.at(-1)! / 0.1).toBeCloseTo(gain, 2);
  });

  it('returns to wet after 1,024 healthy frames, over the fade; a gap restarts the count', () => {
    const line = new ChainDelayLine(0, RATE);
    const d = line.delay;
    run(line, d + 256, 0.5, true); // frames 0..255 play in fallback
    // Wet for the next frames, but with a hole at frame 256 + 600.
    answer(line, 256, 4096, 0.2, 256 + 600);
    const out = run(line, 4096, 0.5, true);
    // The hole restarts the run: 1,024 more frames after it, then 240 frames of fade.
    const back = 600 + 1 + 1023;
    expect(out[back - 1]).toBeCloseTo(0.5, 6);
    expect(out[back]).toBeCloseTo(0.5 * (1 - 1 / 240) + 0.2 / 240, 6);
    expect(out[back + 239]).toBeCloseTo(0.2, 6);
    expect(line.fallbackActive).toBe(false);
  });

  it('after fail an active stage stays dry for good and an inactive stage plays plain dry', () => {
    const line = new ChainDelayLine(0, RATE);
    line.fail();
    answer(line, 0, 8192, 0.2);
    const active = run(line, line.delay + 4096, 0.5, true);
    expect(active.at(-1)).toBe(0.5);
    expect(line.fallbackActive).toBe(true);
    const inactive = run(line, line.delay + BLOCK, 0.3, false);
    expect(inactive.at(-1)).toBeCloseTo(0.3, 6);
  });
});

describe('ChainDelayLine with a stereo signal', () => {
  // Every signal has a side of its own (dry 0.5 | −0.25, companion 0.3 | −0.1, wet 0.2 | −0.4),
  // so a side read from the other, or a level measured on one side, shows.
  function play(line: ChainDelayLine, frames: number, active: boolean) {
    const heard = { left: [] as number[], right: [] as number[], companionLeft: [] as number[], companionRight: [] as number[] };
    const out = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    const compOut = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    const dry = [new Float32Array(BLOCK).fill(0.5), new Float32Array(BLOCK).fill(-0.25)];
    const companion = [new Float32Array(BLOCK).fill(0.3), new Float32Array(BLOCK).fill(-0.1)];
    for (let done = 0; done < frames; done += BLOCK) {
      line.process(dry, companion, out, compOut, active);
      heard.left.push(...out[0]);
      heard.right.push(...out[1]);
      heard.companionLeft.push(...compOut[0]);
      heard.companionRight.push(...compOut[1]);
    }
    return heard;
  }
  const sides = (heard: ReturnType<typeof play>, at: number) =>
    [heard.left[at], heard.right[at], heard.companionLeft[at], heard.companionRight[at]].map((v) => +v.toFixed(6));

  it('plays wet, then falls back to the dry side by side, at the level measured on both sides', () => {
    const line = new ChainDelayLine(0, RATE);
    // Wet frames for input 0..999: whole blocks of wet, then a block half wet, then none.
    const pcm = new Float32Array(2000);
    pcm.fill(0.2, 0, 1000);
    pcm.fill(-0.4, 1000);
    expect(line.receive(0, 0, pcm)).toBe(true);
    const heard = play(line, line.delay + 1536, true);
    const at = (frame: number) => sides(heard, line.delay + frame);
    expect(at(100)).toEqual([0.2, -0.4, 0.3, -0.1]);
    expect(at(900)).toEqual([0.2, -0.4, 0.3, -0.1]);
    // The wet power (0.2² + 0.4²) / 2 = 0.1 against the dry (0.5² + 0.25²) / 2 = 0.15625:
    // the fallback gain is 0.8 once the bridge has faded.
    expect(at(1300)).toEqual([0.4, -0.2, 0.3, -0.1]);
  });

  it('an inactive stage plays dry and companion side by side, block after block', () => {
    const line = new ChainDelayLine(0, RATE);
    const heard = play(line, 2 * line.delay + BLOCK, false);
    expect(sides(heard, line.delay)).toEqual([0.5, -0.25, 0.3, -0.1]);
    expect(sides(heard, 2 * line.delay + 5)).toEqual([0.5, -0.25, 0.3, -0.1]);
  });
});

describe('ChainDelayLine block length', () => {
  // Whole blocks of one kind run apart from the frame-by-frame path; where blocks fall must
  // not change a single sample: silence, wet, a gap with its fallback and bridge running into
  // a stretch written inactive, the return over the fade, and the fallback after the wet
  // frames end, with the companion beside. The stretch starts and ends on a whole block of
  // every length tried (a multiple of 3,072), and 96 does not divide the rings' lengths.
  const FRAMES = 16896 + 40000;
  const INACTIVE = [24576, 27648];
  const dry = (frame: number) => 0.3 * Math.sin(frame / 7);
  function playIn(block: number) {
    const line = new ChainDelayLine(0, RATE);
    answer(line, 0, 30000, 0.2, INACTIVE[0] - 76);
    const left: number[] = [];
    const right: number[] = [];
    const backing: number[] = [];
    for (let f = 0; f < FRAMES; f += block) {
      const n = Math.min(block, FRAMES - f);
      const input = Float32Array.from({ length: n }, (_, i) => dry(f + i));
      const out = [new Float32Array(n), new Float32Array(n)];
      const compOut = [new Float32Array(n), new Float32Array(n)];
      line.process([input], [input.map((v) => -v)], out, compOut, f < INACTIVE[0] || f >= INACTIVE[1]);
      left.push(...out[0]);
      right.push(...out[1]);
      backing.push(...compOut[0]);
    }
    return [left, right, backing];
  }

  it.each([64, 96, 1024])('blocks of %i frames play as blocks of 128', (block) => {
    const reference = playIn(BLOCK);
    const other = playIn(block);
    // The first sample of each signal that differs, by Object.is (so -0 and 0 differ).
    const firstDifference = other.map((signal, k) => signal.findIndex((v, i) => !Object.is(v, reference[k][i])));
    expect(firstDifference).toEqual([-1, -1, -1]);
  });
});

describe('ChainDelayLine.restart', () => {
  const dry = (frame: number) => 0.001 * (frame % 97);

  it('plays exactly as a new line, whatever the old one held', () => {
    const old = new ChainDelayLine(0, RATE);
    // Wet frames for the very input frames the restarted line will number again, then failure.
    answer(old, 0, 40000, 0.9);
    run(old, 40960, dry, true);
    old.fail();
    expect(old.restart(300, 20001)).toBe(true);
    const fresh = new ChainDelayLine(300, RATE, 20001);
    expect([old.delay, old.position, old.maxLatency, old.fallbackActive]).toEqual([
      fresh.delay,
      0,
      fresh.maxLatency,
      false,
    ]);
    for (const line of [old, fresh]) answer(line, 0, 20000, 0.5, 5000);
    const frames = fresh.delay + 30000;
    expect(run(old, frames, dry, true)).toEqual(run(fresh, frames, dry, true));
  });

  it('refuses a delay whose rings would be of another length, and changes nothing', () => {
    const line = new ChainDelayLine(0, RATE);
    run(line, 2 * BLOCK, 0.5, true);
    expect(line.restart(20000)).toBe(false);
    expect([line.delay, line.position]).toEqual([16896, 2 * BLOCK]);
  });
});
