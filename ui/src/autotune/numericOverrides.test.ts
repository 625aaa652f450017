import { describe, expect, it } from 'vitest';
import { canonicalWorldSeed } from '../render/previewStackPayload';
import { tuningTestStack } from '../testing/testStacks';
import { revisionLane } from '../render/revision';
import {
  discoveryBaselineRevision,
  discoveryValueRevision,
  seedScanRevision,
  tunerBaselineRevision,
  tunerInteractionAnchorRevision,
  tunerLearningRevision,
  tunerStepRevision,
} from './candidateRevisions';
import {
  type CandidateStack,
  clonePreviewStackForSeed,
  clonePreviewStackWithNumericOverride,
  clonePreviewStackWithNumericOverrides,
  type NumericOverride,
} from './numericOverrides';

function stack(): CandidateStack {
  return tuningTestStack({
    densityFunctions: {
      'a:curve': { type: 'minecraft:spline', points: [{ value: 1 }, { value: 2 }, { value: 3 }], 'a/b': 4, 'a~1': 5, name: 'x', inner: {} },
    },
  });
}

describe('numeric overrides', () => {
  it.each([
    ['/points/2/value', ['points', 2, 'value']],
    ['/a~1b', ['a/b']],
    ['/a~01', ['a~1']],
  ])('%s addresses %j', (pointer, path) => {
    const copy = clonePreviewStackWithNumericOverride(stack(), { kind: 'density_function', resource: 'a:curve', pointer, value: 42 });
    let node: unknown = copy.densityFunctions['a:curve'];
    for (const step of path) node = (node as Record<string, unknown>)[String(step)];
    expect(node).toBe(42);
  });

  it('writes into noises, the noise settings and the biome source', () => {
    const copy = clonePreviewStackWithNumericOverrides(stack(), [
      { kind: 'noise', resource: 'minecraft:erosion', pointer: '/amplitudes/1', value: 0.5 },
      { kind: 'noise_settings', pointer: '/noise/min_y', value: -128 },
      { kind: 'biome_source', pointer: '/biomes/0/parameters/temperature', value: -1 },
    ]);
    expect(copy.noises['minecraft:erosion']).toEqual({ firstOctave: -9, amplitudes: [1, 0.5, 0, 1] });
    expect(copy.noiseGeneratorSettingsJson).toEqual({ sea_level: 63, noise: { min_y: -128, height: 384 } });
    expect((copy.biomeSourceJson as { biomes: Array<{ parameters: unknown }> }).biomes[0]!.parameters).toEqual({ temperature: -1 });
  });

  it.each<[string, NumericOverride, Partial<CandidateStack>, string]>([
    ['a non-finite value', { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: Number.NaN }, {}, 'Numeric override value must be finite (got NaN).'],
    ['no biome source JSON', { kind: 'biome_source', pointer: '/x', value: 1 }, { biomeSourceJson: null }, 'Preview stack has no biome_source JSON to override.'],
    ['noise settings that are not an object', { kind: 'noise_settings', pointer: '/x', value: 1 }, { noiseGeneratorSettingsJson: [1] }, 'Preview stack has no noise_settings JSON to override.'],
    ['no resource id', { kind: 'density_function', pointer: '/x', value: 1 }, {}, 'Numeric override for "density_function" requires a resource id.'],
    ['a resource the stack lacks', { kind: 'noise', resource: 'a:none', pointer: '/x', value: 1 }, {}, 'Override resource missing from preview stack: noise:a:none'],
    ['an empty pointer', { kind: 'noise', resource: 'minecraft:erosion', pointer: '/', value: 1 }, {}, 'Override pointer must target a nested numeric value: "/"'],
    ['a pointer ending at an object', { kind: 'density_function', resource: 'a:curve', pointer: '/inner', value: 1 }, {}, 'Override pointer "/inner" does not resolve to a finite number in density_function:a:curve'],
    ['a pointer ending at a string', { kind: 'density_function', resource: 'a:curve', pointer: '/name', value: 1 }, {}, 'Override pointer "/name" does not resolve to a finite number in density_function:a:curve'],
    ['a missing key', { kind: 'density_function', resource: 'a:curve', pointer: '/inner/depth', value: 1 }, {}, 'Override pointer "/inner/depth" does not resolve to a finite number in density_function:a:curve'],
    ['a missing step', { kind: 'noise_settings', pointer: '/none/deeper', value: 1 }, {}, 'Override pointer "/none/deeper" does not resolve to a finite number in noise_settings'],
  ])('refuses %s and leaves the source unchanged', (_name, override, changes, message) => {
    const source = { ...stack(), ...changes };
    const before = JSON.stringify(source);
    expect(() => clonePreviewStackWithNumericOverrides(source, [override])).toThrow(message);
    expect(JSON.stringify(source)).toBe(before);
  });

  it('lets the later of two overrides of one pointer win, and leaves the source stack as it was', () => {
    const source = stack();
    const before = JSON.stringify(source);
    const copy = clonePreviewStackWithNumericOverrides(source, [
      { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: 1 },
      { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: 2 },
    ]);
    expect((copy.noises['minecraft:erosion'] as { firstOctave: number }).firstOctave).toBe(2);
    expect(JSON.stringify(source)).toBe(before);
    expect(copy.noises).not.toBe(source.noises);
  });

  it.each([
    ['abc', canonicalWorldSeed('abc')],
    [' 12 ', '12'],
    ['', '0'],
  ])('a seed text %j becomes the canonical seed %s in a copy', (seed, expected) => {
    const source = stack();
    const copy = clonePreviewStackForSeed(source, seed);
    expect(copy.seed).toBe(expected);
    expect(source.seed).toBe('1');
    expect(copy.densityFunctions).toEqual(source.densityFunctions);
  });

  it('turns "abc" into the hashed seed the map uses', () => {
    expect(clonePreviewStackForSeed(stack(), 'abc').seed).toBe('96354');
  });
});

describe('candidate revisions', () => {
  it.each([
    [seedScanRevision('j1', 0), 'autotune-seed:j1:0', 'autotune-seed:j1'],
    [discoveryBaselineRevision('j1'), 'autotune-discovery:j1:baseline', 'autotune-discovery:j1'],
    [discoveryValueRevision('j1', 2, 3), 'autotune-discovery:j1:2:3', 'autotune-discovery:j1:2'],
    [tunerBaselineRevision('mix-5'), 'autotune-mix:mix-5:baseline', 'autotune-mix:mix-5'],
    [tunerStepRevision('mix-5', 1, 0, -0.25), 'autotune-mix:mix-5:r1-c0--0.25', 'autotune-mix:mix-5'],
    [tunerInteractionAnchorRevision('mix-5'), 'autotune-mix:mix-5:discovery-interaction-anchor', 'autotune-mix:mix-5'],
    [tunerLearningRevision('mix-5', 7), 'autotune-mix:mix-5:learning-7', 'autotune-mix:mix-5'],
  ])('%s', (revision, expected, lane) => {
    expect(revision).toBe(expected);
    expect(revisionLane(revision)).toBe(lane);
  });
});
