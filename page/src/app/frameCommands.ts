// The session commands that arrive as the application menu's items and as keys typed in
// the page. The shell shows the keys beside its menu items but binds none of them, so each
// key reaches the page once, and the page decides: with a dialog open, only undo and redo
// go on to their routing.
import { useEffect, useRef } from 'react';
import { useShellEvent } from './useShellEvent';

export type FrameCommand = 'new' | 'open' | 'save' | 'save-as' | 'undo' | 'redo' | 'export';

const MENU_COMMANDS: ReadonlyMap<string, FrameCommand> = new Map([
  ['session-new', 'new'],
  ['session-open', 'open'],
  ['session-save', 'save'],
  ['session-save-as', 'save-as'],
  ['session-undo', 'undo'],
  ['session-redo', 'redo'],
]);

/** The command of an application menu item, or null for an id this page does not know. */
export function menuCommand(id: string): FrameCommand | null {
  return MENU_COMMANDS.get(id) ?? null;
}

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'defaultPrevented'>;

export interface KeyPlace {
  /** The key was typed into an input, a text area or an editable element. */
  inTextField: boolean;
  dialogOpen: boolean;
}

/**
 * The keys the page's own menus and tooltips show, spelled as the window menu's accelerator
 * labels spell them, so both menus read alike; `keyCommand` answers each of them.
 */
export const SHORTCUT_LABELS = {
  new: 'Ctrl+N',
  open: 'Ctrl+O',
  save: 'Ctrl+S',
  'save-as': 'Shift+Ctrl+S',
  export: 'Ctrl+E',
} as const satisfies Partial<Record<FrameCommand, string>>;

/** The command a key press asks for, or null to leave the key alone. */
export function keyCommand(press: KeyPress, place: KeyPlace): FrameCommand | null {
  if (press.defaultPrevented || !(press.ctrlKey || press.metaKey)) return null;
  const key = press.key.toLowerCase();
  if (key === 'z') {
    // A text field undoes its own typing.
    if (press.altKey || place.inTextField) return null;
    return press.shiftKey ? 'redo' : 'undo';
  }
  if (place.dialogOpen) return null;
  switch (key) {
    case 's':
      return press.shiftKey ? 'save-as' : 'save';
    case 'o':
      return 'open';
    case 'n':
      return press.shiftKey ? null : 'new';
    case 'e':
      return press.shiftKey ? null : 'export';
    default:
      return null;
  }
}

const TEXT_FIELD = 'input, textarea, [contenteditable="true"]';

export function inTextField(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TEXT_FIELD) !== null;
}

export function dialogOpen(): boolean {
  return document.querySelector('dialog[open]') !== null;
}

export interface FrameCommandHandlers {
  request: (action: 'new' | 'open') => void;
  save: (as: boolean) => void;
  routeUndo: (kind: 'undo' | 'redo') => void;
  openExport: () => void;
}

export function runFrameCommand(command: FrameCommand, handlers: FrameCommandHandlers) {
  switch (command) {
    case 'new':
    case 'open':
      return handlers.request(command);
    case 'save':
    case 'save-as':
      return handlers.save(command === 'save-as');
    case 'undo':
    case 'redo':
      return handlers.routeUndo(command);
    case 'export':
      return handlers.openExport();
  }
}

/** Runs the menu's items and the page's keys for as long as the frame lives. */
export function useFrameCommands(handlers: FrameCommandHandlers) {
  const latest = useRef(handlers);
  latest.current = handlers;

  useShellEvent<string>('session-menu', (id) => {
    const command = menuCommand(id);
    if (command !== null) runFrameCommand(command, latest.current);
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const command = keyCommand(event, { inTextField: inTextField(event.target), dialogOpen: dialogOpen() });
      if (command === null) return;
      event.preventDefault();
      runFrameCommand(command, latest.current);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
