import { describe, expect, it } from 'vitest';
import { changesBetween, derivationFromRoot, memberDelta, recordStackDerivation, type RecordedChange, type StackNumericChange } from './stackDerivation';

const root = { seed: '1', densityFunctions: {}, noises: {} };
const f1: StackNumericChange = { kind: 'density_function', resource: 'a:f', pointer: '/argument1', value: 3 };
const n1: StackNumericChange = { kind: 'noise', resource: 'a:n', pointer: '/amplitudes/0', value: 0.5 };
const band: StackNumericChange = { kind: 'biome_source', resource: null, pointer: '/biomes/0/parameters/temperature/1', value: 0.2 };
const recorded = (change: StackNumericChange, rootValue: number): RecordedChange => ({ change, rootValue });

describe('stack derivations', () => {
  it('records a stack made of a made stack against the first root, a number changed twice keeping the root number', () => {
    const first = recordStackDerivation({ ...root }, root, [recorded(f1, 1)]);
    const second = recordStackDerivation({ ...first }, first, [recorded({ ...f1, value: 4 }, 3), recorded(n1, 1)]);
    expect(derivationFromRoot(second)).toEqual({ root, changes: [recorded(f1, 1), recorded({ ...f1, value: 4 }, 1), recorded(n1, 1)] });
    expect(derivationFromRoot(root)).toEqual({ root, changes: [] });
  });

  it('turns one stack of a root into another: new and other numbers, and numbers only the first changed put back', () => {
    const from = { root, changes: [recorded(f1, 1), recorded(n1, 1), recorded(band, 1)] };
    const to = { root, changes: [recorded({ ...f1, value: 4 }, 1), recorded(n1, 1)] };
    expect(changesBetween(from, to)).toEqual([{ ...f1, value: 4 }, { ...band, value: 1 }]);
    expect(changesBetween({ root, changes: [] }, to)).toEqual([{ ...f1, value: 4 }, n1]);
    expect(changesBetween(to, to)).toEqual([]);
  });

  it('lays the members that differ, other than the changed definitions, over the base', () => {
    const base = { ...root, y: 320, cave_view: 'off' };
    const next = { ...base, seed: '2', densityFunctions: { other: 1 }, cave_view: 'full', warnings: ['w'] };
    expect(memberDelta(base, next)).toEqual({ seed: '2', cave_view: 'full', warnings: ['w'] });
    const { y: _dropped, ...without } = base;
    expect(memberDelta(base, without)).toBeUndefined();
  });
});
