import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PitchAnalysis, TuningSettings } from '../src/domain/audio';
import { initialSettings } from '../src/domain/session';
import { standInContext } from '../src/testing/playbackStandIns';
import { render } from '../src/testing/render';
import { analysisOf, recording, renderOf } from '../src/testing/sessions';
import { writePhoneSession } from './sessionFile';
import { usePhoneSession } from './usePhoneSession';

// The sentences the user reads, written out: a changed text must fail here.
const NOTES_DO_NOT_MATCH = 'Session notes do not match this audio. The vocal was loaded; saved edits were not applied.';
const SESSION_OPENED = 'Session opened · Apply to hear saved edits.';

type Phone = ReturnType<typeof usePhoneSession>;

const audio = recording(5, 'asset-2', 'Vocal.wav');
const WAV = new Uint8Array(64);

/** An engine whose replies the test settles by hand, request by request. */
function handEngine() {
  const pending: { op: string; fields: Record<string, unknown>; resolve: (reply: unknown) => void }[] = [];
  const request = vi.fn((op: string, fields: Record<string, unknown>) => new Promise((resolve) => pending.push({ op, fields, resolve })));
  return { request, pending };
}

function mount(engine: ReturnType<typeof handEngine>) {
  const latest: { current: Phone | null } = { current: null };
  function Harness() {
    latest.current = usePhoneSession(engine.request);
    return null;
  }
  render(<Harness />);
  return () => latest.current!;
}

const file = (bytes: Uint8Array, name: string) => new File([bytes as Uint8Array<ArrayBuffer>], name);

async function settle(engine: ReturnType<typeof handEngine>, reply: unknown) {
  await vi.waitFor(() => expect(engine.pending.length).toBeGreaterThan(0), { timeout: 2000 });
  await act(async () => engine.pending.shift()!.resolve(reply));
}

/** Opens a session whose edits sit on the stored ids, onto a fresh analysis of other ids. */
async function opened(engine: ReturnType<typeof handEngine>, phone: () => Phone, settings = initialSettings, freshCount = 3) {
  const stored = analysisOf(audio, 3, 'analysis-old');
  const analysed = analysisOf(audio, freshCount, 'analysis-9');
  const fresh: PitchAnalysis = { ...analysed, notes: analysed.notes.map((note, i) => ({ ...note, id: `m${i + 1}` })) };
  const bytes = writePhoneSession('Take.wav', settings, stored, WAV);
  let done!: Promise<void>;
  act(() => {
    done = phone().openSession(file(bytes, 'Take.qimphone'));
  });
  await settle(engine, { analysis: fresh, audio });
  await act(() => done);
  return fresh;
}

/** The settings as the engine writes them back: its members only, rounded through JSON. */
const echo = (settings: TuningSettings, change: Partial<TuningSettings> = {}) => {
  const { noteGain: _gain, noteLengths: _lengths, ...read } = { ...settings, ...change };
  return JSON.parse(JSON.stringify(read)) as Partial<TuningSettings>;
};

beforeEach(() => {
  vi.stubGlobal(
    'AudioContext',
    vi.fn(function make() {
      return standInContext();
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe('the phone session flows', () => {
  it('opens a session with its edits moved onto the fresh note ids, marked saved', async () => {
    const engine = handEngine();
    const phone = mount(engine);
    await opened(engine, phone, { ...initialSettings, noteTiming: [{ noteId: 'n2', offsetSeconds: 0.1 }] });
    expect(engine.pending).toEqual([]);
    expect(phone().state.settings.noteTiming).toEqual([{ noteId: 'm2', offsetSeconds: 0.1 }]);
    expect(phone().flags).toMatchObject({ name: 'Take.wav', saved: true, status: SESSION_OPENED, error: null, busy: false });
  });

  it('keeps the vocal but not the edits when the notes no longer match', async () => {
    const engine = handEngine();
    const phone = mount(engine);
    await opened(engine, phone, { ...initialSettings, noteTiming: [{ noteId: 'n2', offsetSeconds: 0.1 }] }, 4);
    expect(phone().flags).toMatchObject({ error: NOTES_DO_NOT_MATCH, name: 'Take.wav', busy: false });
    expect(phone().state.source.kind).toBe('ready');
    expect(phone().state.analysis.kind).toBe('ready');
    expect(phone().state.settings.noteTiming ?? []).toEqual([]);
  });

  it('answers a session whose JSON part does not parse in the parser’s words and leaves the vocal alone', async () => {
    const engine = handEngine();
    const phone = mount(engine);
    const bytes = writePhoneSession('Take.wav', initialSettings, analysisOf(audio, 1), WAV);
    const end = 12 + new DataView(bytes.buffer).getUint32(8, true) - 1;
    bytes[end] = 0x2c; // the closing brace becomes a comma: the JSON part no longer parses
    await act(() => phone().openSession(file(bytes, 'Take.qimphone')));
    expect(engine.request).not.toHaveBeenCalled();
    expect(phone().flags).toMatchObject({ error: expect.stringMatching(/JSON/), busy: false });
    expect(phone().state.source.kind).toBe('empty');
  });

  it.each([
    ['an echo of the settings adds no undo step', (sent: TuningSettings) => echo(sent), 0, undefined],
    [
      'a refitted timing edit becomes one more undo step',
      (sent: TuningSettings) => echo(sent, { noteTiming: [{ noteId: 'm1', offsetSeconds: 0.1 }] }),
      1,
      [{ noteId: 'm1', offsetSeconds: 0.1 }],
    ],
  ])('Apply: %s', async (_name, reply, addedSteps, timing) => {
    const engine = handEngine();
    const phone = mount(engine);
    const fresh = await opened(engine, phone, { ...initialSettings, noteGain: [{ noteId: 'n1', gainDb: 2 }], noteTiming: [{ noteId: 'n1', offsetSeconds: 0.4 }] });
    const before = phone().state.history.past.length;
    let done!: Promise<void>;
    act(() => {
      done = phone().apply();
    });
    const sent = engine.pending[0]?.fields.settings as TuningSettings;
    await settle(engine, { render: renderOf(audio), settings: reply(sent), audio: new ArrayBuffer(64) });
    await act(() => done);
    expect(phone().state.history.past.length - before).toBe(addedSteps);
    expect(phone().state.settings.noteTiming).toEqual(timing ?? [{ noteId: fresh.notes[0].id, offsetSeconds: 0.4 }]);
    // The member the engine never reads stays with the vocal.
    expect(phone().state.settings.noteGain).toEqual([{ noteId: 'm1', gainDb: 2 }]);
    expect(phone().state.render.kind).toBe('done');
    expect(phone().flags).toMatchObject({ saved: false, status: 'Correction ready · compare Original and Corrected.' });
  });

  it('asks before the page is left with unsaved work, and not once it is saved', async () => {
    const engine = handEngine();
    const phone = mount(engine);
    await opened(engine, phone);
    const leave = () => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(leave()).toBe(false);
    act(() => phone().rollCalls.onOverride({ mode: 'target', noteId: 'm1', midi: 62 }));
    expect(leave()).toBe(true);
    vi.stubGlobal(
      'URL',
      class extends URL {
        static override createObjectURL = () => 'blob:session';
        static override revokeObjectURL = () => undefined;
      },
    );
    // The download link's click would navigate jsdom, which it cannot.
    document.addEventListener('click', (event) => event.preventDefault(), { once: true });
    act(() => phone().save());
    expect(leave()).toBe(false);
  });

  it('drops an audition whose settings changed while it was prepared', async () => {
    const engine = handEngine();
    const phone = mount(engine);
    await opened(engine, phone);
    act(() => phone().rollCalls.onDragCommit({ kind: 'timing', noteId: 'm2', offsetSeconds: 0.05 }));
    expect(engine.pending[0]).toMatchObject({ op: 'preview', fields: { noteId: 'm2' } });
    const auditioned = engine.pending[0].fields.settings as TuningSettings;
    act(() => phone().rollCalls.onOverride({ mode: 'target', noteId: 'm1', midi: 62 }));
    const edited = phone().state.settings;
    await settle(engine, { start: 1.3, settings: echo(auditioned, { noteTiming: [{ noteId: 'm2', offsetSeconds: 0.02 }] }), audio: new ArrayBuffer(64) });
    await vi.waitFor(() => expect(phone().flags.busy).toBe(false), { timeout: 2000 });
    expect(phone().state.settings).toBe(edited);
    expect(phone().player.playing).toBe(false);
  });
});
