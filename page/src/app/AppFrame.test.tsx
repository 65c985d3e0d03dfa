import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { desktopApi, hasDesktopShell } from '../backend/client';
import { render } from '../testing/render';
import { giveLayoutBox } from '../testing/layoutStubs';
import { countPaints } from '../testing/canvas';
import { standInContext } from '../testing/playbackStandIns';
import { ALL_FEATURES, analysisOf, edited, leadState, manifestOf, NEW_MIX, recording, renderOf } from '../testing/sessions';
import { initialSettings, sessionReducer, type SessionAction } from '../domain/session';
import { sessionUiWriter } from '../domain/sessionUi';
import { createSingerTrack } from '../vocal/singerTrack';
import { AppFrame } from './AppFrame';
import { IDLE_UPDATE } from './updateController';
import { shownTexts } from '../testing/sentences';

vi.mock('../backend/client', async (original) => ({
  ...(await original<typeof import('../backend/client')>()),
  hasDesktopShell: vi.fn(),
  desktopApi: {
    status: vi.fn(),
    prepareSession: vi.fn(),
    preparedBacking: vi.fn(),
    activateSession: vi.fn(),
    analyse: vi.fn(),
    originalAudio: vi.fn(),
    correctedAudio: vi.fn(),
    noteLevels: vi.fn(),
    foldedPitch: vi.fn(),
    saveSession: vi.fn(),
    tune: vi.fn(),
    rvcStatus: vi.fn(async () => null),
  },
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
    expect(shownTexts(host.querySelector('.toolbar-errors')!)).toContain('No such session file.');
  });

  it('is offered but disabled in a plain browser', async () => {
    inShell.mockReturnValue(false);
    await mountFrame();
    expect((await openByPath()).disabled).toBe(true);
  });
});

describe('the piano roll’s own undo', () => {
  let paints: ReturnType<typeof countPaints>;
  beforeEach(() => {
    paints = countPaints();
    // An open remembers its file, which the next frame would reopen by itself.
    localStorage.clear();
  });
  afterEach(() => {
    paints.restore();
    vi.unstubAllGlobals();
  });
  const button = (name: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === name || b.getAttribute('aria-label') === name)!;
  const click = (name: string) => act(async () => button(name).click());
  const errors = () => document.querySelector('.toolbar-errors')?.textContent ?? '';

  /**
   * A frame that opened a session whose lead has one step to undo, applied unless told, and
   * whose singer is not analysed yet unless told, when it is analysed with one step to undo.
   */
  async function openedWithSinger({ leadApplied = true, singerEdited = false } = {}): Promise<void> {
    // Applied, its render is of the settings on screen, so no automatic apply takes the operation.
    const unrendered = edited(leadState(recording(4), 4, false), { ...initialSettings, correctionAmount: 0.8 });
    const rendered = ([{ type: 'render/started' }, { type: 'render/succeeded', render: renderOf(recording(4)) }] as SessionAction[]).reduce(sessionReducer, unrendered);
    const lead = leadApplied ? rendered : unrendered;
    const altoAudio = recording(4, 'asset-alto', 'alto.wav');
    const altoAnalysis = analysisOf(altoAudio, 4, 'analysis-alto');
    let alto = createSingerTrack('singer-alto', altoAudio, ALL_FEATURES);
    if (singerEdited) {
      const analysed = sessionReducer(alto.session, { type: 'analyse/succeeded', analysis: altoAnalysis });
      alto = { ...alto, session: edited(analysed, { ...analysed.settings, correctionAmount: 0.6 }) };
    }
    const ui = sessionUiWriter()({ lead, piano: null, mix: NEW_MIX, singers: [alto], positionSeconds: 0 });
    const vocal = { id: alto.id, audio: altoAudio, ...(singerEdited ? { analysis: altoAnalysis } : {}) };
    const manifest = { ...manifestOf(lead, JSON.parse(JSON.stringify(ui))), vocals: [JSON.parse(JSON.stringify(vocal))] };
    api.status.mockResolvedValue({ version: '0.5.19', implemented: ALL });
    api.prepareSession.mockResolvedValue({ ticket: 'session-1', manifest } as never);
    api.preparedBacking.mockResolvedValue(new ArrayBuffer(0));
    api.activateSession.mockResolvedValue(null);
    for (const never of [api.originalAudio, api.correctedAudio, api.noteLevels, api.foldedPitch, api.analyse, api.tune] as Mock[]) never.mockReturnValue(new Promise(() => undefined));
    vi.stubGlobal('AudioContext', function AudioContext() {
      return standInContext();
    });
    await mountFrame();
    const menu = button('File');
    giveLayoutBox(menu);
    await act(async () => menu.click());
    await click('Open by path…');
    const field = document.querySelector<HTMLInputElement>('#audio-file-path')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, '/songs/take.pmsession');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click('Open session');
    await act(async () => undefined);
  }

  it('clears the session error with the step it undoes', async () => {
    await openedWithSinger();
    api.saveSession.mockRejectedValueOnce({ code: 'io', operation: 'save_session', message: 'The disk is full.' });
    await click('Save');
    expect(shownTexts(document.querySelector('.toolbar-errors')!)).toContain('The disk is full.');
    await click('Undo edit');
    expect(button('Redo edit').disabled).toBe(false);
    expect(errors()).not.toContain('The disk is full.');
  });

  it('is held while a singer’s analysis holds the operation', async () => {
    await openedWithSinger();
    await click('Tracks');
    await click('Analyse vocal');
    expect(api.analyse).toHaveBeenCalledWith({ assetId: 'asset-alto' });
    await click('Piano roll');
    expect(button('Undo edit').disabled).toBe(false);
    await click('Undo edit');
    expect(button('Redo edit').disabled).toBe(true);
  });

  describe('in the singer editor', () => {
    async function editAlto(): Promise<void> {
      const choice = document.querySelector<HTMLSelectElement>('#vocal-editor-track')!;
      act(() => {
        choice.value = 'singer-alto';
        choice.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await act(async () => undefined);
      expect(document.querySelector('.singer-editor h2')?.textContent).toBe('Editing alto');
    }

    it('undoes the singer’s own step', async () => {
      await openedWithSinger({ singerEdited: true });
      await editAlto();
      await click('Undo edit');
      expect(button('Redo edit').disabled).toBe(false);
      expect(button('Undo edit').disabled).toBe(true);
    });

    it('is held while the lead’s correction is applied', async () => {
      await openedWithSinger({ leadApplied: false, singerEdited: true });
      await editAlto();
      // The lead's edit is applied by itself once its settings rest.
      await vi.waitFor(() => expect(api.tune).toHaveBeenCalled(), { timeout: 5000 });
      expect(button('Undo edit').disabled).toBe(false);
      await click('Undo edit');
      expect(button('Redo edit').disabled).toBe(true);
    });
  });
});
