import { describe, expect, it } from 'vitest';
import { countPaints } from '../testing/canvas';
import { render, rerender } from '../testing/render';
import { RollPlayhead } from './RollPlayhead';

const at = (start: number, position = 5) => (
  <RollPlayhead position={position} playing={false} time={{ start, span: 10 }} duration={600} follow={false} onFollowWindow={() => {}} />
);

describe('RollPlayhead', () => {
  it('paints while the playhead is in the window and clears it once when the window leaves it', () => {
    const canvas = countPaints();
    render(at(0));
    expect(canvas.paints()).toBe(1);
    rerender(at(1));
    expect(canvas.paints()).toBe(2);
    // Panned away: one clearing, then nothing while the playhead stays outside.
    for (const start of [20, 30, 40]) rerender(at(start));
    expect(canvas.paints()).toBe(3);
    rerender(at(40, 45));
    expect(canvas.paints()).toBe(4);
    canvas.restore();
  });
});
