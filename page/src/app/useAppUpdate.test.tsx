import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasDesktopShell } from '../backend/client';
import { render } from '../testing/render';
import type { UpdateService } from './updateController';
import { CHECK_INTERVAL_MS, useAppUpdate, type AppUpdate } from './useAppUpdate';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
}));

const inShell = vi.mocked(hasDesktopShell);

function mount() {
  const service: UpdateService = {
    check: vi.fn(async () => null),
    approveExit: vi.fn(),
    cancelExit: vi.fn(),
    restart: vi.fn(),
  };
  const hook = {} as { current: AppUpdate };
  function Root() {
    hook.current = useAppUpdate(service);
    return null;
  }
  render(<Root />);
  return { checks: () => vi.mocked(service.check).mock.calls.length, hook };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('update checks', () => {
  it('run at start, every six hours and when the machine comes back online', async () => {
    inShell.mockReturnValue(true);
    const { checks, hook } = mount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(checks()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1));
    expect(checks()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks()).toBe(2);
    await act(async () => window.dispatchEvent(new Event('online')));
    expect(checks()).toBe(3);
    expect(hook.current.state).toEqual({ kind: 'idle' });
    await act(async () => hook.current.checkForUpdate(true));
    expect(hook.current.state).toEqual({ kind: 'current' });
  });

  it('never run in the browser preview, not even by hand', async () => {
    inShell.mockReturnValue(false);
    const { checks, hook } = mount();
    await act(async () => hook.current.checkForUpdate(true));
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    window.dispatchEvent(new Event('online'));
    expect(checks()).toBe(0);
  });
});
