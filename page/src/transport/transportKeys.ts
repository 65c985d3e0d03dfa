// The transport's window keys. The caller has already passed the kit's shortcut guard.
import type { TransportView } from '../domain/sessionView';

export type TransportKeyAction =
  | { kind: 'playPause' }
  | { kind: 'stop' }
  | { kind: 'rewind' }
  | { kind: 'loop' }
  | { kind: 'source'; source: TransportView['source'] };

export function transportKeyAction(key: string, view: Pick<TransportView, 'hasCorrected'>): TransportKeyAction | null {
  switch (key) {
    case ' ':
      return { kind: 'playPause' };
    case 'Enter':
      return { kind: 'stop' };
    case 'Home':
      return { kind: 'rewind' };
    case 'l':
    case 'L':
      return { kind: 'loop' };
    case 'a':
    case 'A':
      return { kind: 'source', source: 'original' };
    case 'b':
    case 'B':
      return view.hasCorrected ? { kind: 'source', source: 'corrected' } : null;
    default:
      return null;
  }
}
