import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render, rerender } from '../testing/render';
import { useExportShortcut } from './useExport';

function Shortcut({ open, enabled }: { open: () => void; enabled: boolean }) {
  useExportShortcut(open, enabled);
  return null;
}

const press = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { cancelable: true, ...init })));

describe('the export shortcut', () => {
  it.each<[string, KeyboardEventInit, number]>([
    ['Ctrl+E opens the dialog', { key: 'e', ctrlKey: true }, 1],
    ['Cmd+E opens it too', { key: 'e', metaKey: true }, 1],
    ['with Caps Lock on', { key: 'E', ctrlKey: true }, 1],
    ['not with Shift', { key: 'E', ctrlKey: true, shiftKey: true }, 0],
    ['not a plain E', { key: 'e' }, 0],
  ])('%s', (_, init, calls) => {
    const open = vi.fn();
    render(<Shortcut open={open} enabled />);
    press(init);
    expect(open).toHaveBeenCalledTimes(calls);
  });

  it('does nothing while a dialog is open', () => {
    const open = vi.fn();
    render(<Shortcut open={open} enabled={false} />);
    press({ key: 'e', ctrlKey: true });
    rerender(<Shortcut open={open} enabled />);
    press({ key: 'e', ctrlKey: true });
    expect(open).toHaveBeenCalledTimes(1);
  });
});
