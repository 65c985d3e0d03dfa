import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi, hasDesktopShell } from '../backend/client';
import { render } from '../testing/render';
import { giveLayoutBox } from '../testing/layoutStubs';
import { AppFrame } from './AppFrame';
import { IDLE_UPDATE } from './updateController';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
  desktopApi: { status: vi.fn(), prepareSession: vi.fn(), rvcStatus: vi.fn(async () => null) },
}));

const api = vi.mocked(desktopApi);
const inShell = vi.mocked(hasDesktopShell);
const NO_UPDATE = { state: IDLE_UPDATE, checkForUpdate: () => undefined, install: async () => undefined };
const ALL = { import: true, analysis: true, tuning: true, playback: true, export: true };

async function mountFrame(): Promise<HTMLElement> {
  const host = render(<AppFrame onNewProject={() => undefined} update={NO_UPDATE} />);
  await act(async () => undefined);
  return host;
}

function connection(host: HTMLElement) {
  const line = host.querySelector<HTMLElement>('.connection')!;
  return [line.dataset.state, line.textContent];
}

function importEnabled(host: HTMLElement): boolean {
  act(() => host.querySelector<HTMLButtonElement>('.workspace-import')!.click());
  const open = [...host.querySelectorAll<HTMLButtonElement>('.lead-actions .btn')].find((b) => b.textContent === 'Open audio…')!;
  return !open.disabled;
}

beforeEach(() => {
  vi.resetAllMocks();
  inShell.mockReturnValue(true);
});

describe('the connection line', () => {
  it('in a plain browser reads as a preview, calls nothing and enables nothing', async () => {
    inShell.mockReturnValue(false);
    const host = await mountFrame();
    expect(connection(host)).toEqual(['preview', 'Browser preview · desktop service unavailable']);
    expect(api.status).not.toHaveBeenCalled();
    expect(importEnabled(host)).toBe(false);
  });

  it('connects with the core version and takes its capabilities', async () => {
    api.status.mockResolvedValue({ version: '0.5.19', implemented: ALL });
    const host = await mountFrame();
    expect(connection(host)).toEqual(['connected', 'Desktop shell connected · v0.5.19']);
    expect(importEnabled(host)).toBe(true);
  });

  it('shows "Connecting to the local app…" until the core answers', () => {
    api.status.mockReturnValue(new Promise(() => undefined));
    const host = render(<AppFrame onNewProject={() => undefined} update={NO_UPDATE} />);
    expect(connection(host)).toEqual(['connecting', 'Connecting to the local app…']);
  });

  it.each([
    ['an error record shows its own sentence', { code: 'internal', operation: 'app_status', message: 'The core is starting.' }, 'The core is starting.'],
    ['any other failure says the service could not be reached', 'Command app_status not found', 'The desktop service could not be reached.'],
  ])('%s, is not retried, and leaves every capability off', async (_, failure, text) => {
    api.status.mockRejectedValue(failure);
    const host = await mountFrame();
    await act(async () => new Promise((done) => setTimeout(done, 50)));
    expect(connection(host)).toEqual(['error', text]);
    expect(api.status).toHaveBeenCalledTimes(1);
    expect(importEnabled(host)).toBe(false);
  });
});

describe('opening a session by its path', () => {
  const button = (name: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === name)!;
  async function openByPath() {
    const menu = button('File');
    giveLayoutBox(menu);
    await act(async () => menu.click());
    return button('Open by path…');
  }

  it('a path typed in the File menu’s dialog goes through the gate into the open', async () => {
    api.status.mockResolvedValue({ version: '0.5.19', implemented: ALL });
    api.prepareSession.mockRejectedValue({ code: 'internal', operation: 'open_session', message: 'No such session file.' });
    const host = await mountFrame();
    const item = await openByPath();
    act(() => item.click());
    const field = document.querySelector<HTMLInputElement>('#audio-file-path')!;
    expect(document.querySelector('#audio-path-title')!.textContent).toBe('Open saved session');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, '  /songs/take.pmsession ');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => button('Open session').click());
    await act(async () => undefined);
    expect(document.querySelector('#audio-file-path')).toBeNull();
    expect(api.prepareSession).toHaveBeenCalledWith('/songs/take.pmsession');
    expect(host.querySelector('.toolbar-errors')!.textContent).toContain('No such session file.');
  });

  it('is offered but disabled in a plain browser', async () => {
    inShell.mockReturnValue(false);
    await mountFrame();
    expect((await openByPath()).disabled).toBe(true);
  });
});
