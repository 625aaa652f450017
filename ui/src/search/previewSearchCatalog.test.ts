import { describe, expect, it } from 'vitest';
import { MINECRAFT_BIOME_SURFACE_PALETTE } from '../render/biomeSurfacePalette';
import {
  applyVisibleSelection,
  buildPreviewSearchCatalog,
  compareNaturalText,
  filterPreviewSearchEntries,
  previewSearchCounts,
  previewSearchNamespaceGroups,
  type SearchCatalogProfile,
  VANILLA_STRUCTURE_IDS,
  withStructurePlacementAccuracy,
} from './previewSearchCatalog';

const vanilla: SearchCatalogProfile = { snapshot: { selectedPreviewSourceKeys: [] } };

const modded = (selected: string[]): SearchCatalogProfile => ({
  snapshot: { selectedPreviewSourceKeys: selected },
  nativeSummary: {
    previewSources: [
      { key: 'datapack_zip:datapacks/a.zip', name: 'Alpha Pack', namespaces: ['alpha'] },
      { key: 'mod_jar:mods/b.jar', name: 'Beta Mod', namespaces: ['beta', 'alpha'] },
    ],
    worldgen: { structures: ['alpha:tower', 'beta:keep', 'gamma:hut', 'minecraft:village_plains'], placementRules: [] },
    biomeColors: { 'alpha:red_sands': '#aa0000', 'minecraft:plains': '#010203', 'beta:bog': '#223344' },
    biomeColorModes: { surface: { 'beta:bog': '#111111' }, grass: {}, foliage: {}, water: { 'beta:bog': '#0000ff' } },
  },
});

describe('buildPreviewSearchCatalog', () => {
  it('without a profile: the vanilla palette and the 28 vanilla structures', () => {
    const catalog = buildPreviewSearchCatalog(vanilla);
    expect(catalog.biomes.length).toBe(MINECRAFT_BIOME_SURFACE_PALETTE.size);
    expect(new Set(catalog.biomes.map((e) => e.sourceLabel))).toEqual(new Set(['Vanilla 1.21.1 baseline']));
    expect(new Set(catalog.biomes.map((e) => e.support))).toEqual(new Set(['partial']));
    expect(catalog.structures.map((e) => e.id).sort()).toEqual([...VANILLA_STRUCTURE_IDS].sort());
    expect(catalog.structures.length).toBe(28);
    expect(catalog.biomeNamespaces).toEqual(['minecraft']);
    const plains = catalog.biomes.find((e) => e.id === 'minecraft:plains')!;
    expect(plains).toMatchObject({ label: 'Plains', color: '#769f55', aliases: ['plains', 'plains', 'Plains'] });
    expect(catalog.structures.find((e) => e.id === 'minecraft:village_snowy')).toMatchObject({
      label: 'Village Snowy',
      support: 'exact',
      accuracy: 'catalog',
      aliases: ['village_snowy', 'village snowy', 'Village Snowy'],
    });
  });

  it('a source that is not selected hides its namespace; selecting it shows it', () => {
    const onlyBeta = buildPreviewSearchCatalog(modded(['mod_jar:mods/b.jar']));
    expect(onlyBeta.biomeNamespaces).toEqual(['alpha', 'beta', 'minecraft']);
    const onlyAlpha = buildPreviewSearchCatalog(modded(['datapack_zip:datapacks/a.zip']));
    expect(onlyAlpha.biomes.some((e) => e.id === 'beta:bog')).toBe(false);
    expect(onlyAlpha.structures.some((e) => e.id === 'beta:keep')).toBe(false);
    expect(onlyAlpha.structures.some((e) => e.id === 'gamma:hut')).toBe(false);
  });

  it('labels, colours and support of profile entries', () => {
    const catalog = buildPreviewSearchCatalog(modded([]));
    const byId = (id: string) => [...catalog.biomes, ...catalog.structures].find((e) => e.id === id)!;
    expect(byId('beta:bog')).toMatchObject({ color: '#0000ff', sourceLabel: 'Beta Mod', support: 'exact' });
    expect(byId('alpha:red_sands')).toMatchObject({ label: 'Red Sands', sourceLabel: 'Alpha Pack', color: '#aa0000' });
    expect(byId('minecraft:plains')).toMatchObject({ color: '#010203', support: 'partial' });
    expect(byId('beta:keep')).toMatchObject({ support: 'partial', accuracy: 'catalog', sourceLabel: 'Beta Mod' });
    expect(catalog.structures.filter((e) => e.id === 'minecraft:village_plains').length).toBe(1);
  });

  it('orders naturally by label, then id', () => {
    expect(['Zone 10', 'zone 9', 'Éclair', 'apple'].sort(compareNaturalText)).toEqual(['apple', 'Éclair', 'zone 9', 'Zone 10']);
    const labels = buildPreviewSearchCatalog(vanilla).structures.map((e) => e.label);
    expect(labels.slice(0, 3)).toEqual(['Ancient City', 'Bastion Remnant', 'Buried Treasure']);
  });
});

describe('placement accuracy of structures', () => {
  const profile = modded([]);
  const catalog = buildPreviewSearchCatalog(profile);
  it.each([
    ['minecraft:overworld', 'minecraft:igloo', 'placement-candidate'],
    ['minecraft:the_nether', 'minecraft:igloo', 'unsupported'],
    ['minecraft:overworld', 'minecraft:stronghold', 'unsupported'],
    ['minecraft:overworld', 'beta:keep', 'catalog'],
  ])('in %s, %s is %s', (dimension, id, accuracy) => {
    const entries = withStructurePlacementAccuracy(catalog.structures, dimension, []);
    expect(entries.find((e) => e.id === id)!.accuracy).toBe(accuracy);
  });

  it('counts the visible unsupported entries', () => {
    const entries = withStructurePlacementAccuracy(catalog.structures, 'minecraft:overworld');
    const visible = filterPreviewSearchEntries(entries, 'stronghold');
    expect(previewSearchCounts({ entries, visible, selectedIds: ['x', 'y'] })).toEqual({
      total: `${entries.length} total`,
      visible: '1 visible',
      selected: '2 selected',
      unsupported: '1 unsupported',
    });
  });
});

describe('filterPreviewSearchEntries', () => {
  const { structures, biomes } = buildPreviewSearchCatalog(modded([]));
  it.each([
    ['snowy village', 'all', ['minecraft:village_snowy']],
    ['  VILLAGE   snowy ', 'all', ['minecraft:village_snowy']],
    ['beta mod', 'all', ['beta:keep']],
    ['', 'beta', ['beta:keep']],
    ['keep', 'alpha', []],
    ['tower', 'gone', []],
  ])('%j in %s', (query, namespace, ids) => {
    expect(filterPreviewSearchEntries(structures, query, namespace).map((e) => e.id)).toEqual(ids);
  });

  it('an empty query passes every entry of the namespace', () => {
    expect(filterPreviewSearchEntries(biomes, '').length).toBe(biomes.length);
  });
});

describe('visible selection', () => {
  it.each([
    ['select', ['a', 'b'], ['b', 'c'], ['a', 'b', 'c']],
    ['clear', ['a', 'b'], ['b', 'c'], ['a']],
    ['invert', ['a', 'b'], ['b', 'c'], ['a', 'c']],
  ] as const)('%s', (operation, selected, visible, expected) => {
    expect([...applyVisibleSelection(selected, visible, operation)].sort()).toEqual(expected);
  });

  it('invert under a namespace filter touches only that namespace', () => {
    const { structures } = buildPreviewSearchCatalog(modded([]));
    const visible = filterPreviewSearchEntries(structures, '', 'beta').map((e) => e.id);
    const next = applyVisibleSelection(['minecraft:igloo', 'beta:keep'], visible, 'invert');
    expect([...next]).toEqual(['minecraft:igloo']);
  });

  it('namespace groups in first-occurrence order with selected counts', () => {
    const { structures } = buildPreviewSearchCatalog(modded([]));
    const groups = previewSearchNamespaceGroups(structures, ['minecraft:igloo', 'alpha:tower', 'gone:id']);
    expect(groups.map((g) => g.namespace)).toEqual([...new Set(structures.map((e) => e.namespace))]);
    expect(groups.find((g) => g.namespace === 'minecraft')).toEqual({ namespace: 'minecraft', selected: 1, total: 28 });
    expect(groups.find((g) => g.namespace === 'alpha')).toEqual({ namespace: 'alpha', selected: 1, total: 1 });
  });
});
