import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopApi, hasDesktopShell } from '../backend/client';
import { render } from '../testing/render';
import { AppFrame } from './AppFrame';
import { IDLE_UPDATE } from './updateController';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
  desktopApi: { status: vi.fn() },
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
