// The built module, as the engine worker uses it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { describe, it } from 'node:test';
import { compiled, root, settings, start } from './engine.mjs';
import { pcm24, RATE, sing, wav } from './voice.mjs';

const INTERNAL = 'The audio operation could not finish. Please try again.';
const SETTINGS_MEMBERS = [
  'correctionAmount', 'correctionSpeedMs', 'keyOverride', 'noteAttacks', 'noteMerges', 'noteOverrides', 'noteSplits',
  'noteTiming', 'noteVibrato', 'preserveFormants', 'preserveVibrato', 'profile', 'quantization', 'vibrato', 'vibratoAmount',
];

// Four notes with pauses of 0.6 s, a pair 0.1 s apart, and a 12 s note at the end.
const PHRASE = [
  { start: 0.5, end: 1.0, midi: 57.3 },
  { start: 1.6, end: 2.1, midi: 60.4 },
  { start: 2.7, end: 3.2, midi: 62.2 },
  { start: 3.3, end: 3.8, midi: 64.3 },
];
const phraseWav = wav(sing(PHRASE, 4.5));
const longWav = wav(sing([{ start: 1, end: 13, midi: 57.2 }], 14));

function loaded(bytes = phraseWav) {
  const session = start();
  const { status, reply } = session.load(bytes);
  assert.equal(status, 0, JSON.stringify(reply));
  return { ...session, analysis: reply.analysis, audioMeta: reply.audio };
}

// The analysed note that holds a time.
const noteAt = (analysis, seconds) => {
  const note = analysis.notes.find((n) => n.startSeconds <= seconds && seconds < n.endSeconds);
  assert.ok(note, `a note is analysed at ${seconds} s`);
  return note;
};

describe('the module', () => {
  it('imports nothing, exports the engine calls and starts with 17 pages', () => {
    const module = compiled();
    assert.deepEqual(WebAssembly.Module.imports(module), []);
    assert.deepEqual(
      WebAssembly.Module.exports(module).map((e) => `${e.name}:${e.kind}`).sort(),
      ['_initialize', 'alloc', 'audio_len', 'audio_ptr', 'command', 'dealloc', 'load_wav', 'memory', 'reply_len', 'reply_ptr']
        .map((name) => `${name}:${name === 'memory' ? 'memory' : 'function'}`),
    );
    assert.equal(start().pages(), 17);
  });

  it('gives address 1 for no bytes and traps for 2^31 of them', () => {
    const { engine } = start();
    assert.equal(engine.alloc(0), 1);
    assert.throws(() => engine.alloc(2 ** 31), WebAssembly.RuntimeError);
  });

  it('answers the internal message to a command before any load, and to malformed commands', () => {
    const empty = start();
    assert.deepEqual(empty.command({ op: 'render', settings: settings() }), { status: 1, reply: { error: INTERNAL } });
    const session = loaded();
    const note = session.analysis.notes[0].id;
    for (const request of [
      { op: 'preview', settings: settings() },
      { op: 'import', settings: settings() },
      { op: 'render' },
      { settings: settings() },
      `{"op":"render","op":"render","settings":${JSON.stringify(settings())}}`,
      'not json',
    ]) {
      assert.deepEqual(session.command(request), { status: 1, reply: { error: INTERNAL } }, JSON.stringify(request));
    }
    // The array form names the same three values.
    assert.equal(session.command(['preview', settings(), note]).status, 0);
  });

  it('refuses a vocal over five minutes and keeps the one it had', () => {
    const session = loaded();
    const tooLong = wav(new Float32Array(Math.round(300.5 * 8000)), { rate: 8000, bits: 16 });
    assert.deepEqual(session.load(tooLong), {
      status: 1,
      reply: { error: 'Phone edition supports up to five minutes per vocal.' },
    });
    const { status, reply } = session.command({ op: 'render', settings: settings() });
    assert.equal(status, 0);
    assert.equal(reply.render.assetId, session.audioMeta.assetId);
  });

  it('renders as if note lengths and gain were absent and answers only the settings it reads', () => {
    const session = loaded();
    const id = noteAt(session.analysis, 1.8).id;
    const plain = session.command({ op: 'render', settings: settings() });
    const plainAudio = session.audio();
    const extra = session.command({
      op: 'render',
      settings: settings({
        noteLengths: [{ noteId: id, durationSeconds: 0.4 }],
        noteGain: [{ noteId: id, gainDb: -12 }],
        markers: [{ id: 'm', seconds: 1 }],
      }),
    });
    assert.equal(extra.status, 0, JSON.stringify(extra.reply));
    assert.deepEqual(session.audio(), plainAudio);
    assert.deepEqual(extra.reply.settings, plain.reply.settings);
    const keys = Object.keys(extra.reply.settings);
    assert.deepEqual(keys, [...keys].sort());
    assert.ok(keys.every((k) => SETTINGS_MEMBERS.includes(k)), keys.join());
    assert.deepEqual(Object.keys(extra.reply), ['render', 'settings']);
    assert.deepEqual(Object.keys(extra.reply.render), [...Object.keys(extra.reply.render)].sort());
    assert.equal('noteGainEnvelopeVersion' in extra.reply.render, false);
  });

  it('refuses two timing edits of one note and keeps the last render’s audio', () => {
    const session = loaded();
    assert.equal(session.command({ op: 'render', settings: settings() }).status, 0);
    const rendered = session.audio();
    const id = noteAt(session.analysis, 1.8).id;
    const noteTiming = [{ noteId: id, offsetSeconds: 0.1 }, { noteId: id, offsetSeconds: 0.2 }];
    assert.deepEqual(session.command({ op: 'render', settings: settings({ noteTiming }) }), {
      status: 1,
      reply: { error: 'Invalid or duplicate note timing edit.' },
    });
    assert.deepEqual(session.audio(), rendered);
  });

  it('fits a note dragged 0.4 s toward a neighbour to end where the neighbour starts', () => {
    const session = loaded();
    const dragged = noteAt(session.analysis, 3.0);
    const neighbour = noteAt(session.analysis, 3.5);
    const gap = neighbour.startSeconds - dragged.endSeconds;
    assert.ok(Math.abs(gap - 0.1) < 0.05, `analysed gap ${gap}`);
    const { status, reply } = session.command({
      op: 'render',
      settings: settings({ noteTiming: [{ noteId: dragged.id, offsetSeconds: 0.4 }] }),
    });
    assert.equal(status, 0, JSON.stringify(reply));
    assert.equal(reply.settings.noteTiming.length, 1);
    assert.equal(reply.settings.noteTiming[0].noteId, dragged.id);
    assert.ok(Math.abs(reply.settings.noteTiming[0].offsetSeconds - gap) < 1e-9);
    assert.deepEqual(reply.render.timingMoves[0], {
      sourceEndSeconds: dragged.endSeconds,
      sourceSeconds: dragged.startSeconds,
      sourceStartSeconds: dragged.startSeconds,
      targetSeconds: dragged.startSeconds + reply.settings.noteTiming[0].offsetSeconds,
    });
  });

  it('moves a note by cut and place: silent where it was, sample-identical where it lands', () => {
    const session = loaded();
    const moved = noteAt(session.analysis, 1.8);
    session.command({ op: 'render', settings: settings() });
    const before = pcm24(session.audio()).values;
    const offset = 0.25;
    const { status, reply } = session.command({
      op: 'render',
      settings: settings({ noteTiming: [{ noteId: moved.id, offsetSeconds: offset }] }),
    });
    assert.equal(status, 0, JSON.stringify(reply));
    assert.equal(reply.render.peakGainDb, 0);
    const after = pcm24(session.audio()).values;
    const from = Math.round(moved.startSeconds * RATE);
    const to = Math.round((moved.startSeconds + offset) * RATE);
    const length = Math.round((moved.endSeconds - moved.startSeconds) * RATE);
    const fade = Math.round(0.003 * RATE);
    let landed = 0;
    for (let k = fade; k < length - fade; k += 1) {
      if (after[to + k] !== before[from + k]) assert.fail(`frame ${to + k} differs`);
      landed += 1;
    }
    assert.ok(landed > 0.4 * RATE * 0.9);
    for (let i = from + fade; i < to; i += 1) if (after[i] !== 0) assert.fail(`frame ${i} is not silent`);
    assert.ok(before.slice(from + fade, to).some((v) => v !== 0), 'the note was sung there before');
  });

  it('previews 8 s of a 12 s note and refuses its timing preview', () => {
    const session = loaded(longWav);
    const note = session.analysis.notes.find((n) => n.endSeconds - n.startSeconds > 11);
    assert.ok(note, JSON.stringify(session.analysis.notes.map((n) => [n.startSeconds, n.endSeconds])));
    const { status, reply } = session.command({ op: 'preview', settings: settings(), noteId: note.id });
    assert.equal(status, 0, JSON.stringify(reply));
    const first = Math.round((note.startSeconds - 0.12) * RATE);
    assert.equal(reply.start, first / RATE);
    const audio = pcm24(session.audio());
    assert.equal(audio.values.length, Math.round((note.startSeconds - 0.12 + 8) * RATE) - first);
    const timed = settings({ noteTiming: [{ noteId: note.id, offsetSeconds: 0.1 }] });
    assert.deepEqual(session.command({ op: 'preview', settings: timed, noteId: note.id }), {
      status: 1,
      reply: { error: 'This note is too long for a local timing preview. Apply to hear the full edit.' },
    });
  });

  it('keeps the last render\u2019s caches through a preview', () => {
    const session = loaded();
    const tuned = settings({ noteTiming: [{ noteId: noteAt(session.analysis, 1.8).id, offsetSeconds: 0.1 }] });
    const first = session.command({ op: 'render', settings: tuned });
    assert.equal(first.status, 0);
    const preview = session.command({ op: 'preview', settings: tuned, noteId: session.analysis.notes[0].id });
    assert.equal(preview.status, 0, JSON.stringify(preview.reply));
    const previewAudio = pcm24(session.audio());
    assert.ok(previewAudio.values.length < RATE * 2, 'the audio is the preview\u2019s');
    const again = session.command({ op: 'render', settings: tuned });
    const { sections, reusedSections } = again.reply.render.processing;
    assert.ok(sections > 1);
    assert.equal(reusedSections, sections);
  });

  it('renders within a small tolerance of the same engine built natively', () => {
    const runner = resolve(root, process.env.PELMORA_BUILD ?? 'build/core', 'pelmora-phone-engine');
    const folder = mkdtempSync(join(tmpdir(), 'phone-engine-'));
    try {
      const session = loaded();
      const request = {
        op: 'render',
        settings: settings({ noteTiming: [{ noteId: noteAt(session.analysis, 1.8).id, offsetSeconds: -0.2 }] }),
      };
      const { status, reply } = session.command(request);
      assert.equal(status, 0);
      writeFileSync(join(folder, 'vocal.wav'), phraseWav);
      writeFileSync(join(folder, 'render.json'), JSON.stringify(request));
      const native = JSON.parse(
        execFileSync(runner, [join(folder, 'vocal.wav'), join(folder, 'out.wav'), join(folder, 'render.json')], { encoding: 'utf8' }),
      );
      assert.deepEqual(native.settings, reply.settings);
      assert.deepEqual(native.render.timingMoves, reply.render.timingMoves);
      const ours = pcm24(session.audio()).values;
      const theirs = pcm24(new Uint8Array(readFileSync(join(folder, 'out.wav')))).values;
      assert.equal(ours.length, theirs.length);
      let worst = 0;
      for (let i = 0; i < ours.length; i += 1) worst = Math.max(worst, Math.abs(ours[i] - theirs[i]));
      assert.ok(worst <= 2 ** 23 * 1e-3, `largest difference ${worst / 2 ** 23} of full scale`);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
