// Takes the time-stretch library's WebAssembly out of its npm module (it is inlined there as a
// base64 data URI), checks that it is exactly the pinned build, and renames its import module
// so that the C that wasm2c makes from it does not define generic one-letter symbols.
// Usage: node extract-wasm.mjs <SignalsmithStretch.mjs> <output.wasm>
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const EXPECTED_SHA256 = '83869197b3c5ebf9fc8c517a1586aef1ecf77404842218d62b9c0e82882d8ca3';
const IMPORT_MODULE = 'ssenv';
const PREFIX = 'data:application/octet-stream;base64,';

const [source, output] = process.argv.slice(2);
const text = readFileSync(source, 'utf8');
// The first occurrence is the glue's own prefix constant; the module follows a later one.
let wasm = null;
for (let at = text.indexOf(PREFIX); at >= 0; at = text.indexOf(PREFIX, at + 1)) {
  const body = text.slice(at + PREFIX.length).match(/^[A-Za-z0-9+/=]*/)[0];
  if (body.length > 0) {
    wasm = Buffer.from(body, 'base64');
    break;
  }
}
if (!wasm) fail('no inlined WebAssembly found');
const digest = createHash('sha256').update(wasm).digest('hex');
if (digest !== EXPECTED_SHA256) fail(`WebAssembly sha256 ${digest}, expected ${EXPECTED_SHA256}`);
writeFileSync(output, renameImportModule(wasm, IMPORT_MODULE));

function fail(message) {
  console.error(`extract-wasm: ${source}: ${message}`);
  process.exit(1);
}

function readLeb(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if (byte < 0x80) return [value, at];
  }
}

function leb(value) {
  const out = [];
  do {
    let byte = value % 128;
    value = Math.floor(value / 128);
    if (value > 0) byte |= 0x80;
    out.push(byte);
  } while (value > 0);
  return Buffer.from(out);
}

function name(text) {
  const bytes = Buffer.from(text, 'utf8');
  return Buffer.concat([leb(bytes.length), bytes]);
}

// Rewrites the import section (id 2) with every import's module name replaced; every other
// section is copied byte for byte.
function renameImportModule(bytes, moduleName) {
  const parts = [bytes.subarray(0, 8)];
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at];
    const [size, bodyAt] = readLeb(bytes, at + 1);
    const end = bodyAt + size;
    if (id !== 2) {
      parts.push(bytes.subarray(at, end));
      at = end;
      continue;
    }
    let [count, p] = readLeb(bytes, bodyAt);
    const entries = [leb(count)];
    while (count-- > 0) {
      let [length, q] = readLeb(bytes, p);
      q += length;  // the old module name
      const fieldStart = q;
      [length, q] = readLeb(bytes, q);
      q += length;
      const kind = bytes[q++];
      if (kind === 0) {
        [, q] = readLeb(bytes, q);  // function type index
      } else if (kind === 1) {
        q += 1;  // reference type, then limits
        q = skipLimits(bytes, q);
      } else if (kind === 2) {
        q = skipLimits(bytes, q);
      } else if (kind === 3) {
        q += 2;  // value type, mutability
      } else {
        fail(`unknown import kind ${kind}`);
      }
      entries.push(name(moduleName), bytes.subarray(fieldStart, q));
      p = q;
    }
    const body = Buffer.concat(entries);
    parts.push(Buffer.from([2]), leb(body.length), body);
    at = end;
  }
  return Buffer.concat(parts);
}

function skipLimits(bytes, at) {
  const flags = bytes[at++];
  [, at] = readLeb(bytes, at);
  if (flags & 1) [, at] = readLeb(bytes, at);
  return at;
}
