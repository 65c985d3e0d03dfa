import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { installFakeDesktop } from './testing/fakeDesktop';
import { useRvcConnection, type RvcConnection } from './useRvcConnection';

const saved = { modelKey: 'rvc1-0123456789abcdef', modelName: 'Saved voice' };
let desktop: ReturnType<typeof installFakeDesktop>;
let seen: RvcConnection;

function Probe() {
  seen = useRvcConnection();
  return null;
}

beforeEach(() => {
  desktop = installFakeDesktop();
});
afterEach(() => desktop.uninstall());

async function connected() {
  render(<Probe />);
  expect(seen.loading).toBe(true);
  const status = await desktop.next('rvc_status');
  await act(async () => status.answer(saved));
  expect(seen).toMatchObject({ model: saved, loading: false, error: null });
}

describe('useRvcConnection', () => {
  it('a cancelled folder dialog changes nothing and asks the core nothing', async () => {
    await connected();
    await act(() => seen.connect());
    expect(desktop.bridge.dialogs.open).toHaveBeenCalledWith(expect.objectContaining({ directory: true, title: 'Connect your existing trusted local RVC pilot folder' }));
    expect(desktop.named('configure_rvc')).toHaveLength(0);
    expect(seen).toMatchObject({ model: saved, error: null });
  });

  it('a failed configure keeps the connected model and shows the core’s message; a good one replaces it', async () => {
    await connected();
    vi.mocked(desktop.bridge.dialogs.open).mockResolvedValue('/home/me/rvc');
    let connecting: Promise<void> = Promise.resolve();
    act(() => {
      connecting = seen.connect();
    });
    const refused = await desktop.next('configure_rvc');
    expect(refused.args).toEqual({ request: { path: '/home/me/rvc' } });
    await act(async () => {
      refused.refuse({ code: 'invalid_input', operation: 'configure_rvc', message: 'No trained voice in that folder.' });
      await connecting;
    });
    expect(seen).toMatchObject({ model: saved, error: 'No trained voice in that folder.', loading: false });
    act(() => {
      connecting = seen.connect();
    });
    const next = { modelKey: 'rvc1-fedcba9876543210', modelName: 'New voice' };
    await act(async () => {
      (await desktop.next('configure_rvc', 2)).answer(next);
      await connecting;
    });
    expect(seen).toMatchObject({ model: next, error: null, loading: false });
  });
});
