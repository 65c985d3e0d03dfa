import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppError } from '../domain/audio';
import { initialSettings, type VocalSettings } from '../domain/session';
import { desktopApi, invokeCommand, listenEvent, normalizeError } from './client';
import { filePickers } from './filePickers';
import { SHELL_BRIDGE, SHELL_MARKER, type ShellBridge, type ShellEvent } from './shell';
import { errorSaying } from '../testing/sentences';

const UNREACHABLE = 'The desktop service could not be reached.';
const PREVIEW = 'This is a browser preview. Open the desktop app to connect to its local service.';

interface Call {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
}

type Global = Record<string, unknown>;

/** A fake of the shell's bridge that records every invocation. */
function installShell(options: { marker?: boolean; reply?: (call: Call) => Promise<unknown> } = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, (event: ShellEvent) => void>();
  const stopped: string[] = [];
  class Channel<T> {
    onmessage: ((message: T) => void) | null = null;
  }
  const bridge: ShellBridge = {
    invoke: vi.fn((command: string, args: unknown, opts?: { headers?: Record<string, string> }) => {
      const call = { command, args, headers: opts?.headers };
      calls.push(call);
      return options.reply ? options.reply(call) : Promise.resolve(null);
    }),
    listen: vi.fn(async (event: string, handler: (event: ShellEvent) => void) => {
      listeners.set(event, handler);
      return () => {
        stopped.push(event);
        listeners.delete(event);
      };
    }) as ShellBridge['listen'],
    Channel: Channel as ShellBridge['Channel'],
    dialogs: { open: vi.fn(async () => null), save: vi.fn(async () => '/tmp/x.pmsession') },
    updater: { check: vi.fn(async () => null) },
    window: { label: 'main' },
  };
  (globalThis as Global)[SHELL_BRIDGE] = bridge;
  (globalThis as Global)[SHELL_MARKER] = options.marker ?? true;
  return { bridge, calls, listeners, stopped };
}

afterEach(() => {
  delete (globalThis as Global)[SHELL_BRIDGE];
  delete (globalThis as Global)[SHELL_MARKER];
});

describe('normalizeError', () => {
  const unreachable = (operation: string): AppError => ({ code: 'backend_unavailable', operation, message: UNREACHABLE });

  it.each<{ name: string; failure: unknown; expected: AppError }>([
    {
      name: 'a well-formed record passes through without its extra fields',
      failure: { code: 'busy', operation: 'processing', message: 'Another audio operation is still running.', detail: 1 },
      expected: { code: 'busy', operation: 'processing', message: 'Another audio operation is still running.' },
    },
    {
      name: 'the page codes are known codes too',
      failure: { code: 'desktop_required', operation: 'x', message: 'm' },
      expected: { code: 'desktop_required', operation: 'x', message: 'm' },
    },
    {
      name: 'an unknown code becomes backend_unavailable under the given operation',
      failure: { code: 'timeout', message: 'x', operation: 'y' },
      expected: unreachable('tune_audio'),
    },
    { name: 'a plain text (a shell rejection)', failure: 'unknown command', expected: unreachable('tune_audio') },
    { name: 'null', failure: null, expected: unreachable('tune_audio') },
    { name: 'an exception of the page', failure: new TypeError('boom'), expected: unreachable('tune_audio') },
    {
      name: 'a record missing its operation',
      failure: { code: 'io', message: 'Disk full.' },
      expected: unreachable('tune_audio'),
    },
    {
      name: 'a record whose message is not a text',
      failure: { code: 'io', message: 3, operation: 'session' },
      expected: unreachable('tune_audio'),
    },
  ])('$name', ({ failure, expected }) => {
    const result = normalizeError(failure, 'tune_audio');
    expect(result).toEqual(expected);
    expect(Object.keys(result).sort()).toEqual(['code', 'message', 'operation']);
  });
});

describe('in a plain browser', () => {
  it('refuses every forwarded call at once and sends nothing', async () => {
    const { bridge } = installShell({ marker: false });
    await expect(desktopApi.status()).rejects.toEqual({
      code: 'desktop_required',
      operation: 'app_status',
      message: PREVIEW,
    });
    await expect(desktopApi.tune({ analysisId: 'a', settings: initialSettings })).rejects.toMatchObject({
      code: 'desktop_required',
      operation: 'tune_audio',
    });
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('refuses without throwing synchronously when no bridge exists at all', async () => {
    const pending = invokeCommand('app_status');
    await expect(pending).rejects.toMatchObject({ code: 'desktop_required' });
  });

  it.each([
    ['writeExport', () => desktopApi.writeExport(new Uint8Array(1), '/a.wav', ''), 'write_export', 'Open the desktop app to save exports.'],
    ['stageBacking', () => desktopApi.stageBacking(new Uint8Array(1)), 'stage_backing', 'Open the desktop app to save sessions.'],
    ['vst3ChainRender', () => desktopApi.vst3ChainRender({ pre: [], dry: { gain: 1, slots: [] }, lanes: [], post: [] }, new Uint8Array(1)), 'vst3_chain_render', 'Plugin chains run in the desktop app.'],
    ['pickImportFile', () => filePickers.pickImportFile(), 'pick_import_file', 'Open the desktop app to import local audio.'],
    ['pickHarmonyFile', () => filePickers.pickHarmonyFile(), 'pick_harmony_file', 'Open the desktop app to import local audio.'],
  ])('%s refuses with its own sentence', async (_name, call, operation, message) => {
    await expect(call()).rejects.toEqual({ code: 'desktop_required', operation, message });
  });

  it('alignImportedHarmony has no check of its own and fails as backend_unavailable', async () => {
    const call = desktopApi.alignImportedHarmony(
      { analysisId: 'a', settings: initialSettings, voiceKey: 'v', chords: [], chordNotes: [] },
      new Float32Array(2),
      44_100,
    );
    await expect(call).rejects.toEqual({ code: 'backend_unavailable', operation: 'render_imported_harmony', message: UNREACHABLE });
  });

  it('rvcHarmony fails with the plain sentence, not a record', async () => {
    const failure = desktopApi.rvcHarmony(new Uint8Array(1), 'k', new AbortController().signal, hints, () => undefined);
    await expect(failure).rejects.toBeInstanceOf(Error);
    await expect(failure).rejects.toHaveProperty('message', UNREACHABLE);
  });
});

const hints = { layoutKey: 'l', markers: [], chords: [], guides: [], notes: [] };

describe('inside the shell', () => {
  it.each([
    ['cancel', () => desktopApi.cancel(), 'cancel_job'],
    ['status', () => desktopApi.status(), 'app_status'],
    ['closeApp', () => desktopApi.closeApp(), 'close_app'],
    ['rvcStatus', () => desktopApi.rvcStatus(), 'rvc_status'],
  ])('%s sends an empty arguments object', async (_name, call, command) => {
    const { calls } = installShell();
    await call();
    expect(calls).toEqual([{ command, args: {}, headers: undefined }]);
  });

  it('puts a request under "request" and resolves with the reply unchanged', async () => {
    const reply = { analysisId: 'analysis-2' };
    const { calls } = installShell({ reply: async () => reply });
    await expect(desktopApi.foldedPitch('analysis-2')).resolves.toBe(reply);
    expect(calls[0]).toEqual({ command: 'folded_pitch', args: { request: { analysisId: 'analysis-2' } }, headers: undefined });
  });

  it('normalises a failure under the command name', async () => {
    installShell({ reply: () => Promise.reject({ code: 'timeout', message: 'x', operation: 'y' }) });
    await expect(desktopApi.tune({ analysisId: 'a', settings: initialSettings })).rejects.toEqual({
      code: 'backend_unavailable',
      operation: 'tune_audio',
      message: UNREACHABLE,
    });
  });

  it('sends settings as the core sees them', async () => {
    const { calls } = installShell();
    const settings: VocalSettings = {
      ...initialSettings,
      markers: [{ id: 'm', label: 'Verse', seconds: 1 }],
      harmonyHoldNotes: ['n'],
      noteGain: [{ noteId: 'b', gainDb: -2 }, { noteId: 'a', gainDb: 0 }],
    };
    await desktopApi.noteLevels({ analysisId: 'a', settings });
    const sent = (calls[0].args as { request: { settings: Record<string, unknown> } }).request.settings;
    expect(sent).not.toHaveProperty('markers');
    expect(sent).not.toHaveProperty('harmonyHoldNotes');
    expect(sent.noteGain).toEqual([{ noteId: 'b', gainDb: -2 }]);
  });

  it('render_harmony carries exactly "request" and "stats", and stats reach the handler', async () => {
    const seen: unknown[] = [];
    const { calls } = installShell();
    await desktopApi.renderHarmony(
      {
        rvcInput: false,
        analysisId: 'a',
        settings: { ...initialSettings, chords: [] },
        key: null,
        steps: 2,
        followChords: false,
        chords: [],
        chordNotes: [],
        holdNotes: [],
      },
      (stats) => seen.push(stats),
    );
    const args = calls[0].args as { request: { settings: object }; stats: { onmessage: (m: unknown) => void } };
    expect(Object.keys(args).sort()).toEqual(['request', 'stats']);
    expect(args.request.settings).not.toHaveProperty('chords');
    args.stats.onmessage({ sections: 3 });
    expect(seen).toEqual([{ sections: 3 }]);
  });

  it('writeExport sends the raw bytes with base64 UTF-8 headers, an empty render id as an empty value', async () => {
    const { calls } = installShell();
    const bytes = new Uint8Array([1, 2, 3]);
    await desktopApi.writeExport(bytes, '/home/zoé/mix.wav', '');
    expect(calls[0].command).toBe('write_export');
    expect(calls[0].args).toBe(bytes);
    expect(calls[0].headers?.['x-render-id']).toBe('');
    expect(Buffer.from(calls[0].headers?.['x-destination'] ?? '', 'base64').toString('utf8')).toBe('/home/zoé/mix.wav');
  });

  it('prepareSession resolves with the parsed object, never bytes', async () => {
    const text = '{"ticket":"session-4","manifest":{"version":1,"name":"Canción"}}';
    installShell({ reply: async () => new TextEncoder().encode(text).buffer });
    await expect(desktopApi.prepareSession('/s.pmsession')).resolves.toEqual({
      ticket: 'session-4',
      manifest: { version: 1, name: 'Canción' },
    });
  });

  it('prepareSession rejects with the parser exception when the text does not parse', async () => {
    installShell({ reply: async () => new TextEncoder().encode('{nope').buffer });
    await expect(desktopApi.prepareSession('/s.pmsession')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('vst3ChainRender frames the chain with the audio and the key', async () => {
    const { calls } = installShell();
    const chain = { pre: [], dry: { gain: 1, slots: [] }, lanes: [], post: [] };
    await desktopApi.vst3ChainRender(chain, new Uint8Array([9, 9]), new Uint8Array([7]));
    const body = calls[0].args as Uint8Array;
    const json = JSON.stringify(chain);
    expect(body.length).toBe(4 + json.length + 4 + 2 + 1);
    expect(Array.from(body.subarray(body.length - 3))).toEqual([9, 9, 7]);
  });
});

describe('rvcHarmony', () => {
  it('with an already aborted signal fails with "Cancelled" and sends nothing', async () => {
    const { bridge } = installShell();
    const controller = new AbortController();
    controller.abort();
    await expect(desktopApi.rvcHarmony(new Uint8Array(1), 'k', controller.signal, hints, () => undefined)).rejects.toThrow(errorSaying('Cancelled'));
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(bridge.listen).not.toHaveBeenCalled();
  });

  it('passes on progress of its own job only, and stops listening at the end', async () => {
    const progress: unknown[] = [];
    let emit: (event: ShellEvent) => void = () => undefined;
    const shell = installShell({
      reply: async (call) => {
        emit({ event: 'rvc-progress', payload: { jobId: 'other', progress: { done: 9 } } });
        emit({ event: 'rvc-progress', payload: { jobId: call.headers?.['x-rvc-job'], progress: { done: 1 } } });
        return new ArrayBuffer(4);
      },
    });
    shell.bridge.listen = (async (_event: string, handler: (event: ShellEvent) => void) => {
      emit = handler;
      return () => shell.stopped.push('rvc-progress');
    }) as ShellBridge['listen'];
    const reply = await desktopApi.rvcHarmony(new Uint8Array(1), 'rvc1-0', new AbortController().signal, hints, (p) =>
      progress.push(p),
    );
    expect(reply.byteLength).toBe(4);
    expect(progress).toEqual([{ done: 1 }]);
    expect(shell.stopped).toEqual(['rvc-progress']);
    expect(shell.calls[0].headers?.['x-rvc-model']).toBe('rvc1-0');
    expect(shell.calls[0].headers?.['x-rvc-job']).toMatch(/^[A-Za-z0-9-]{1,80}$/);
  });

  it('an abort during the conversion sends cancel_rvc, and the core failure arrives as a plain message', async () => {
    const controller = new AbortController();
    const shell = installShell({
      reply: (call) => {
        if (call.command === 'cancel_rvc') return Promise.resolve(null);
        controller.abort();
        return Promise.reject({
          code: 'cancelled',
          operation: 'rvc_harmony',
          message: 'RVC rendering cancelled. Native harmony is available.',
        });
      },
    });
    const failure = desktopApi.rvcHarmony(new Uint8Array(1), 'k', controller.signal, hints, () => undefined);
    await expect(failure).rejects.toThrow(errorSaying('RVC rendering cancelled. Native harmony is available.'));
    await expect(failure).rejects.not.toHaveProperty('code');
    const cancel = shell.calls.find((call) => call.command === 'cancel_rvc');
    const job = shell.calls.find((call) => call.command === 'rvc_harmony')?.headers?.['x-rvc-job'];
    expect(cancel?.args).toEqual({ request: { jobId: job } });
    expect(shell.stopped).toEqual(['rvc-progress']);
  });
});

describe('events and dialogs', () => {
  it('hands an application event payload to the listener', async () => {
    const shell = installShell();
    const seen: unknown[] = [];
    await listenEvent<string>('session-menu', (payload) => seen.push(payload));
    shell.listeners.get('session-menu')?.({ event: 'session-menu', payload: 'session-save' });
    expect(seen).toEqual(['session-save']);
  });

  it('opens single-file dialogs with their titles and filters', async () => {
    const shell = installShell();
    await filePickers.pickVocalFile();
    await filePickers.saveSession();
    expect(shell.bridge.dialogs.open).toHaveBeenCalledWith({
      multiple: false,
      title: 'Add a singer\u2019s vocal recording',
      filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a', 'aac', 'flac', 'ogg', 'opus', 'aif', 'aiff'] }],
      directory: false,
    });
    expect(shell.bridge.dialogs.save).toHaveBeenCalledWith({
      title: 'Save Pelmora session',
      filters: [{ name: 'Pelmora session', extensions: ['pmsession'] }],
      defaultPath: 'Vocal session.pmsession',
    });
  });

  it('asks no replace question for an export, whose destination the core never replaces', async () => {
    const shell = installShell();
    await filePickers.pickExportDestination({ defaultName: 'take3-corrected.wav', filterName: '24-bit WAV', extension: 'wav' });
    expect(shell.bridge.dialogs.save).toHaveBeenCalledWith({
      filters: [{ name: '24-bit WAV', extensions: ['wav'] }],
      defaultPath: 'take3-corrected.wav',
      overwriteConfirmation: false,
    });
  });
});
