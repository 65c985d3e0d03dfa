// The split or merge node where the parallel lanes fan out and come back together.
import type { Point } from './chainLayout';
import { ChainGlyph } from './ChainGlyph';

const NODE = 34;

export function ChainNode({ kind, at }: { kind: 'split' | 'merge'; at: Point }) {
  return (
    <div
      className="chain-node"
      data-kind={kind}
      role="img"
      aria-label={kind === 'split' ? 'Split into parallel lanes' : 'Merge parallel lanes'}
      style={{ left: at.x - NODE / 2, top: at.y - NODE / 2, width: NODE, height: NODE }}
    >
      <ChainGlyph name={kind} size={16} />
      <span className="chain-node-caption">{kind === 'split' ? 'Split' : 'Merge'}</span>
    </div>
  );
}
