// The phone session file: "QIMPHONE", the JSON part's length, the JSON part, then the working
// copy's WAV bytes unchanged. Reading checks the frame before it trusts any length in it.
import type { PitchAnalysis } from '../src/domain/audio';
import type { VocalSettings } from '../src/domain/session';

export const SESSION_MAGIC = 'QIMPHONE';
export const MAX_JSON_BYTES = 20_971_520;
/** The import limit also bounds a session file; it is tested before the file is read. */
export const MAX_FILE_BYTES = 134_217_728;
const HEADER_BYTES = 12;

export const NOT_A_SESSION = 'Choose a Phone edition .qimphone session.';
export const SESSION_DAMAGED = 'This session is damaged.';
export const UNSUPPORTED_SESSION = 'Unsupported session.';

export interface PhoneSession {
  name: string;
  /** As stored: the settings the page held, checked only when they are applied. */
  settings: unknown;
  analysis: PitchAnalysis;
  wav: Uint8Array;
}

export type SessionReading = { ok: true; session: PhoneSession } | { ok: false; error: string };

export function writePhoneSession(
  name: string,
  settings: VocalSettings,
  analysis: PitchAnalysis,
  wav: Uint8Array,
): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify({ version: 1, name, settings, analysis }));
  const bytes = new Uint8Array(HEADER_BYTES + json.length + wav.length);
  bytes.set(new TextEncoder().encode(SESSION_MAGIC), 0);
  new DataView(bytes.buffer).setUint32(8, json.length, true);
  bytes.set(json, HEADER_BYTES);
  bytes.set(wav, HEADER_BYTES + json.length);
  return bytes;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export function readPhoneSession(bytes: Uint8Array): SessionReading {
  if (bytes.length < HEADER_BYTES || new TextDecoder().decode(bytes.subarray(0, 8)) !== SESSION_MAGIC) {
    return { ok: false, error: NOT_A_SESSION };
  }
  const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(8, true);
  // A session with no WAV bytes after its JSON part cannot be opened either.
  if (n > MAX_JSON_BYTES || HEADER_BYTES + n >= bytes.length) return { ok: false, error: SESSION_DAMAGED };
  let stored: unknown;
  try {
    stored = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(HEADER_BYTES, HEADER_BYTES + n)));
  } catch (failure) {
    // The parser's (or the UTF-8 decoder's) own words say where the text went wrong.
    return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
  }
  if (
    !isRecord(stored) ||
    stored.version !== 1 ||
    typeof stored.name !== 'string' ||
    stored.settings === undefined ||
    !isRecord(stored.analysis)
  ) {
    return { ok: false, error: UNSUPPORTED_SESSION };
  }
  return {
    ok: true,
    session: {
      name: stored.name,
      settings: stored.settings,
      analysis: stored.analysis as unknown as PitchAnalysis,
      wav: bytes.slice(HEADER_BYTES + n),
    },
  };
}

/** The name without its last extension, then the suffix: "take.m4a" → "take.qimphone". */
export function downloadName(name: string, suffix: string): string {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + suffix;
}
