import { describe, expect, it } from 'vitest';
import { canonicalJsonText, fnv1a32, stableHash } from './stableHash';
import { jsonPathFromPointer, jsonPointerFromPath } from './jsonPointer';

describe('stableHash', () => {
  it('hashes the empty object to the documented value', () => {
    expect(fnv1a32('{}')).toBe(1415952421);
    expect(stableHash({})).toBe('0nf0rvp');
  });

  it.each([
    [{ b: 1, a: [2, null, 'x'] }, '{"a":[2,null,"x"],"b":1}'],
    [{ a: undefined }, '{"a":undefined}'],
    [[{ z: true, y: { d: 1, c: 2 } }], '[{"y":{"c":2,"d":1},"z":true}]'],
  ])('writes %j canonically as %s', (value, text) => {
    expect(canonicalJsonText(value)).toBe(text);
  });

  it('does not depend on member order', () => {
    expect(stableHash({ a: 1, b: { c: 2, d: 3 } })).toBe(stableHash({ b: { d: 3, c: 2 }, a: 1 }));
    expect(stableHash({ a: 1 })).not.toBe(stableHash({ a: 2 }));
  });
});

describe('JSON pointers', () => {
  it.each([
    [['a', 0, 'b'], '/a/0/b'],
    [['x/y', 'm~n'], '/x~1y/m~0n'],
  ])('%j round-trips through %s', (path, pointer) => {
    expect(jsonPointerFromPath(path)).toBe(pointer);
    expect(jsonPathFromPointer(pointer)).toEqual(path);
  });

  it.each(['', '/'])('reads %j as the root', (pointer) => {
    expect(jsonPathFromPointer(pointer)).toEqual([]);
  });
});
