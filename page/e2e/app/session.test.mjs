// A session round trip in the real app: a lead, two singers, a backing and a harmony file,
// corrected and saved; then opened in a fresh app process (prepare, backing, activate) with
// every byte as saved; damaged copies are refused with their message and change nothing loaded.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, describe, it } from 'node:test';

import { BINARY, bytesArg, invoke, launch, prepareApp, stopApp, withFreshApp } from './harness.mjs';

const SUNG_WAV = join(dirname(BINARY), 'pelmora-sung-wav');
const SETTINGS = {
  profile: 'natural', preserveFormants: true, preserveVibrato: false,
  correctionAmount: 0.8, correctionSpeedMs: 40, noteOverrides: [],
};
const UI = { zoom: 3, mix: { lead: 0.8 } };

// The reply of one command: parsed JSON or a Buffer; an AppError fails the test.
async function call(session, name, request, raw) {
  const reply = await invoke(session, name, raw ? bytesArg(raw) : { request });
  if ('error' in reply) throw new Error(`${name}: ${reply.error}`);
  return reply.bytes ? Buffer.from(reply.bytes) : JSON.parse(reply.json);
}

async function refusal(session, name, request) {
  const reply = await invoke(session, name, { request });
  assert.ok('error' in reply, `${name} answered ${JSON.stringify(reply).slice(0, 200)}`);
  return JSON.parse(reply.error);
}

/** The number an identifier was minted with: one counter serves every kind of id. */
const sequence = (id) => Number(id.slice(id.lastIndexOf('-') + 1));

function sungWav(folder, name, seed) {
  const path = join(folder, name);
  execFileSync(SUNG_WAV, [`--output=${path}`, '--seconds=2', `--seed=${seed}`]);
  return path;
}

// What the app holds of one vocal, reached by the ids that name it.
async function vocalContents(session, { assetId, analysisId, renderId }) {
  return {
    recording: await call(session, 'original_audio', { assetId }),
    render: await call(session, 'corrected_audio', { renderId }),
    // The analysis resolves, and folds the same over the same recording (null: no change).
    folded: (await call(session, 'folded_pitch', { analysisId }))?.frames ?? null,
  };
}

describe('a session through save, restart, open and damaged copies', { timeout: 300000 }, () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-session-'));
  const path = join(folder, 'song.pmsession');
  const saved = {}; // what the first app held when it saved
  let reopened; // the second app, shared by the open and the damaged copies
  let loaded; // what the second app holds after activation

  after(async () => {
    if (!reopened) return;
    await reopened.session?.end().catch(() => {});
    reopened.driver?.stop();
    stopApp(reopened.app);
  });

  it('saves a corrected lead and two singers with a backing and a harmony file', () =>
    withFreshApp([], async ({ session }) => {
      const correct = async (assetId, source) => {
        const analysis = await call(session, 'analyse_audio', { assetId });
        assert.ok(analysis.notes.length > 0, 'the take has notes to correct');
        const render = await call(session, 'tune_audio', { analysisId: analysis.analysisId, settings: SETTINGS });
        const ids = { assetId, analysisId: analysis.analysisId, renderId: render.renderId };
        return { ids, source, noteIds: analysis.notes.map((n) => n.id), ...(await vocalContents(session, ids)) };
      };
      const leadWav = sungWav(folder, 'lead.wav', 1);
      const lead = await call(session, 'import_audio', { sourcePath: leadWav });
      saved.lead = await correct(lead.assetId, leadWav);
      saved.vocals = [];
      for (const seed of [2, 3]) {
        const id = `singer-${randomUUID()}`;
        const sourcePath = sungWav(folder, `${id}.wav`, seed);
        const track = await call(session, 'import_vocal_track', { id, sourcePath });
        saved.vocals.push({ id, ...(await correct(track.assetId, sourcePath)) });
      }
      saved.backing = readFileSync(sungWav(folder, 'backing.wav', 4));
      const { backingId } = await call(session, 'stage_backing', null, saved.backing);
      const harmonyWav = sungWav(folder, 'harmony.wav', 5);
      saved.harmony = readFileSync(harmonyWav);
      await call(session, 'import_harmony_file', { sourcePath: harmonyWav, fileId: 'harmony-1' });

      assert.equal(await call(session, 'save_session', {
        path, ...saved.lead.ids, ui: UI, backingId, harmonyFiles: ['harmony-1'],
        vocals: saved.vocals.map((v) => ({ id: v.id, ...v.ids })),
      }), null);
      for (const vocal of [saved.lead, ...saved.vocals]) assert.deepEqual(vocal.recording, readFileSync(vocal.source));
    }));

  it('opens in a fresh app with every byte as saved, note ids kept and other ids new', async () => {
    assert.ok(saved.lead, 'the session was saved');
    reopened = { app: prepareApp() };
    Object.assign(reopened, await launch(reopened.app));
    const { session } = reopened;
    // What the fresh app held before: the open replaces it.
    const before = await call(session, 'import_audio', { sourcePath: sungWav(folder, 'before.wav', 6) });

    const prepared = JSON.parse((await call(session, 'prepare_session', { path })).toString('utf8'));
    const { ticket, manifest } = prepared;
    reopened.ticket = ticket;
    assert.match(ticket, /^session-\d+$/);
    assert.deepEqual(manifest.ui, UI);
    assert.deepEqual(manifest.harmonyFiles, ['harmony-1']);
    assert.deepEqual(manifest.vocals.map((v) => v.id), saved.vocals.map((v) => v.id));
    // Nothing loaded changes before activation.
    assert.ok((await call(session, 'original_audio', { assetId: before.assetId })).length > 0);
    assert.deepEqual(await call(session, 'prepared_backing', { ticket }), saved.backing);
    assert.equal(await call(session, 'activate_session', { ticket }), null);

    const restored = [manifest, ...manifest.vocals].map((m) => ({
      assetId: m.audio.assetId, analysisId: m.analysis.analysisId, renderId: m.render.renderId,
      noteIds: m.analysis.notes.map((n) => n.id),
    }));
    const newIds = restored.flatMap((r) => [r.assetId, r.analysisId, r.renderId]);
    assert.equal(new Set(newIds).size, newIds.length, 'every restored id is its own');
    loaded = [];
    for (const [i, vocal] of [saved.lead, ...saved.vocals].entries()) {
      const { noteIds, ...ids } = restored[i];
      assert.deepEqual(noteIds, vocal.noteIds, `vocal ${i}: note ids kept`);
      // Minted by this process during the open: after its own import. (A fresh process can
      // mint the very text an earlier one did, so comparing with the saved ids proves nothing.)
      for (const kind of ['assetId', 'analysisId', 'renderId']) {
        assert.ok(sequence(ids[kind]) > sequence(before.assetId), `vocal ${i}: a new ${kind}: ${ids[kind]}`);
      }
      const contents = await vocalContents(session, ids);
      assert.deepEqual(contents, { recording: vocal.recording, render: vocal.render, folded: vocal.folded }, `vocal ${i}`);
      loaded.push({ ids, contents });
    }
    assert.deepEqual(await call(session, 'harmony_file_audio', { fileId: 'harmony-1' }), saved.harmony);
    assert.equal((await refusal(session, 'original_audio', { assetId: before.assetId })).message,
      'This recording, analysis or render is no longer loaded.');
  });

  it('refuses damaged copies with their message and changes nothing loaded', async () => {
    assert.ok(loaded, 'the session was opened');
    const { session } = reopened;
    const good = readFileSync(path);
    assert.equal(good.subarray(0, 8).toString('latin1'), 'QIMSES03', 'the container with vocal tracks');
    const manifestAt = 16 + 8 * Number(good.readBigUInt64LE(8));
    const damage = [
      ['the last byte cut', (b) => b.subarray(0, b.length - 1), 'The session is incomplete or damaged.'],
      ['a byte added', (b) => Buffer.concat([b, Buffer.from('\n')]), 'The session is incomplete or damaged.'],
      ['an unknown magic', (b) => Buffer.concat([Buffer.from('QIMSES09'), b.subarray(8)]), 'Not a supported Pelmora session version.'],
      ['a broken manifest', (b) => Buffer.concat([b.subarray(0, manifestAt), Buffer.from('x'), b.subarray(manifestAt + 1)]),
        'The session details are damaged or unsupported.'],
    ];
    for (const [what, change, message] of damage) {
      const copy = join(folder, `damaged ${what}.pmsession`);
      writeFileSync(copy, change(good));
      assert.deepEqual(await refusal(session, 'prepare_session', { path: copy }),
        { code: 'invalid_input', message, operation: 'session' }, what);
    }
    for (const { ids, contents } of loaded) assert.deepEqual(await vocalContents(session, ids), contents);
    assert.deepEqual(await call(session, 'harmony_file_audio', { fileId: 'harmony-1' }), saved.harmony);
    // The backing stays staged under the opened session's ticket: a save still carries it.
    const again = join(folder, 'again.pmsession');
    const [lead, ...vocals] = loaded.map((l) => l.ids);
    assert.equal(await call(session, 'save_session', {
      path: again, ...lead, ui: UI, backingId: reopened.ticket, harmonyFiles: ['harmony-1'],
      vocals: vocals.map((ids, i) => ({ id: saved.vocals[i].id, ...ids })),
    }), null);
    const { ticket } = JSON.parse((await call(session, 'prepare_session', { path: again })).toString('utf8'));
    assert.deepEqual(await call(session, 'prepared_backing', { ticket }), saved.backing);
  });
});
