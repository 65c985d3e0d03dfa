// JSON texts whose object members stand in ascending code-unit order, so that equal values
// give equal texts (keys of attempts, scopes and unsaved-change fingerprints).

function byCodeUnit(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function sortedReplacer(_key: string, value: unknown): unknown {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
  const record = value as Record<string, unknown>;
  // A prototype-free record, so that a member named "__proto__" stays a plain member.
  const sorted: Record<string, unknown> = Object.create(null);
  for (const key of Object.keys(record).sort(byCodeUnit)) sorted[key] = record[key];
  return sorted;
}

export function stableJson(value: unknown): string {
  return JSON.stringify(value, sortedReplacer);
}

export type CanonicalJson = (value: unknown) => string | undefined;

/**
 * A serialiser that remembers the text of every object it wrote. This is sound only because
 * page state is never changed in place: a changed value is always a new object.
 */
export function canonicalJson(): CanonicalJson {
  const memory = new WeakMap<object, string>();
  const write = (value: unknown): string | undefined => {
    if (value === null || typeof value !== 'object') return JSON.stringify(value);
    const remembered = memory.get(value);
    if (remembered !== undefined) return remembered;
    let text: string;
    if (Array.isArray(value)) {
      text = `[${value.map((element) => write(element) ?? 'null').join(',')}]`;
    } else {
      const record = value as Record<string, unknown>;
      const members: string[] = [];
      for (const key of Object.keys(record).sort(byCodeUnit)) {
        const member = write(record[key]);
        if (member !== undefined) members.push(`${JSON.stringify(key)}:${member}`);
      }
      text = `{${members.join(',')}}`;
    }
    memory.set(value, text);
    return text;
  };
  return write;
}
