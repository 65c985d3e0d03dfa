// The built module driven the way the engine worker drives it, for tests and the benchmark.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const modulePath = resolve(root, process.env.PELMORA_PHONE_ENGINE ?? 'build/phone-engine/engine.wasm');

export const compiled = () => new WebAssembly.Module(readFileSync(modulePath));

export function start() {
  const engine = new WebAssembly.Instance(compiled(), {}).exports;
  engine._initialize();
  const bytesAt = (address, len) => new Uint8Array(engine.memory.buffer, address >>> 0, len >>> 0).slice();
  const call = (name, bytes) => {
    const address = engine.alloc(bytes.length) >>> 0;
    new Uint8Array(engine.memory.buffer, address, bytes.length).set(bytes);
    try {
      const status = engine[name](address, bytes.length);
      return { status, reply: JSON.parse(new TextDecoder().decode(bytesAt(engine.reply_ptr(), engine.reply_len()))) };
    } finally {
      engine.dealloc(address, bytes.length);
    }
  };
  return {
    engine,
    load: (wavBytes) => call('load_wav', wavBytes),
    command: (request) => call('command', new TextEncoder().encode(typeof request === 'string' ? request : JSON.stringify(request))),
    audio: () => bytesAt(engine.audio_ptr(), engine.audio_len()),
    pages: () => engine.memory.buffer.byteLength / 65536,
  };
}

/** Settings as the page sends them: the defaults of a new vocal, with the given changes. */
export const settings = (changes = {}) => ({
  profile: 'natural',
  correctionAmount: 1,
  correctionSpeedMs: 20,
  preserveFormants: true,
  preserveVibrato: false,
  keyOverride: null,
  quantization: null,
  noteOverrides: [],
  ...changes,
});
