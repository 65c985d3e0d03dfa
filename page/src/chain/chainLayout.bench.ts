// The layout of the largest chain the model allows, 16 lanes and 48 plugins, recomputed on
// every chain edit (target: 1 ms). Run with `make bench`.
import { bench, describe } from 'vitest';
import { chain, lane, slot } from '../testing/chains';
import { ChainLayout } from './chainLayout';

const largest = chain({
  pre: Array.from({ length: 4 }, (_, i) => slot(`p${i}`)),
  dry: { levelDb: 0, mute: false, slots: Array.from({ length: 8 }, (_, i) => slot(`d${i}`)) },
  lanes: Array.from({ length: 16 }, (_, l) => lane(`l${l}`, { slots: [slot(`l${l}a`), slot(`l${l}b`)] })),
  post: Array.from({ length: 4 }, (_, i) => slot(`q${i}`)),
});

describe('chain layout, 16 lanes and 48 plugins (target 1 ms)', () => {
  bench('ChainLayout', () => {
    ChainLayout(largest);
  });
});
