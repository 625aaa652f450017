import { describe, expect, it } from 'vitest';
import { canonicalJsonText, fnv1a32, stableHash } from './stableHash';
import { tuningFingerprint } from './tuningEdits';
import { tuningTestStack } from '../testing/testStacks';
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

describe('tuning fingerprint', () => {
  it('hashes the four definition members as stableHash does, before and after an edit', () => {
    const stack = tuningTestStack();
    const definitions = (s: typeof stack) => ({
      densityFunctions: s.densityFunctions,
      noises: s.noises,
      noiseGeneratorSettingsJson: s.noiseGeneratorSettingsJson,
      biomeSourceJson: s.biomeSourceJson,
    });
    expect(tuningFingerprint(stack)).toBe(`${stack.sourceStackFingerprint}:tuning:${stableHash(definitions(stack))}`);
    const edited = { ...stack, densityFunctions: { ...stack.densityFunctions, 'oceania:ocean_trench': { type: 'minecraft:constant', argument: 3 } } };
    expect(tuningFingerprint(edited)).toBe(`${stack.sourceStackFingerprint}:tuning:${stableHash(definitions(edited))}`);
    expect(tuningFingerprint(edited)).not.toBe(tuningFingerprint(stack));
  });

  it.each([
    ['profile:x', 'profile:x:tuning:'],
    ['profile:x:tuning:abc0123', 'profile:x:tuning:'],
    ['profile:x:tuning:AbC:tuning:zz9', 'profile:x:tuning:AbC:tuning:'],
  ])('from %s keeps one tuning part', (fingerprint, prefix) => {
    const stack = tuningTestStack({ sourceStackFingerprint: fingerprint });
    const result = tuningFingerprint(stack);
    expect(result.startsWith(prefix)).toBe(true);
    expect(result.slice(prefix.length)).toMatch(/^[0-9a-z]{7}$/);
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
