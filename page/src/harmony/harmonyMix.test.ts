// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MixState } from '../domain/mixState';
import { chain, slot } from '../testing/chains';
import { harmonyFileName, withVoiceAdded, withVoiceChanged } from './harmonyMix';
import { newHarmonyVoice, validateHarmonies } from './harmonyVoice';

const base: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };
const lead = chain({ pre: [slot('comp')] });
const added = (mix: MixState, id: string) => withVoiceAdded(mix, (voices) => newHarmonyVoice(voices, 2, id));

describe('voice operations on the mix', () => {
  it('the first voice copies the lead chain to the bus once; a set bus chain stays', () => {
    const one = added({ ...base, chain: lead }, 'h1');
    expect(one.harmonyChain).toEqual(lead);
    expect(one.harmonyChain).not.toBe(lead);
    const own = chain({ pre: [slot('verb')] });
    expect(added({ ...one, harmonyChain: own }, 'h2').harmonyChain).toBe(own);
    expect(added(base, 'h1').harmonyChain).toBeUndefined();
  });

  it('adds nothing past eight voices, as when an import finishes after the list filled', () => {
    let mix = base;
    for (let i = 0; i < 9; i += 1) mix = added(mix, `h${i}`);
    expect(mix.harmonies!.map((voice) => voice.id)).toEqual(['h0', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'h7']);
  });

  it('merges a patch, removes a field patched away, and removes a voice', () => {
    const mix = added(added(base, 'h1'), 'h2');
    const converted = withVoiceChanged(mix, 'h1', { rvc: { modelKey: 'rvc1-0123456789abcdef', modelName: 'Anna' }, levelDb: -3 });
    expect(converted.harmonies![0]).toMatchObject({ levelDb: -3, rvc: { modelName: 'Anna' } });
    const native = withVoiceChanged(converted, 'h1', { rvc: undefined });
    expect('rvc' in native.harmonies![0]).toBe(false);
    expect(validateHarmonies(native.harmonies)).toBe(true);
    expect(withVoiceChanged(native, 'h1', null).harmonies!.map((voice) => voice.id)).toEqual(['h2']);
    expect(withVoiceChanged(native, 'gone', null)).toBe(native);
  });

  it.each([
    ['/music/takes/alto.wav', 'alto.wav'],
    ['C:\\takes\\alto.flac', 'alto.flac'],
    ['/music/', 'Harmony'],
  ])('a file at %s is named %s', (path, name) => expect(harmonyFileName(path)).toBe(name));
});
