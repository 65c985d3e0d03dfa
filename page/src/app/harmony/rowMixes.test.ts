import { describe, expect, it, vi } from 'vitest';
import type { MixState } from '../../domain/mixState';
import { backingRowMix, leadRowMix, singerRowMix } from './rowMixes';

const MIX: MixState = { vocalLevel: 1.5, backingLevel: 0.15, offset: 0, backingName: 'band.wav', backingMuted: true };


describe('the lead’s and the instrumental’s row mix', () => {
  it.each([
    ['lead', leadRowMix, 150, 200, '3.5 dB', { vocalMuted: true }, { vocalSolo: true }, { vocalLevel: 0.5 }],
    ['instrumental', backingRowMix, 15, 100, '-16.5 dB', { backingMuted: false }, { backingSolo: true }, { backingLevel: 0.5 }],
  ] as const)('the %s shows its level as a share of its own and edits the mix', (_row, rowMix, level, max, text, muted, solo, halved) => {
    const updates: ((mix: MixState) => MixState)[] = [];
    const controls = rowMix(MIX, (update) => updates.push(update), true);
    expect([controls.level, controls.min ?? 0, controls.max, controls.format(controls.level)]).toEqual([level, 0, max, text]);
    expect(controls.format(0)).toBe('\u2212\u221e dB');
    controls.onMute!();
    controls.onSolo!();
    controls.onLevel!(50);
    expect(updates.map((update) => update(MIX))).toEqual([{ ...MIX, ...muted }, { ...MIX, ...solo }, { ...MIX, ...halved }]);
  });
});

describe('a singer’s row mix', () => {
  it('edits the singer’s mute, solo, level in 0.5 dB steps from -60 to +12 dB, and pan', () => {
    const onChange = vi.fn();
    const { mix, pan } = singerRowMix({ mute: false, solo: true, levelDb: -3, pan: -0.35 } as never, onChange, false);
    expect([mix!.enabled, mix!.min, mix!.max, mix!.step, mix!.format(mix!.level), pan!.value]).toEqual([false, -60, 12, 0.5, '-3.0 dB', -0.35]);
    mix!.onMute!();
    mix!.onSolo!();
    mix!.onLevel!(-6.5);
    pan!.onChange(0.2);
    expect(onChange.mock.calls).toEqual([[{ mute: true }], [{ solo: false }], [{ levelDb: -6.5 }], [{ pan: 0.2 }]]);
  });
});
