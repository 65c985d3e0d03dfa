import '../testing/layoutStubs';
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { CANCEL_GESTURE_EVENT } from '../roll/useMarkerDrag';
import { undoTarget, useRouteUndo, type UndoDeps, type UndoKind, type UndoPlace } from './routeUndo';

const FREE: UndoPlace = {
  inTextField: false,
  singerEdited: false,
  workspace: 'piano',
  operation: false,
  dialogOpen: false,
  leadCan: true,
};

describe('where undo goes', () => {
  it.each([
    ['a focused text field undoes its own typing', { inTextField: true, singerEdited: true }, 'text'],
    ['a singer chosen in the piano roll comes before the lead', { singerEdited: true }, 'singer'],
    ['in the tracks view the lead takes it even with a singer chosen', { singerEdited: true, workspace: 'tracks' }, 'lead'],
    ['a running operation holds the singer', { singerEdited: true, operation: true }, 'none'],
    ['an open dialog holds the lead', { dialogOpen: true }, 'none'],
    ['a lead with nothing to undo does nothing', { leadCan: false }, 'none'],
  ] as const)('%s', (_, place, target) => {
    expect(undoTarget({ ...FREE, ...place })).toBe(target);
  });
});

function frame(deps: Partial<UndoDeps>) {
  const seen: string[] = [];
  const all: UndoDeps = {
    operation: { current: false },
    workspace: 'piano',
    editedSinger: null,
    dispatchSinger: (id, action) => seen.push(`${id} ${action.type}`),
    canUndo: true,
    canRedo: false,
    dispatch: (action) => seen.push(`lead ${action.type}`),
    frame: (action) => seen.push(action.type === 'session-error' ? `error ${action.text}` : action.type),
    dropPendingEdits: () => seen.push('drop'),
    ...deps,
  };
  let route!: (kind: UndoKind) => void;
  function Frame() {
    route = useRouteUndo(all);
    return null;
  }
  render(<Frame />);
  return { seen, route: (kind: UndoKind) => act(() => route(kind)) };
}

describe('routeUndo', () => {
  it('reaches the singer in the piano view, leaving the lead alone', () => {
    const { seen, route } = frame({ editedSinger: 'singer-1' });
    route('undo');
    expect(seen).toEqual(['singer-1 undo']);
  });

  it('abandons a drag in progress, drops pending edits and clears the error before undoing the lead', () => {
    const { seen, route } = frame({});
    window.addEventListener(CANCEL_GESTURE_EVENT, () => seen.push('cancel gesture'), { once: true });
    route('undo');
    expect(seen).toEqual(['cancel gesture', 'drop', 'error null', 'lead undo']);
  });

  it('leaves the session error alone when the lead has nothing to redo', () => {
    const { seen, route } = frame({});
    route('redo');
    expect(seen).toEqual([]);
  });

  it('hands a focused text field the document\'s own undo', () => {
    const input = document.body.appendChild(document.createElement('input'));
    input.focus();
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    const { seen, route } = frame({ editedSinger: 'singer-1' });
    route('redo');
    expect(exec).toHaveBeenCalledWith('redo');
    expect(seen).toEqual([]);
  });
});
