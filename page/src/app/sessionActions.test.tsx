import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi, hasDesktopShell, listenEvent } from '../backend/client';
import { render } from '../testing/render';
import { WAIT_TEXT, gateSessionAction, useSessionActions, type GatedAction } from './sessionActions';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
  listenEvent: vi.fn(),
  desktopApi: { closeApp: vi.fn() },
}));

const api = vi.mocked(desktopApi);
const inShell = vi.mocked(hasDesktopShell);
const listen = vi.mocked(listenEvent);

/** The shell's side of the close request: fires the registered listener. */
function shell() {
  const handlers: ((payload: unknown) => void)[] = [];
  const unlisten = vi.fn();
  let complete!: () => void;
  const registered = new Promise<void>((done) => (complete = done));
  listen.mockImplementation((event, handler) => {
    expect(event).toBe('session-close-requested');
    handlers.push(handler);
    return registered.then(() => unlisten);
  });
  return {
    handlers,
    unlisten,
    complete: () => act(async () => complete()),
    requestClose: () => act(() => handlers.forEach((handler) => handler(null))),
  };
}

function frameParts(operationHeld: boolean) {
  const seen = { errors: [] as (string | null)[], newProjects: 0 };
  const operation = { current: operationHeld };
  let request!: (action: GatedAction) => void;
  function Frame() {
    ({ requestSessionAction: request } = useSessionActions({
      operation,
      frame: (action) => seen.errors.push(action.type === 'session-error' ? action.text : action.type),
      onNewProject: () => (seen.newProjects += 1),
    }));
    return null;
  }
  return { Frame, seen, operation, request: (action: GatedAction) => act(() => request(action)) };
}

function frame(operationHeld = false) {
  const parts = frameParts(operationHeld);
  render(<parts.Frame />);
  return parts;
}

beforeEach(() => {
  vi.resetAllMocks();
  inShell.mockReturnValue(true);
  api.closeApp.mockResolvedValue(null);
});

describe('the action gate', () => {
  it.each([
    [false, 'proceed'],
    [true, 'wait'],
  ] as const)('busy %s → %s', (busy, result) => {
    expect(gateSessionAction(busy)).toBe(result);
  });

  it('closes the app when the shell asks and nothing runs', async () => {
    const events = shell();
    const { seen } = frame();
    await events.complete();
    events.requestClose();
    expect(api.closeApp).toHaveBeenCalledTimes(1);
    expect(seen.errors).toEqual([]);
  });

  it('keeps the app open with the wait text while an operation runs, and closes once it ended', async () => {
    const events = shell();
    const { seen, operation } = frame(true);
    await events.complete();
    events.requestClose();
    expect(api.closeApp).not.toHaveBeenCalled();
    expect(seen.errors).toEqual([WAIT_TEXT]);
    operation.current = false;
    events.requestClose();
    expect(api.closeApp).toHaveBeenCalledTimes(1);
  });

  it('keeps the window open without a word when close_app fails', async () => {
    const events = shell();
    api.closeApp.mockRejectedValue(new Error('gone'));
    const { seen } = frame();
    await events.complete();
    events.requestClose();
    await act(async () => undefined);
    expect(seen.errors).toEqual([]);
  });

  it.each([
    ['starts a new project when nothing runs', false, 0, [] as string[]],
    ['refuses a new project while an operation runs', true, 1, [WAIT_TEXT]],
  ])('%s', (_, held, refused, errors) => {
    shell();
    const { seen, request } = frame(held);
    request('new');
    expect(seen).toEqual({ errors, newProjects: 1 - refused });
    expect(api.closeApp).not.toHaveBeenCalled();
  });

  it('removes a listener whose registration completes after the frame went away', async () => {
    const events = shell();
    const { Frame } = frameParts(false);
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Frame />));
    act(() => root.unmount());
    expect(events.unlisten).not.toHaveBeenCalled();
    await events.complete();
    expect(events.unlisten).toHaveBeenCalledTimes(1);
  });

  it('stops listening when the frame goes away after registering', async () => {
    const events = shell();
    const { Frame } = frameParts(false);
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Frame />));
    await events.complete();
    act(() => root.unmount());
    expect(events.unlisten).toHaveBeenCalledTimes(1);
  });

  it('registers nothing in a plain browser', () => {
    inShell.mockReturnValue(false);
    frame();
    expect(listen).not.toHaveBeenCalled();
  });
});
