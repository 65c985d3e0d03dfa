import { Chip } from '../ui';
import type { RenderView } from '../domain/sessionView';

export function renderBadgeText(render: RenderView): string {
  switch (render.kind) {
    case 'none':
      return 'Not applied';
    case 'rendering':
      return 'Rendering';
    case 'current':
      return 'Current';
    case 'error':
      return 'Render failed';
    case 'cancelled':
      return 'Cancelled';
    case 'stale':
      if (render.issue?.kind === 'failed') return 'Render failed';
      return render.issue?.kind === 'cancelled' ? 'Cancelled' : 'Out of date';
  }
}

const TONES: Record<string, string> = {
  Current: 'ok',
  Rendering: 'busy',
  'Render failed': 'danger',
  'Out of date': 'warn',
  Cancelled: 'warn',
};

export function RenderBadge({ render }: { render: RenderView }) {
  const text = renderBadgeText(render);
  return <Chip tone={TONES[text] ?? 'neutral'}>{text}</Chip>;
}
