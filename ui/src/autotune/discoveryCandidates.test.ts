import { describe, expect, it } from 'vitest';
import type { TuningStack } from '../tuning/tuningCatalog';
import { enumerateDiscoveryCandidates, isHeightBoundSetting, testedValuesForCandidate, thresholdProbeFor } from './discoveryCandidates';

function stack(densityFunctions: Record<string, unknown>, noises: Record<string, unknown> = {}, origins?: Record<string, Record<string, string>>): TuningStack {
  return {
    densityFunctions,
    noises,
    noiseGeneratorSettingsJson: null,
    biomeSourceJson: null,
    ...(origins ? { resourceOrigins: origins } : {}),
  } as unknown as TuningStack;
}

describe('tested values', () => {
  it.each([
    ['firstOctave', -7, undefined, [-9, -5]],
    ['xz_scale', 0, undefined, [-0.5, 0.5]],
    ['xz_scale', 0.25, undefined, [0.125, 0.5]],
    ['argument1', 20, undefined, [15, 25]],
    ['argument1', 0.2, undefined, [0.1, 0.3]],
    ['argument1', -3, undefined, [-4.5, -1.5]],
    ['spline/points/0/value', 0.1, undefined, [-0.15, 0.35]],
    ['spline/points/0/value', 2, 3.5, [1.5, 2.5, 3.5]],
  ])('%s at %d is tested at %j', (settingKey, baselineValue, thresholdProbeValue, values) => {
    const tested = testedValuesForCandidate({ settingKey, baselineValue, thresholdProbeValue });
    expect(tested).toHaveLength(values.length);
    tested.forEach((value, i) => expect(value).toBeCloseTo(values[i]!, 12));
  });
});

describe('threshold probes', () => {
  const spline = (points: unknown[]) => ({ spline: { coordinate: 'x', points } });
  it.each([
    // the next point sits 0.005 further on and at least 0.5 higher: a gate
    [[{ location: 0, value: 0.1 }, { location: 0.005, value: 1 }], 0, 1.5],
    // the previous point is looked at first
    [[{ location: -0.01, value: 2 }, { location: 0, value: 0.1 }, { location: 0.005, value: 1 }], 1, 2.5],
    // too far away, or not high enough
    [[{ location: 0, value: 0.1 }, { location: 0.02, value: 1 }], 0, undefined],
    [[{ location: 0, value: 0.1 }, { location: 0.005, value: 0.5 }], 0, undefined],
  ])('points %j at %i give %s', (points, index, probe) => {
    const json = spline(points);
    const value = (points[index] as { value: number }).value;
    expect(thresholdProbeFor(json, ['spline', 'points', index, 'value'], value)).toBe(probe);
  });
});

describe('candidate enumeration', () => {
  it.each([
    ['from_y', true],
    ['argument/to_y', true],
    ['min_y_offset', true],
    ['height', true],
    ['heightmap', false],
    ['max', false],
  ])('%s is height-bound: %s', (key, bound) => {
    expect(isHeightBoundSetting(key)).toBe(bound);
  });

  it('interleaves the semantic resources, then the others, each resource by priority', () => {
    const candidates = enumerateDiscoveryCandidates(
      stack({
        'x:a_temperature': { p1: 1, p2: 2 },
        'x:b_humidity': { p1: 1 },
        'x:c_river': { p1: 1, p2: 2, p3: 3 },
        'x:d_plain': { p1: 1, xz_scale: 2 },
      }),
      { fullSweep: true },
    );
    expect(candidates.map((c) => `${c.resourceId.slice(2, 3)}:${c.settingKey}`)).toEqual([
      'a:p1',
      'b:p1',
      'c:p1',
      'a:p2',
      'c:p2',
      'c:p3',
      'd:xz_scale',
      'd:p1',
    ]);
  });

  it('leaves out expert and height keys, applies the filters and the cap, and names the source', () => {
    const data = stack(
      { 'deeper_oceans:f': { from_y: -64, spline: { points: [{ location: 0, value: 1, derivative: 0 }] } } },
      { 'minecraft:erosion': { firstOctave: -9, amplitudes: [1, 1] } },
      { densityFunctions: { 'deeper_oceans:f': 'datapack:deeper-oceans.zip' }, noises: {} },
    );
    expect(enumerateDiscoveryCandidates(data, { namespaces: ['deeper_oceans'] })).toEqual([
      {
        resourceKey: 'density_function:deeper_oceans:f',
        kind: 'density_function',
        resourceId: 'deeper_oceans:f',
        settingKey: 'spline/points/0/value',
        jsonPointer: '/spline/points/0/value',
        baselineValue: 1,
        sourceKey: 'datapack:deeper-oceans.zip',
      },
    ]);
    expect(enumerateDiscoveryCandidates(data, { includeExpert: true, kinds: ['density_function'] }).map((c) => c.settingKey)).toEqual([
      'spline/points/0/derivative',
      'spline/points/0/location',
      'spline/points/0/value',
    ]);
    expect(enumerateDiscoveryCandidates(data, { maxControls: 2 })).toHaveLength(2);
    expect(enumerateDiscoveryCandidates(data, { maxControls: 0 })).toHaveLength(1);
    expect(enumerateDiscoveryCandidates(data, { resourceKeys: ['noise:minecraft:erosion'] }).map((c) => c.settingKey)).toEqual([
      'firstOctave',
      'amplitudes/0',
      'amplitudes/1',
    ]);
  });
});
