// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { PacketPool } from './chainStage';

describe('PacketPool', () => {
  const whole = () => new Float32Array(2048);
  it.each([
    { proves: 'a whole stereo block carries the next packet', block: whole, kept: true },
    { proves: 'a shorter block is not kept', block: () => new Float32Array(1024), kept: false },
    { proves: 'a view into a larger buffer is not kept', block: () => new Float32Array(4096).subarray(0, 2048), kept: false },
    { proves: 'a view at an offset is not kept', block: () => new Float32Array(4096).subarray(2048), kept: false },
  ])('$proves', ({ block, kept }) => {
    const pool = new PacketPool();
    const pcm = block();
    pool.give(pcm);
    const packet = pool.take(2048);
    expect(packet === pcm).toBe(kept);
    expect(packet).toHaveLength(2048);
  });

  it('keeps a buffer once however often it comes, and never serves a keyed packet from it', () => {
    const pool = new PacketPool();
    const pcm = whole();
    pool.give(pcm);
    pool.give(pcm);
    pool.give(new Float32Array(pcm.buffer));
    expect(pool.take(4096)).toHaveLength(4096);
    expect(pool.take(2048)).toBe(pcm);
    expect(pool.take(2048)).not.toBe(pcm);
  });
});
