// pelmora-invoke: the headless runner answers one JSON line per input line, in order.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { BINARY, VERSION } from './harness.mjs';

const RUNNER = join(dirname(BINARY), 'pelmora-invoke');
const SUNG_WAV = join(dirname(BINARY), 'pelmora-sung-wav');

it('runs each input line against one core and prints exactly one line for it', () => {
  const body = join(mkdtempSync(join(tmpdir(), 'pelmora-invoke-')), 'body.bin');
  writeFileSync(body, Buffer.from('RIFF'));
  const lines = [
    ['app status', { command: 'app_status', args: { ignored: true } },
      { ok: { version: VERSION, implemented: { import: true, analysis: true, tuning: true, playback: true, export: true } } }],
    ['unknown name', { command: 'Tune_audio' }, { rejected: 'Command Tune_audio not found' }],
    ['missing request', { command: 'tune_audio', args: {} }, { rejected: 'command tune_audio missing required key request' }],
    ['raw body to a JSON command', { command: 'tune_audio', bodyFile: body },
      { rejected: 'command tune_audio expected a value for key request but the IPC call used a bytes payload' }],
    ['JSON call of a raw-body command', { command: 'stage_backing' },
      { error: { code: 'invalid_input', message: 'The backing track request carried no audio.', operation: 'session' } }],
    ['cancel_job answers null', { command: 'cancel_job' }, { ok: null }],
  ];
  const input = lines.map(([, line]) => JSON.stringify(line)).join('\n') + '\nnot json\n';
  const run = spawnSync(RUNNER, { input, encoding: 'utf8' });
  assert.equal(run.status, 0);
  const output = run.stdout.trimEnd().split('\n');
  assert.equal(output.length, lines.length + 1);
  lines.forEach(([what, , expected], i) => assert.deepEqual(JSON.parse(output[i]), expected, what));
  assert.ok('rejected' in JSON.parse(output[lines.length]));
});

it('pelmora-sung-wav reads its arguments as options and never replaces a file', () => {
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-sung-wav-'));
  const run = (args) => spawnSync(SUNG_WAV, args, { cwd: folder, encoding: 'utf8' });

  const help = run(['--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /--output=FILE/);
  const refused = [['take.wav'], ['--output=take.wav', 'extra'], ['--output=take.wav', '--seconds=0.5'], ['--bogus']];
  for (const args of refused) assert.equal(run(args).status, 2, args.join(' '));
  assert.deepEqual(readdirSync(folder), [], 'nothing was written');

  const take = join(folder, 'take.wav');
  assert.equal(run([`--output=${take}`, '--seconds=1']).status, 0);
  assert.ok(existsSync(take));
  const again = run([`--output=${take}`, '--seconds=1']);
  assert.equal(again.status, 1);
  assert.equal(again.stderr, 'pelmora-sung-wav: That file already exists. Choose a new name; existing recordings are never overwritten.\n');
});
