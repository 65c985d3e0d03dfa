import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi, hasDesktopShell, listenEvent } from '../backend/client';
import { initialSessionState, sessionReducer, type SessionAction } from '../domain/session';
import { sessionView } from '../domain/sessionView';
import { render, rerender } from '../testing/render';
import { actionBusy, gateSessionAction, jobsBusy, useSessionActions, type GatedAction, type GateFlags, type SessionActionDeps } from './sessionActions';

// The sentences the user reads, written out: a changed text must fail here.
const UPDATE_WAIT_TEXT = 'Please wait for the current operation to finish before installing the update.';
const WAIT_TEXT = 'Please wait for the current operation to finish.';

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

type Gate = ReturnType<typeof useSessionActions> & { pending: GatedAction | null };
type Flags = Partial<Omit<SessionActionDeps, 'operation' | 'pending' | 'setPending'>>;

/** A frame around the hook whose flags a test sets; it records what the hook did. */
function frameParts(overrides: Flags = {}, operationHeld = false) {
  const seen = { errors: [] as (string | null)[], working: [] as boolean[], calls: [] as string[] };
  const operation = { current: operationHeld };
  let finishInstall!: () => void;
  const deps = {
    working: false,
    blocking: false,
    jobsBusy: false,
    unsaved: false,
    updateKind: 'ready' as const,
    pause: () => seen.calls.push('pause'),
    startNewProject: () => seen.calls.push('new'),
    openSession: (path?: string) => seen.calls.push(path === undefined ? 'open' : `open ${path}`),
    saveCurrentSession: vi.fn(async () => true),
    install: () => {
      seen.calls.push('install');
      return new Promise<void>((done) => (finishInstall = done));
    },
    ...overrides,
  };
  const gate = {} as { current: Gate };
  function Frame() {
    const [pending, setPending] = useState<GatedAction | null>(null);
    gate.current = {
      pending,
      ...useSessionActions({
        ...deps,
        pending,
        setPending,
        operation,
        frame: (action) => {
          if (action.type === 'session-error') seen.errors.push(action.text);
          if (action.type === 'working') seen.working.push(action.on);
        },
      }),
    };
    return null;
  }
  return {
    Frame,
    seen,
    deps,
    operation,
    gate,
    request: (action: GatedAction, path?: string) => act(() => gate.current.requestSessionAction(action, path)),
    finishInstall: () => act(async () => finishInstall()),
  };
}

function frame(overrides: Flags = {}, operationHeld = false) {
  const parts = frameParts(overrides, operationHeld);
  render(<parts.Frame />);
  return parts;
}

beforeEach(() => {
  vi.resetAllMocks();
  inShell.mockReturnValue(true);
  api.closeApp.mockResolvedValue(null);
});

describe('the gate', () => {
  it.each([
    [false, false, 'proceed'],
    [false, true, 'confirm'],
    [true, false, 'wait'],
    [true, true, 'wait'],
  ] as const)('busy %s, unsaved %s → %s', (busy, unsaved, result) => {
    expect(gateSessionAction(busy, unsaved)).toBe(result);
  });

  const idle: GateFlags = {
    operation: false,
    installing: false,
    updateKind: 'idle',
    working: false,
    blocking: false,
    jobsBusy: false,
  };
  it.each([
    ['nothing runs', 'update', {}, false],
    ['an operation holds every action', 'new', { operation: true }, true],
    ['a running install holds every action', 'close', { installing: true }, true],
    ['the state "installing" holds every action', 'open', { updateKind: 'installing' }, true],
    ['a harmony render holds the install', 'update', { jobsBusy: true }, true],
    ['a harmony render lets a new project through', 'new', { jobsBusy: true }, false],
    ['a native dialog holds the install', 'update', { blocking: true }, true],
    ['a correction being prepared holds the install', 'update', { working: true }, true],
    ['a correction being prepared lets a close through', 'close', { working: true }, false],
  ] as const)('%s', (_, action, flags, busy) => {
    expect(actionBusy(action, { ...idle, ...flags })).toBe(busy);
  });
});

describe('the background jobs an install waits for', () => {
  const lead = (...actions: SessionAction[]) => sessionView(actions.reduce(sessionReducer, initialSessionState));
  const quiet = { lead: lead(), singerBusy: false, notePreview: 'idle', harmoniesHold: false } as const;
  it.each([
    ['nothing runs', {}, false],
    ['the lead’s import runs', { lead: lead({ type: 'import/started', fileName: 'take.wav' }) }, true],
    ['the lead’s export runs', { lead: lead({ type: 'export/started', phase: 'Rendering vocal' }) }, true],
    ['a singer’s operation runs', { singerBusy: true }, true],
    ['a note preview is being prepared', { notePreview: 'preparing' }, true],
    ['a note preview that is ready holds nothing', { notePreview: 'ready' }, false],
    ['a harmony voice renders', { harmoniesHold: true }, true],
  ] as const)('%s', (_, jobs, busy) => {
    expect(jobsBusy({ ...quiet, ...jobs })).toBe(busy);
  });
});

describe('requests', () => {
  it('closes the app when the shell asks and nothing is unsaved, without a prompt', async () => {
    const events = shell();
    const { seen, gate } = frame();
    await events.complete();
    events.requestClose();
    expect(api.closeApp).toHaveBeenCalledTimes(1);
    expect(seen.errors).toEqual([]);
    expect(gate.current.pending).toBeNull();
  });

  it('keeps the app open with the wait text while an operation runs, and closes once it ended', async () => {
    const events = shell();
    const { seen, operation } = frame({}, true);
    await events.complete();
    events.requestClose();
    expect(api.closeApp).not.toHaveBeenCalled();
    expect(seen.errors).toEqual([WAIT_TEXT]);
    expect(seen.calls).toEqual([]);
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
    ['new', 'new'],
    ['open', 'open'],
  ] as const)('runs %s at once when nothing is unsaved', (action, call) => {
    shell();
    const { seen, request } = frame();
    request(action);
    expect(seen.calls).toEqual(['pause', call]);
  });

  it('with unsaved changes pauses and asks; Cancel changes nothing', () => {
    shell();
    const { seen, request, gate } = frame({ unsaved: true });
    request('close');
    expect(seen.calls).toEqual(['pause']);
    expect(gate.current.pending).toBe('close');
    act(() => gate.current.cancelPending());
    expect(gate.current.pending).toBeNull();
    expect(api.closeApp).not.toHaveBeenCalled();
  });

  it('"Continue without saving" closes without saving', () => {
    shell();
    const { deps, request, gate } = frame({ unsaved: true });
    request('close');
    act(() => gate.current.continueWithoutSaving());
    expect(api.closeApp).toHaveBeenCalledTimes(1);
    expect(deps.saveCurrentSession).not.toHaveBeenCalled();
    expect(gate.current.pending).toBeNull();
  });

  it.each([
    ['a save that succeeds starts the new project', true, ['pause', 'new'], null],
    ['a dismissed or failed save keeps the prompt open', false, ['pause'], 'new'],
  ] as const)('%s', async (_, saved, calls, pending) => {
    shell();
    const { seen, request, gate } = frame({ unsaved: true, saveCurrentSession: vi.fn(async () => saved) });
    request('new');
    await act(() => gate.current.saveThenRun());
    expect(seen.calls).toEqual(calls);
    expect(gate.current.pending).toBe(pending);
  });

  it('a typed session path reaches the open at once, or after the prompt, and a later open asks the dialog', async () => {
    shell();
    const clean = frame();
    clean.request('open', '/songs/take.pmsession');
    expect(clean.seen.calls).toEqual(['pause', 'open /songs/take.pmsession']);
    clean.request('open');
    expect(clean.seen.calls.at(-1)).toBe('open');

    const edited = frame({ unsaved: true });
    edited.request('open', '/songs/take.pmsession');
    expect(edited.gate.current.pending).toBe('open');
    await act(() => edited.gate.current.saveThenRun());
    expect(edited.seen.calls).toEqual(['pause', 'open /songs/take.pmsession']);
  });

  it('a typed session path waits like any open while an operation runs', () => {
    shell();
    const { seen, request } = frame({}, true);
    request('open', '/songs/take.pmsession');
    expect(seen.errors).toEqual([WAIT_TEXT]);
    expect(seen.calls).toEqual([]);
  });
});

describe('the install', () => {
  it('holds the working flag while it runs and refuses every other action meanwhile', async () => {
    shell();
    const { seen, request, finishInstall } = frame();
    request('update');
    expect(seen.calls).toEqual(['pause', 'install']);
    expect(seen.working).toEqual([true]);
    request('close');
    expect(seen.errors).toEqual([WAIT_TEXT]);
    await finishInstall();
    expect(seen.working).toEqual([true, false]);
    request('close');
    expect(api.closeApp).toHaveBeenCalledTimes(1);
  });

  it('a prompt that asked to install stays open with the reason while a job starts meanwhile', () => {
    shell();
    const parts = frameParts({ unsaved: true });
    render(<parts.Frame />);
    parts.request('update');
    expect(parts.gate.current.pending).toBe('update');
    parts.deps.jobsBusy = true;
    rerender(<parts.Frame />);
    act(() => parts.gate.current.continueWithoutSaving());
    expect(parts.seen.errors).toEqual([UPDATE_WAIT_TEXT]);
    expect(parts.gate.current.pending).toBe('update');
    expect(parts.seen.calls).toEqual(['pause']);
  });
});

describe('the close listener', () => {
  it('removes a listener whose registration completes after the frame went away', async () => {
    const events = shell();
    const { Frame } = frameParts();
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Frame />));
    act(() => root.unmount());
    expect(events.unlisten).not.toHaveBeenCalled();
    await events.complete();
    expect(events.unlisten).toHaveBeenCalledTimes(1);
  });

  it('stops listening when the frame goes away after registering', async () => {
    const events = shell();
    const { Frame } = frameParts();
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
