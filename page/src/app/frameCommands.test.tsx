import '../testing/layoutStubs';
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { hasDesktopShell, listenEvent } from '../backend/client';
import { render } from '../testing/render';
import { SHORTCUT_LABELS, keyCommand, menuCommand, useFrameCommands, type FrameCommandHandlers, type KeyPress } from './frameCommands';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
  listenEvent: vi.fn(),
}));

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: true,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  defaultPrevented: false,
  ...mods,
});
const OPEN = { inTextField: false, dialogOpen: false };

describe('the key table', () => {
  it.each([
    ['Ctrl+Z undoes', press('z'), OPEN, 'undo'],
    ['Command+Z undoes', press('z', { ctrlKey: false, metaKey: true }), OPEN, 'undo'],
    ['Ctrl+Shift+Z redoes', press('Z', { shiftKey: true }), OPEN, 'redo'],
    ['Ctrl+Y does nothing', press('y'), OPEN, null],
    ['Ctrl+Alt+Z is ignored', press('z', { altKey: true }), OPEN, null],
    ['Ctrl+Z in a text field is the field\'s own', press('z'), { inTextField: true, dialogOpen: false }, null],
    ['Ctrl+Z with a dialog open goes on to the routing', press('z'), { inTextField: false, dialogOpen: true }, 'undo'],
    ['Ctrl+S saves', press('s'), OPEN, 'save'],
    ['Ctrl+Alt+S saves', press('s', { altKey: true }), OPEN, 'save'],
    ['Ctrl+Shift+S saves as', press('S', { shiftKey: true }), OPEN, 'save-as'],
    ['Ctrl+S with a dialog open does nothing', press('s'), { inTextField: false, dialogOpen: true }, null],
    ['Ctrl+S in a text field still saves', press('s'), { inTextField: true, dialogOpen: false }, 'save'],
    ['Ctrl+O opens', press('o'), OPEN, 'open'],
    ['Ctrl+Shift+O opens', press('O', { shiftKey: true }), OPEN, 'open'],
    ['Ctrl+N starts a new project', press('n'), OPEN, 'new'],
    ['Ctrl+Shift+N does nothing', press('N', { shiftKey: true }), OPEN, null],
    ['Ctrl+E exports', press('e'), OPEN, 'export'],
    ['Ctrl+Shift+E does nothing', press('E', { shiftKey: true }), OPEN, null],
    ['S alone is not a command', press('s', { ctrlKey: false }), OPEN, null],
    ['a key something else prevented is ignored', press('s', { defaultPrevented: true }), OPEN, null],
  ] as const)('%s', (_, key, place, command) => {
    expect(keyCommand(key, place)).toBe(command);
  });

  // The menus show these labels; pressing the keys as a label names them runs its command.
  it.each(Object.entries(SHORTCUT_LABELS))('%s is pressed as its label %s reads', (command, label) => {
    const keys = label.split('+');
    const pressed = press(keys[keys.length - 1], { ctrlKey: keys.includes('Ctrl'), shiftKey: keys.includes('Shift') });
    expect(keyCommand(pressed, OPEN)).toBe(command);
  });

  it.each([
    ['session-save-as', 'save-as'],
    ['session-quit', null],
    ['constructor', null],
  ])('the menu item %s runs %s', (id, command) => {
    expect(menuCommand(id)).toBe(command);
  });
});

describe('the listeners', () => {
  let menu: (id: string) => void;
  let handlers: { [K in keyof FrameCommandHandlers]: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    vi.mocked(hasDesktopShell).mockReturnValue(true);
    vi.mocked(listenEvent).mockImplementation(async (event, handler) => {
      expect(event).toBe('session-menu');
      menu = handler as (id: string) => void;
      return () => undefined;
    });
    handlers = { request: vi.fn(), save: vi.fn(), routeUndo: vi.fn(), openExport: vi.fn() };
    function Frame() {
      useFrameCommands(handlers as unknown as FrameCommandHandlers);
      return <input aria-label="Marker name" />;
    }
    render(<Frame />);
  });

  const key = (target: EventTarget, init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ctrlKey: true, ...init });
    act(() => void target.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it('routes the menu ids and ignores unknown ones', async () => {
    await act(async () => undefined);
    act(() => ['session-save-as', 'session-undo', 'session-open', 'session-bogus'].forEach(menu));
    expect(handlers.save.mock.calls).toEqual([[true]]);
    expect(handlers.routeUndo.mock.calls).toEqual([['undo']]);
    expect(handlers.request.mock.calls).toEqual([['open']]);
  });

  it('takes Ctrl+Z on the page but leaves it to a text field', () => {
    expect(key(document.body, { key: 'z' })).toBe(true);
    expect(key(document.querySelector('input')!, { key: 'z' })).toBe(false);
    expect(handlers.routeUndo.mock.calls).toEqual([['undo']]);
  });

  it('does nothing for Ctrl+S while a dialog is open', () => {
    const dialog = document.body.appendChild(document.createElement('dialog'));
    dialog.showModal();
    expect(key(document.body, { key: 's' })).toBe(false);
    dialog.close();
    expect(key(document.body, { key: 's' })).toBe(true);
    expect(handlers.save.mock.calls).toEqual([[false]]);
  });
});
