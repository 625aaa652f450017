import { describe, expect, it } from 'vitest';
import { testStack } from '../testing/autoTuneTesting';
import { derivationFromRoot } from '../bridge/stackDerivation';
import { clonePreviewStackWithNumericOverrides } from './numericOverrides';
import { stackForSeed, stackWithResourceOverride } from './sharedCandidateStacks';

describe('candidates sharing the base stack', () => {
  it('a seed candidate has the canonical seed and leaves the base as it was', () => {
    const base = testStack();
    const before = JSON.stringify(base);
    expect(stackForSeed(base, 'abc').seed).toBe('96354');
    expect(stackForSeed(base, '+007').seed).toBe('7');
    expect(JSON.stringify(base)).toBe(before);
  });

  it('an override changes a copy of its resource only', () => {
    const base = testStack();
    const before = JSON.stringify(base);
    const candidate = stackWithResourceOverride(base, { kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes/1', value: 3 });
    expect(candidate.noises['minecraft:erosion']).toEqual({ firstOctave: -9, amplitudes: [1, 3] });
    expect(JSON.stringify(base)).toBe(before);
    expect(candidate.densityFunctions).toBe(base.densityFunctions);
  });

  it('a candidate of several overrides shares every untouched member and resource, and is recorded as its changes', () => {
    const base = testStack();
    const before = JSON.stringify(base);
    const noise = { kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes/1', value: 3 } as const;
    const again = { ...noise, value: 4 };
    const candidate = clonePreviewStackWithNumericOverrides(base, [noise, again]);
    expect(candidate.noises['minecraft:erosion']).toEqual({ firstOctave: -9, amplitudes: [1, 4] });
    expect(JSON.stringify(base)).toBe(before);
    expect(candidate.densityFunctions).toBe(base.densityFunctions);
    expect(candidate.biomeSourceJson).toBe(base.biomeSourceJson);
    const seeded = stackForSeed(candidate, '9');
    expect(derivationFromRoot(seeded)).toEqual({
      root: base,
      changes: [
        { change: { kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes/1', value: 3 }, rootValue: 1 },
        { change: { kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes/1', value: 4 }, rootValue: 1 },
      ],
    });
  });

  it.each([
    [{ kind: 'noise', resource: 'minecraft:missing', pointer: '/firstOctave', value: 1 }, 'Override resource missing from preview stack: noise:minecraft:missing'],
    [{ kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes', value: 1 }, 'Override pointer "/amplitudes" does not resolve to a finite number in noise:minecraft:erosion'],
  ] as const)('%j fails with its message and changes nothing', (override, message) => {
    const base = testStack();
    const before = JSON.stringify(base);
    expect(() => stackWithResourceOverride(base, override)).toThrow(message);
    expect(JSON.stringify(base)).toBe(before);
  });
});
