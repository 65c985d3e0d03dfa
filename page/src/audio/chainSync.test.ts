import { describe, expect, it } from 'vitest';
import type { MixState } from '../domain/mixState';
import { chain, slot } from '../testing/chains';
import { activeChainTargets, bypassText, chainText, syncChains, type ChainHost } from './chainSync';

// The sentences the user reads, written out: a changed text must fail here.
const CHAIN_LOAD_FAILED = 'A plugin chain could not load.';

const base: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null };
const voice = { id: 'h1', name: 'Third above', steps: 2, levelDb: -6, pan: 0, mute: false, solo: false, offSections: [] };
const withChains: MixState = {
  ...base,
  chain: chain({ pre: [slot('a')] }),
  masterChain: chain({ post: [slot('m', { bypass: true })] }),
  harmonies: [{ ...voice, chain: chain({ pre: [slot('h')] }) }],
};

function host(refuse: Record<string, unknown> = {}): ChainHost & { synced: unknown[][]; retained: string[][] } {
  const synced: unknown[][] = [];
  const retained: string[][] = [];
  return {
    synced,
    retained,
    retainChains: (targets) => void retained.push([...targets]),
    syncChain: (target, c, active, _context, name) => {
      synced.push([target, c !== undefined, active, name]);
      return target in refuse ? Promise.reject(refuse[target]) : Promise.resolve();
    },
  };
}

describe('chain texts', () => {
  it('change with a chain or a bypass switch, and not with a level', () => {
    const text = chainText(withChains, []);
    expect(chainText({ ...withChains, vocalLevel: 0.5 }, [])).toBe(text);
    expect(chainText({ ...withChains, chain: chain({ pre: [slot('b')] }) }, [])).not.toBe(text);
    expect(text.split('\n').map((line) => line.split('=')[0])).toEqual(['vocal', 'harmonies', 'instrumental', 'master', 'harmony:h1']);
    expect(bypassText(withChains)).toBe('vocal=0,harmonies=0,instrumental=0,master=0,harmony:h1=0');
    expect(bypassText({ ...withChains, chainBypassed: { vocal: true } })).toBe('vocal=1,harmonies=0,instrumental=0,master=0,harmony:h1=0');
  });

  it.each([
    ['the lead chain counts only on the corrected side', withChains, false, ['harmony:h1']],
    ['with the corrected side it counts', withChains, true, ['vocal', 'harmony:h1']],
    ['a bypassed target does not count', { ...withChains, chainBypassed: { 'harmony:h1': true } }, true, ['vocal']],
    ['no chains, none', base, true, []],
  ])('active targets: %s', (_, mix, corrected, want) => {
    expect(activeChainTargets(mix, corrected)).toEqual(want);
  });
});

describe('syncChains', () => {
  it('syncs every target at once, bypassed ones switched off, with the voice’s or the singer’s name', async () => {
    const h = host();
    const withSinger = {
      ...withChains,
      chainBypassed: { master: true },
      vocalChains: { 'singer-a': chain({ pre: [slot('s')] }) },
      vocals: [{ id: 'singer-a', name: 'Alto', mute: false, solo: false }],
    };
    expect(await syncChains(h, withSinger, [])).toBeNull();
    expect(h.retained).toEqual([['vocal', 'harmonies', 'instrumental', 'master', 'harmony:h1', 'singer:singer-a']]);
    expect(h.synced).toEqual([
      ['vocal', true, true, undefined],
      ['harmonies', false, true, undefined],
      ['instrumental', false, true, undefined],
      ['master', true, false, undefined],
      ['harmony:h1', true, true, 'Third above'],
      ['singer:singer-a', true, true, 'Alto'],
    ]);
  });

  it.each([
    ['the first failure in target order gives its own message', { vocal: { message: 'The core refused.' }, master: { message: 'Later.' } }, 'The core refused.'],
    ['a failure without a message gives the plain sentence', { master: 'x' }, CHAIN_LOAD_FAILED],
  ])('%s', async (_, refuse, want) => {
    expect(await syncChains(host(refuse), withChains, [])).toBe(want);
  });
});
