import { describe, expect, it } from 'vitest';
import { clonePreviewStackWithNumericOverrides } from './numericOverrides';
import { discoveryEntry, erosionEntry, targetMixStack, temperatureEntry } from '../testing/targetMixTesting';
import { candidateValuesForControl, collectClimateBandControls, selectTunerControls } from './tunerControls';

describe('values tried around a control', () => {
  const scale = discoveryEntry({ resourceId: 'minecraft:overworld/continents', jsonPointer: '/xz_scale', settingKey: 'argument/xz_scale', baselineValue: 2 });
  it.each<[string, Parameters<typeof candidateValuesForControl>, number[]]>([
    ['scale at 0.5', [scale, 2, 0.5], [0.5, 1, 3, 5]],
    ['scale at 0.01', [scale, 2, 0.01], [1.97, 1.98, 2.02, 2.06]],
    ['scale at zero', [scale, 0, 0.2], [-0.2, 0.2]],
    ['firstOctave, coarse', [discoveryEntry({ resourceId: 'n', jsonPointer: '/firstOctave', settingKey: 'firstOctave', baselineValue: -7 }), -7, 0.3], [-10, -9, -8, -6, -5, -4]],
    ['firstOctave, fine', [discoveryEntry({ resourceId: 'n', jsonPointer: '/firstOctave', settingKey: 'firstOctave', baselineValue: -7 }), -7, 0.1], [-8, -6]],
    ['a plain number steps by its size', [erosionEntry({ testedValues: [] }), 1, 0.05], [0.8, 0.9, 0.95, 1.05, 1.1, 1.2]],
    ['the temperature lever adds 0.725 when coarse', [temperatureEntry(), 0.4, 0.5], [-0.4, 0, 0.2, 0.6, 0.8, 1.2, 0.725]],
    ['a spline point adds its tested values when coarse', [erosionEntry(), 1, 0.5], [-1, 0, 0.5, 1.5, 2, 3]],
    ['soft limits cut the list', [temperatureEntry({ softcap: { min: 0, max: 0.7, reason: 'r' } }), 0.4, 0.5], [0, 0.2, 0.6]],
  ])('%s', (_name, args, expected) => {
    const values = candidateValuesForControl(...args);
    expect(values).toHaveLength(expected.length);
    values.forEach((value, index) => expect(value).toBeCloseTo(expected[index]!, 12));
  });
});

describe('discovery controls a tuner may move', () => {
  it('keeps safe, goal-relevant controls of the allowed sources, in priority order, then by impact', () => {
    const entries = [
      erosionEntry({ impactScore: 0.9 }),
      temperatureEntry({ impactScore: 0.1 }),
      discoveryEntry({ resourceId: 'lithosphere:ridges', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, impactScore: 0.5 }),
      discoveryEntry({ resourceId: 'still_life:danger', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, safety: 'danger' }),
      discoveryEntry({ resourceId: 'still_life:caves', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, relevance: ['caves'] }),
      // Inert in the sweep, but its name says climate: a band-threshold lever.
      discoveryEntry({ resourceId: 'still_life:climate_gate', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, impact: 'none', impactScore: 0 }),
      discoveryEntry({ resourceId: 'still_life:inert', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, impact: 'none', impactScore: 0 }),
    ];
    const picked = selectTunerControls(entries, { sourcePriority: ['still_life', 'lithosphere', 'biome_source'] });
    expect(picked.map((entry) => entry.resourceId)).toEqual(['still_life:temperature', 'still_life:climate_gate', 'lithosphere:ridges']);
    expect(selectTunerControls(entries, { maxControls: 0 }).map((entry) => entry.resourceId)).toEqual(['minecraft:overworld/erosion']);
  });
});

describe('climate band controls', () => {
  const competitors = Array.from({ length: 40 }, (_, i) => ({
    biome: `minecraft:other_${i}`,
    parameters: { temperature: [-1, -0.5], humidity: [0, 0.5], offset: i % 3 === 0 ? 0.7 : 0 },
  }));
  const source = {
    type: 'minecraft:multi_noise',
    biomes: [
      { biome: 'minecraft:desert', parameters: { temperature: [0.5, 1], humidity: [-1, -0.3], depth: 0, offset: 0 } },
      ...competitors,
      { biome: 'minecraft:desert', parameters: { temperature: [0.4, 0.9], erosion: [0.1, 0.2], offset: 0.2 } },
    ],
  };

  it('one control per goal biome owns its bounds and 40 competitor offsets; at openness 1 the biome spans everything', () => {
    const [control, ...rest] = collectClimateBandControls(source, [{ matcher: 'desert', targetPercent: 30 }], 'minecraft');
    expect(rest).toEqual([]);
    expect(control!.label).toBe('minecraft:desert band dominance (2 entries, 40 competitors penalized)');
    expect(control!.namespace).toBe('biome_source');
    expect(control!.values).toEqual([0.35, 0.7, 1]);
    const competitorKeys = [...control!.ownedKeys].filter((key) => /\/biomes\/([1-9]|[1-3]\d|40)\/parameters\/offset$/.test(key));
    expect(competitorKeys).toHaveLength(40);
    expect(control!.ownedKeys.size).toBe(40 + 4 + 4 + 1);

    const stack = { ...targetMixStack(), biomeSourceJson: source };
    const opened = clonePreviewStackWithNumericOverrides(stack, control!.overridesFor(1)).biomeSourceJson as typeof source;
    for (const index of [0, 41]) {
      const parameters = opened.biomes[index]!.parameters as Record<string, unknown>;
      for (const axis of ['temperature', 'humidity', 'erosion']) if (axis in parameters) expect(parameters[axis]).toEqual([-2, 2]);
    }
    expect(opened.biomes[41]!.parameters.offset).toBe(0);
    expect(opened.biomes.slice(1, 41).every((entry) => (entry.parameters.offset as number) >= 0.5)).toBe(true);
    // Penalties never ease a competitor that was already further away.
    expect(opened.biomes[1]!.parameters.offset).toBe(0.7);

    const partly = clonePreviewStackWithNumericOverrides(stack, control!.overridesFor(0.35)).biomeSourceJson as typeof source;
    expect(partly.biomes[0]!.parameters.temperature[0]).toBeCloseTo(0.5 + (-2 - 0.5) * 0.35, 12);
    expect(partly.biomes[2]!.parameters.offset).toBeCloseTo(0.175, 12);
  });

  it.each([
    ['a biome without pair axes', { biomes: [{ biome: 'minecraft:desert', parameters: { temperature: 0.5, offset: 0 } }] }, [{ matcher: 'desert', targetPercent: 30 }]],
    ['a forbidden goal', source, [{ matcher: 'desert', targetPercent: 30, forbid: true }]],
    ['a terrain goal', source, [{ matcher: 'ocean', matcherKind: 'terrain' as const, targetPercent: 30 }]],
  ])('%s gives no band control', (_name, json, goals) => {
    expect(collectClimateBandControls(json, goals, 'minecraft')).toEqual([]);
  });

  it('an owner other than vanilla names the control, and exact biomes and tokens pick their biome', () => {
    const json = { biomes: [{ biome: 'still_life:red_dunes', parameters: { temperature: [0, 1] } }, { biome: 'minecraft:desert', parameters: { temperature: [0, 1] } }] };
    const byExact = collectClimateBandControls(json, [{ matcher: 'still_life:red_dunes', matcherKind: 'biome', targetPercent: 10 }], 'still_life');
    expect(byExact.map((control) => [control.label, control.namespace])).toEqual([['still_life:red_dunes band dominance (1 entries, 0 competitors penalized)', 'still_life']]);
    const byToken = collectClimateBandControls(json, [{ matcher: 'DUNE', matcherKind: 'token', targetPercent: 10 }], 'still_life');
    expect(byToken).toHaveLength(1);
  });
});
