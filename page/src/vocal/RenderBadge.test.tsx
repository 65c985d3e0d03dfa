import { describe, expect, it } from 'vitest';
import type { CorrectedAudio } from '../domain/audio';
import type { RenderView } from '../domain/sessionView';
import { render } from '../testing/render';
import { RenderBadge } from './RenderBadge';

const kept = {} as CorrectedAudio;

describe('RenderBadge', () => {
  it.each<[RenderView, string, string]>([
    [{ kind: 'none' }, 'Not applied', 'neutral'],
    [{ kind: 'rendering', progress: null }, 'Rendering', 'busy'],
    [{ kind: 'current', render: kept }, 'Current', 'ok'],
    [{ kind: 'error', title: 'Render failed', detail: 'No memory.' }, 'Render failed', 'danger'],
    [{ kind: 'cancelled' }, 'Cancelled', 'warn'],
    [{ kind: 'stale', render: kept, reason: 'x', issue: { kind: 'cancelled' } }, 'Cancelled', 'warn'],
    [{ kind: 'stale', render: kept, reason: 'x', issue: { kind: 'failed', message: 'No memory.' } }, 'Render failed', 'danger'],
    [{ kind: 'stale', render: kept, reason: 'x', issue: undefined }, 'Out of date', 'warn'],
  ])('%o reads "%s" in tone %s', (view, text, tone) => {
    const chip = render(<RenderBadge render={view} />).querySelector<HTMLElement>('.chip')!;
    expect([chip.textContent, chip.dataset.tone]).toEqual([text, tone]);
  });
});
