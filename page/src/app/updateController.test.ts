import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateDownloadEvent, UpdateHandle } from '../backend/shell';
import { DOWNLOAD_TIMEOUT_MS, UpdateController, downloadPercent, type UpdateService, type UpdateState } from './updateController';
import { updateMenuText, updateNoticeText } from './updateText';

/** A fake release whose download replays the given events, then settles as told. */
function release(events: UpdateDownloadEvent[], outcome: 'done' | 'fails' | 'hangs' = 'done') {
  let emit: (event: UpdateDownloadEvent) => void = () => undefined;
  const handle: UpdateHandle & { emit: (event: UpdateDownloadEvent) => void } = {
    version: '1.2.4',
    download: vi.fn(async (onEvent) => {
      emit = onEvent;
      events.forEach(onEvent);
      if (outcome === 'fails') throw new Error('Could not download the update: the network is unavailable');
      if (outcome === 'hangs') await new Promise(() => undefined);
      return null;
    }),
    install: vi.fn(async () => null),
    close: vi.fn(async () => null),
    emit: (event) => emit(event),
  };
  return handle;
}

function controller(found: UpdateHandle | null | Error | string) {
  const calls: string[] = [];
  const service: UpdateService = {
    check: vi.fn(async () => {
      if (found instanceof Error || typeof found === 'string') throw found;
      return found;
    }),
    approveExit: vi.fn(async () => calls.push('approve')),
    cancelExit: vi.fn(async () => calls.push('cancel')),
    restart: vi.fn(async () => calls.push('restart')),
  };
  const states: UpdateState[] = [];
  return { control: new UpdateController(service, (state) => states.push(state)), service, states, calls };
}

const downloading = (percent: number | null) => ({ kind: 'downloading', version: '1.2.4', percent });

afterEach(() => vi.useRealTimers());

describe('checking', () => {
  it.each([
    ['a manual check without an update says up to date', true, [{ kind: 'checking' }, { kind: 'current' }]],
    ['an automatic one goes back to idle', false, [{ kind: 'checking' }, { kind: 'idle' }]],
  ])('%s', async (_, manual, states) => {
    const run = controller(null);
    await run.control.check(manual);
    expect(run.states).toEqual(states);
    expect(run.control.busy).toBe(false);
  });

  it.each([
    [
      'a download that never states its size shows no percent until it is ready',
      [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 500 } }, { event: 'Finished' }],
      [null, null, null, null],
    ],
    [
      'a known size counts whole percents and never passes 100',
      [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 333 } },
        { event: 'Progress', data: { chunkLength: 900 } },
        { event: 'Finished' },
      ],
      [null, 0, 33, 100, 100],
    ],
    ['a size of zero is no size', [{ event: 'Started', data: { contentLength: 0 } }, { event: 'Finished' }], [null, null, null]],
  ] as const)('%s', async (_, events, percents) => {
    const found = release([...events]);
    const run = controller(found);
    await run.control.check();
    // The first percent is that of the "downloading" published before any event.
    expect(run.states).toEqual([
      { kind: 'checking' },
      ...percents.map(downloading),
      { kind: 'ready', version: '1.2.4' },
    ]);
    expect(run.control.update).toBe(found);
  });

  it.each([
    ['a failed download, checked by hand, shows its message and releases the update', true, 'fails', {
      kind: 'error',
      message: 'Could not download the update: the network is unavailable',
    }],
    ['an automatic one says nothing', false, 'fails', { kind: 'idle' }],
  ] as const)('%s', async (_, manual, outcome, last) => {
    const found = release([], outcome);
    const run = controller(found);
    await run.control.check(manual);
    expect(run.states.at(-1)).toEqual(last);
    expect(found.close).toHaveBeenCalledTimes(1);
    expect(run.control.update).toBeNull();
  });

  it('words a failure that is not an error object by its text', async () => {
    const run = controller('Could not check for updates: the update feed is not valid JSON');
    await run.control.check(true);
    expect(run.states.at(-1)).toEqual({ kind: 'error', message: 'Could not check for updates: the update feed is not valid JSON' });
  });

  it('gives up a download after 30 minutes and ignores what it says afterwards', async () => {
    vi.useFakeTimers();
    const found = release([{ event: 'Started', data: { contentLength: 10 } }], 'hangs');
    const run = controller(found);
    const checking = run.control.check(true);
    await vi.advanceTimersByTimeAsync(DOWNLOAD_TIMEOUT_MS - 1);
    expect(run.states.at(-1)).toEqual(downloading(0));
    await vi.advanceTimersByTimeAsync(1);
    await checking;
    expect(run.states.at(-1)).toMatchObject({ kind: 'error' });
    expect(found.close).toHaveBeenCalledTimes(1);
    const seen = run.states.length;
    found.emit({ event: 'Progress', data: { chunkLength: 5 } });
    expect(run.states.length).toBe(seen);
  });

  it('does nothing while a check runs or an update is held', async () => {
    const run = controller(release([]));
    const first = run.control.check();
    await run.control.check(true);
    await first;
    await run.control.check(true);
    expect(run.service.check).toHaveBeenCalledTimes(1);
    expect(run.states.at(-1)).toEqual({ kind: 'ready', version: '1.2.4' });
  });
});

describe('installing', () => {
  async function held() {
    const found = release([]);
    const run = controller(found);
    await run.control.check();
    run.states.length = 0;
    return { ...run, found };
  }

  it('approves the exit, installs, says so and restarts', async () => {
    const run = await held();
    vi.mocked(run.found.install).mockImplementation(async () => run.calls.push('install'));
    await run.control.install();
    expect(run.calls).toEqual(['approve', 'install', 'restart']);
    expect(run.states).toEqual([
      { kind: 'installing', version: '1.2.4' },
      { kind: 'installed', version: '1.2.4' },
    ]);
    expect(run.control.busy).toBe(false);
  });

  it.each([
    ['the install', (run: Awaited<ReturnType<typeof held>>) => vi.mocked(run.found.install).mockRejectedValue(new Error('Could not install the update: the program file could not be replaced')), 'Could not install the update: the program file could not be replaced', ['approve', 'cancel']],
    ['the approval', (run: Awaited<ReturnType<typeof held>>) => vi.mocked(run.service.approveExit).mockRejectedValue('The core is busy.'), 'The core is busy.', ['cancel']],
  ])('a failure of %s withdraws the approval, keeps the update and can be tried again', async (_, fail, message, calls) => {
    const run = await held();
    fail(run);
    await run.control.install();
    expect(run.calls).toEqual(calls);
    expect(run.states.at(-1)).toEqual({ kind: 'ready', version: '1.2.4', error: message });
    expect(run.control.update).toBe(run.found);
    vi.mocked(run.found.install).mockResolvedValue(null);
    vi.mocked(run.service.approveExit).mockResolvedValue(null);
    await run.control.install();
    expect(run.states.at(-1)).toEqual({ kind: 'installed', version: '1.2.4' });
  });

  it('withdraws the approval when the restart fails, ignoring a failing withdrawal', async () => {
    const run = await held();
    vi.mocked(run.service.restart).mockRejectedValue(new Error('no'));
    vi.mocked(run.service.cancelExit).mockImplementation(() => {
      throw new Error('gone');
    });
    await run.control.install();
    expect(run.service.cancelExit).toHaveBeenCalledTimes(1);
    expect(run.states.at(-1)).toEqual({ kind: 'installed', version: '1.2.4' });
  });

  it('does nothing without a downloaded update', async () => {
    const run = controller(null);
    await run.control.install();
    expect(run.service.approveExit).not.toHaveBeenCalled();
    expect(run.states).toEqual([]);
  });
});

describe('what the menu and notice say', () => {
  it.each<[UpdateState, string, boolean, string | null, string | null, string | null]>([
    [{ kind: 'idle' }, 'Check for updates', true, null, null, null],
    [{ kind: 'checking' }, 'Checking for updates…', false, null, null, null],
    [{ kind: 'current' }, 'Up to date · Check again', true, null, null, null],
    [{ kind: 'downloading', version: '1.2.4', percent: null }, 'Downloading v1.2.4…', false, null, null, null],
    [{ kind: 'downloading', version: '1.2.4', percent: 42 }, 'Downloading v1.2.4 · 42%', false, null, null, null],
    [{ kind: 'ready', version: '1.2.4' }, 'Check for updates', false, null, 'Install v1.2.4 and restart', 'Pelmora v1.2.4 is downloaded and ready to install.'],
    [{ kind: 'ready', version: '1.2.4', error: 'disk full' }, 'Check for updates', false, null, 'Install v1.2.4 and restart', 'Pelmora v1.2.4 is downloaded and ready to install. Installation failed: disk full'],
    [{ kind: 'installing', version: '1.2.4' }, 'Check for updates', false, null, null, null],
    [{ kind: 'installed', version: '1.2.4' }, 'Check for updates', false, null, null, 'Pelmora v1.2.4 is installed. Quit and reopen the app to use it.'],
    [{ kind: 'error', message: 'offline' }, 'Check for updates', true, 'Could not check for updates: offline', null, null],
  ])('%o', (state, check, checkEnabled, error, install, notice) => {
    expect(updateMenuText(state)).toEqual({ check, checkEnabled, error, install });
    expect(updateNoticeText(state)).toBe(notice);
  });

  it.each([
    [0, 1000, 0],
    [999, 1000, 99],
    [5000, 1000, 100],
    [10, null, null],
    [10, Number.NaN, null],
  ])('%d of %s bytes is %s %', (received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});
