import { describe, expect, it } from 'vitest';
import { initialSettings } from '../src/domain/session';
import { analysisOf, recording } from '../src/testing/sessions';
import { downloadName, MAX_JSON_BYTES, readPhoneSession, writePhoneSession } from './sessionFile';

// The sentences the user reads, written out: a changed text must fail here.
const NOT_A_SESSION = 'Choose a Phone edition .qimphone session.';
const SESSION_DAMAGED = 'This session is damaged.';
const UNSUPPORTED_SESSION = 'Unsupported session.';

const WAV = Uint8Array.from([82, 73, 70, 70, 1, 2, 3]);

/** A file of the magic, a stated JSON length, the given JSON bytes and the given tail. */
function frame(magic: string, n: number, json: string, tail: Uint8Array = WAV): Uint8Array {
  const body = new TextEncoder().encode(json);
  const bytes = new Uint8Array(12 + body.length + tail.length);
  bytes.set(new TextEncoder().encode(magic).subarray(0, 8));
  new DataView(bytes.buffer).setUint32(8, n, true);
  bytes.set(body, 12);
  bytes.set(tail, 12 + body.length);
  return bytes;
}

/** The message a failing read gives in its own words. */
function ownWords(read: () => unknown): string {
  try {
    read();
  } catch (failure) {
    return (failure as Error).message;
  }
  throw new Error('the read did not fail');
}

const good = JSON.stringify({ version: 1, name: 'Take', settings: {}, analysis: { notes: [] } });
const sized = (json: string) => frame('QIMPHONE', new TextEncoder().encode(json).length, json);

describe('reading a phone session', () => {
  it.each([
    ['fewer than 12 bytes', new TextEncoder().encode('QIMPHONE\0\0\0'), NOT_A_SESSION],
    ['a wrong magic', frame('QIMPHONX', good.length, good), NOT_A_SESSION],
    ['a JSON length above 20 MiB', frame('QIMPHONE', MAX_JSON_BYTES + 1, good), SESSION_DAMAGED],
    ['a JSON length running past the end', frame('QIMPHONE', good.length + WAV.length + 1, good), SESSION_DAMAGED],
    ['no WAV bytes after the JSON (12 + n = size)', frame('QIMPHONE', good.length, good, new Uint8Array(0)), SESSION_DAMAGED],
    ['version 2', sized(good.replace('"version":1', '"version":2')), UNSUPPORTED_SESSION],
    ['a name that is not a string', sized(good.replace('"Take"', '7')), UNSUPPORTED_SESSION],
    ['no settings', sized(JSON.stringify({ version: 1, name: 'Take', analysis: {} })), UNSUPPORTED_SESSION],
    ['no analysis', sized(JSON.stringify({ version: 1, name: 'Take', settings: {} })), UNSUPPORTED_SESSION],
  ])('refuses %s', (_name, bytes, error) => {
    expect(readPhoneSession(bytes)).toEqual({ ok: false, error });
  });

  it.each([
    ['a JSON part that does not parse', sized('{"version":1,'), () => JSON.parse('{"version":1,')],
    [
      'a JSON part that is not UTF-8',
      frame('QIMPHONE', 2, '', Uint8Array.from([0xff, 0xfe, 1])),
      () => new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from([0xff, 0xfe])),
    ],
  ])('refuses %s in the reader’s own words', (_name, bytes, read) => {
    expect(readPhoneSession(bytes)).toEqual({ ok: false, error: ownWords(read) });
  });

  it('reads back what was written, the WAV part byte for byte', () => {
    const analysis = analysisOf(recording(5), 3);
    const settings = { ...initialSettings, noteTiming: [{ noteId: 'n2', offsetSeconds: 0.1 }] };
    const bytes = writePhoneSession('Take 3.m4a', settings, analysis, WAV);
    expect(new TextDecoder().decode(bytes.subarray(0, 8))).toBe('QIMPHONE');
    const reading = readPhoneSession(bytes);
    expect(reading).toEqual({ ok: true, session: { name: 'Take 3.m4a', settings, analysis, wav: WAV } });
    // The members stand in the file's order.
    const n = new DataView(bytes.buffer).getUint32(8, true);
    const json = new TextDecoder().decode(bytes.subarray(12, 12 + n));
    expect(Object.keys(JSON.parse(json))).toEqual(['version', 'name', 'settings', 'analysis']);
  });
});

describe('download names', () => {
  it.each([
    ['Take 3.m4a', '.qimphone', 'Take 3.qimphone'],
    ['take.final.wav', '-corrected.wav', 'take.final-corrected.wav'],
    ['Vocal', '.qimphone', 'Vocal.qimphone'],
  ])('%s with %s gives %s', (name, suffix, expected) => {
    expect(downloadName(name, suffix)).toBe(expected);
  });
});
