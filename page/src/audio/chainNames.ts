// How the user reads a target's chain and what it processes, in status and error texts, and
// which stage of the mix each target's chain runs on.
import { fixedChainTargets } from '../domain/chainTargets';

const FIXED: Record<string, [string, string]> = {
  vocal: ['The vocal chain', 'The vocal'],
  instrumental: ['The instrumental chain', 'The instrumental'],
  master: ['The master chain', 'The mix'],
  harmonies: ['The harmony bus chain', 'The harmonies'],
};

/** [chain name, subject] of a target; a track's own chain is named after its track. */
export function chainNames(target: string, trackName?: string): [string, string] {
  const fixed = FIXED[target];
  if (fixed) return fixed;
  if (trackName) return [`The chain on ${trackName}`, trackName];
  return ['A vocal track’s chain', 'That vocal'];
}

/** The stage each fixed target owns; track chains take the lowest free of 4..26. */
export const FIXED_STAGES: Record<(typeof fixedChainTargets)[number], number> = { vocal: 0, instrumental: 1, master: 2, harmonies: 3 };

/** A harmony voice's or a singer's own chain, on a stage of the track tier. */
export const isTrackTarget = (target: string): boolean => !(fixedChainTargets as readonly string[]).includes(target);
