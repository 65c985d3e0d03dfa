// Session files as the tests change them between a save and an open.

/**
 * The session file with its manifest changed: the magic, the section count (not in the first
 * version, which always has four), the sections' lengths, the sections, the manifest first.
 */
export function withManifest(bytes, change) {
  const counted = bytes.subarray(0, 8).toString('latin1') !== 'QIMSES01';
  const lengthsAt = counted ? 16 : 8;
  const count = counted ? Number(bytes.readBigUInt64LE(8)) : 4;
  const start = lengthsAt + 8 * count;
  const manifestLength = Number(bytes.readBigUInt64LE(lengthsAt));
  const manifest = JSON.parse(bytes.subarray(start, start + manifestLength).toString('utf8'));
  const text = Buffer.from(JSON.stringify(change(manifest)), 'utf8');
  const head = Buffer.from(bytes.subarray(0, start));
  head.writeBigUInt64LE(BigInt(text.length), lengthsAt);
  return Buffer.concat([head, text, bytes.subarray(start + manifestLength)]);
}
