import { describe, expect, it } from 'vitest';
import {
  categorizeTuningResource,
  createTuningCatalogFromPreviewStack,
  resourceIdNamespace,
  resourceIdTitle,
  tuningGroupTitle,
  withTuningResourceJson,
  type TuningStack,
} from './tuningCatalog';
import { collectNumericSettings, tuningSliderRange } from './tuningSettings';
import { tuningTestStack } from '../testing/testStacks';
import { jsonCopy } from '../shared/jsonCopy';

describe('tuning categories', () => {
  it.each([
    ['noise', 'mymod:cave_layer', 'cave_layer', 'caves'],
    ['noise', 'mymod:thing', 'thing', 'noise'],
    ['density_function', 'mymod:mountain_lake', 'mountain_lake', 'lakes'],
    ['density_function', 'mymod:thing', 'thing', 'advanced'],
    ['density_function', 'minecraft:overworld/erosion', 'erosion', 'noise'],
    ['density_function', 'minecraft:overworld/depth', 'depth', 'topography'],
    ['density_function', 'mymod:riverbed', 'riverbed', 'rivers'],
  ] as const)('%s %s goes under %s', (kind, id, title, category) => {
    expect(categorizeTuningResource(kind, id, title)).toBe(category);
  });
});

describe('resource ids', () => {
  it.each([
    ['minecraft:overworld/continents', 'minecraft', 'continents'],
    ['overworld/continents', 'overworld', 'overworld/continents'],
    ['/x', 'minecraft', '/x'],
    ['a:b//', 'a', 'b'],
  ])('%s has namespace %s and title %s', (id, namespace, title) => {
    expect(resourceIdNamespace(id)).toBe(namespace);
    expect(resourceIdTitle(id)).toBe(title);
  });

  it.each([
    ['minecraft', 'Minecraft'],
    ['more_dfs-extra', 'More Dfs Extra'],
  ])('group %s is titled %s', (id, title) => {
    expect(tuningGroupTitle(id)).toBe(title);
  });
});

describe('createTuningCatalogFromPreviewStack', () => {
  it('lists every kind, names the biome source by its biomes and groups by namespace', () => {
    const catalog = createTuningCatalogFromPreviewStack(tuningTestStack());
    expect(catalog.densityFunctionCount).toBe(2);
    expect(catalog.noiseCount).toBe(1);
    expect(catalog.groups.map((g) => [g.id, g.count])).toEqual([
      ['minecraft', 2],
      ['noise_settings', 1],
      ['oceania', 2],
    ]);
    const oceania = catalog.groups.find((g) => g.id === 'oceania')!;
    expect(oceania.resources.biome_source.map((r) => r.title)).toEqual(['Biome Source (climate bands)']);
    expect(oceania.resources.density_function.map((r) => r.id)).toEqual(['oceania:ocean_trench']);
  });

  it('leaves out a biome source and noise settings without numbers', () => {
    const catalog = createTuningCatalogFromPreviewStack(
      tuningTestStack({ biomeSourceJson: { type: 'minecraft:fixed', biome: 'minecraft:plains' }, noiseGeneratorSettingsJson: {} }),
    );
    expect(catalog.resources.map((r) => r.kind)).toEqual(['density_function', 'density_function', 'noise']);
  });

  it('follows each stack derived from the one before: ids added and removed, another biome source', () => {
    const namespaces = (catalog: ReturnType<typeof createTuningCatalogFromPreviewStack>) =>
      catalog.resources.map((r) => `${r.namespace}|${r.kind}:${r.id}|${r.categoryId}`);
    let stack = tuningTestStack();
    const steps: Array<(s: TuningStack) => TuningStack> = [
      (s) => withTuningResourceJson(s, 'density_function', 'oceania:ocean_trench', { type: 'minecraft:constant', argument: 9 }),
      (s) => withTuningResourceJson(s, 'density_function', 'cliffs:ridge', { type: 'minecraft:constant', argument: 1 }),
      (s) => withTuningResourceJson(s, 'noise', 'cliffs:ridge_noise', { firstOctave: -3, amplitudes: [1] }),
      (s) => ({ ...s, biomeSourceJson: { type: 'minecraft:multi_noise', biomes: [{ biome: 'cliffs:crag', parameters: { temperature: 1 } }] } }),
      (s) => ({ ...s, noiseGeneratorSettingsJson: { noise_router: 'none' } }),
      (s) => ({ ...s, densityFunctions: tuningTestStack().densityFunctions }),
    ];
    for (const step of steps) {
      stack = step(stack);
      // A copy shares no object with the stacks catalogued before.
      expect(namespaces(createTuningCatalogFromPreviewStack(stack))).toEqual(namespaces(createTuningCatalogFromPreviewStack(jsonCopy(stack))));
    }
    expect(namespaces(createTuningCatalogFromPreviewStack(stack))).toEqual([
      'cliffs|biome_source:biome_source:preview|biomes',
      'minecraft|density_function:minecraft:overworld/continents|continents',
      'oceania|density_function:oceania:ocean_trench|continents',
      'cliffs|noise:cliffs:ridge_noise|noise',
      'minecraft|noise:minecraft:erosion|noise',
    ]);
  });
});

describe('slider ranges', () => {
  it.each([
    ['xz_scale', 0, 0, { min: 0, max: 4, step: 0.01 }],
    ['xz_scale', 20, 20, { min: 0, max: 60, step: 1 }],
    ['firstOctave', -9, 50, { min: -32, max: 8, step: 1 }],
    ['derivative', 0, 7, { min: -4, max: 7, step: 0.01 }],
    ['location', 3, 3, { min: -3, max: 9, step: 0.01 }],
    ['argument', 0.5, 0.5, { min: -1.5, max: 2.5, step: 0.01 }],
    ['argument', 20, 20, { min: -20, max: 60, step: 0.1 }],
    // A current value outside the derived range widens it.
    ['argument', 0, 100, { min: -2, max: 100, step: 0.01 }],
  ])('%s with basis %d and value %d', (last, basis, current, range) => {
    expect(tuningSliderRange(last, basis, current)).toEqual(range);
  });
});

describe('collectNumericSettings', () => {
  it('orders top-level arguments first and spline points last, and ranges on the baseline', () => {
    const working = {
      spline: { points: [{ location: 0.5, derivative: 0 }] },
      argument2: 3,
      argument1: 2,
      nested: { y_scale: 1 },
      weight: 9,
    };
    const settings = collectNumericSettings(working, { ...working, argument1: 0 });
    expect(settings.map((s) => s.label)).toEqual([
      'argument1',
      'argument2',
      'weight',
      'nested.y_scale',
      'spline.points.[0].derivative',
      'spline.points.[0].location',
    ]);
    const argument1 = settings[0]!;
    expect(argument1).toMatchObject({ key: 'argument1', jsonPointer: '/argument1', value: 2, min: -2, max: 2 });
    expect(settings[4]).toMatchObject({ key: 'spline/points/0/derivative', path: ['spline', 'points', 0, 'derivative'] });
  });
});
