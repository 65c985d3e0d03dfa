import { describe, expect, it } from 'vitest';
import { canonicalJson, stableJson } from './canonicalJson';

const value = { b: 1, a: [{ d: true, c: null }, 'x'], e: { g: 'é', f: [] } };
const expected = '{"a":[{"c":null,"d":true},"x"],"b":1,"e":{"f":[],"g":"é"}}';

describe.each([
  ['stableJson', () => stableJson],
  ['canonicalJson', () => canonicalJson()],
])('%s', (_name, make) => {
  it('writes keys in code-unit order at every depth, keeps list order and writes no blanks', () => {
    expect(make()(value)).toBe(expected);
  });

  it('orders keys by code unit, not by locale', () => {
    expect(make()({ b: 0, B: 0, _: 0, 'é': 0, a: 0 })).toBe('{"B":0,"_":0,"a":0,"b":0,"é":0}');
  });

  it('leaves out undefined members and writes an undefined list element as null', () => {
    expect(make()({ a: undefined, b: [undefined, 1] })).toBe('{"b":[null,1]}');
  });

  it('keeps a member named "__proto__" as a plain member', () => {
    expect(make()(JSON.parse('{"__proto__":{"z":1,"y":2},"a":0}'))).toBe('{"__proto__":{"y":2,"z":1},"a":0}');
  });
});

describe('canonicalJson memory', () => {
  it('gives the same text for the same unchanged object without walking it again', () => {
    const write = canonicalJson();
    const shared = { y: 1, x: [1, 2] };
    const first = write({ s: shared });
    let reads = 0;
    const watched = new Proxy(shared, {
      ownKeys(target) {
        reads += 1;
        return Reflect.ownKeys(target);
      },
    });
    expect(write(shared)).toBe('{"x":[1,2],"y":1}');
    expect(first).toBe('{"s":{"x":[1,2],"y":1}}');
    // a different object with equal content is walked, the remembered one is not
    write(watched);
    expect(reads).toBe(1);
    write(shared);
    expect(reads).toBe(1);
  });

  it('separate serialisers keep separate memories', () => {
    const a = canonicalJson();
    const record = { k: 1 };
    a(record);
    expect(canonicalJson()(record)).toBe('{"k":1}');
  });
});
