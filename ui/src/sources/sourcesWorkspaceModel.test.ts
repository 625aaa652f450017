import { describe, expect, it } from 'vitest';
import {
  compactFingerprint,
  dimensionChoices,
  loadedProfileView,
  sourceGroup,
  sourceListView,
  sourceMetaLine,
  sourcesStatusLine,
} from './sourcesWorkspaceModel';
import { createDefaultSourceProfileState, type SourceProfileState } from './sourceProfileState';
import {
  emptyInventoryCounts,
  type NativeSourceProfilePreviewSource as Source,
  type NativeSourceProfileSummary,
} from '../bridge/nativeSourceProfileSummary';

const jar = (name: string, fields: Partial<Source> = {}): Source => ({
  key: `mod_jar:mods/${name}`,
  name,
  kind: 'mod_jar',
  relativePath: `mods/${name}`,
  namespaces: ['ns'],
  dimensions: [],
  worldgenEntries: 3,
  structureEntries: 0,
  customDimensions: [],
  ...fields,
});

function summaryOf(sources: Source[], fields: Partial<NativeSourceProfileSummary> = {}): NativeSourceProfileSummary {
  return {
    profileName: 'Pack',
    sourcePath: '/packs/p',
    warnings: [],
    inventory: { ...emptyInventoryCounts(), previewSources: sources.length },
    previewSources: sources,
    ...fields,
  };
}

function restored(summary: NativeSourceProfileSummary, selected: string[] = []): SourceProfileState {
  const state = createDefaultSourceProfileState(0);
  return { status: 'restored', snapshot: { ...state.snapshot, sourcePath: '/packs/p', profileName: 'Pack', selectedPreviewSourceKeys: selected }, nativeSummary: summary };
}

const rowsOf = (view: ReturnType<typeof sourceListView>, group: string) => view.groups.find((g) => g.id === group)!.rows;

describe('groups', () => {
  it.each([
    ['a datapack that adds a dimension stays a datapack', jar('d.zip', { kind: 'datapack_zip', customDimensions: ['x:sky'] }), 'datapack'],
    ['a mod that adds a dimension and has structures', jar('m.jar', { customDimensions: ['x:sky'], structureEntries: 4 }), 'dimension'],
    ['an older summary: dimensions beyond the vanilla three', jar('o.jar', { customDimensions: undefined, dimensions: ['minecraft:overworld', 'x:deep'] }), 'dimension'],
    ['only the overworld changed: worldgen', jar('w.jar', { customDimensions: undefined, dimensions: ['minecraft:overworld'] }), 'worldgen'],
    ['structures only', jar('s.jar', { structureEntries: 2 }), 'structure'],
    ['plain worldgen', jar('p.jar'), 'worldgen'],
  ])('%s', (_what, source, group) => {
    expect(sourceGroup(source)).toBe(group);
  });

  it('lists the four groups in order, with an empty text for a group without sources', () => {
    const view = sourceListView(summaryOf([jar('a.jar')]), [], false);
    expect(view.groups.map((g) => g.title)).toEqual(['Worldgen', 'Dimensions', 'Structures', 'Datapacks']);
    expect(view.groups[3]!.emptyText).toBe('No datapacks sources in the loaded profile.');
    expect(sourceListView(summaryOf([]), [], false).groups).toEqual([]);
  });
});

describe('order, filter and check boxes', () => {
  it('orders naturally: mod2 before mod10; equal names by relative path', () => {
    const sources = [jar('mod10.jar'), jar('alpha.jar', { relativePath: 'mods/z/alpha.jar', key: 'k1' }), jar('mod2.jar'), jar('Alpha.jar', { relativePath: 'mods/a/Alpha.jar', key: 'k2' })];
    expect(rowsOf(sourceListView(summaryOf(sources), [], false), 'worldgen').map((r) => r.name)).toEqual(['Alpha.jar', 'alpha.jar', 'mod2.jar', 'mod10.jar']);
  });

  it.each([
    ['worldgenEntries 0', jar('code.jar', { worldgenEntries: 0 })],
    ['an older summary without namespaces or dimensions', jar('old.jar', { worldgenEntries: undefined, namespaces: [], dimensions: [] })],
  ])('hides a code mod (%s) until "Show all", counting it either way', (_what, code) => {
    const summary = summaryOf([jar('a.jar'), code]);
    const hidden = sourceListView(summary, [], false);
    expect(rowsOf(hidden, 'worldgen').map((r) => r.name)).toEqual(['a.jar']);
    expect(hidden.showAllLabel).toBe('Show all (1 code mods hidden)');
    expect(hidden.showAllTooltip).toBe('1 pure code mods without worldgen data are hidden');
    const all = sourceListView(summary, [], true);
    expect(rowsOf(all, 'worldgen')).toHaveLength(2);
    expect(all.showAllLabel).toBe('Show all (1 code mods hidden)');
  });

  it.each([
    ['an empty selection: all checked, none disabled', [], [true, true, true], [false, false, false]],
    ['one key: that one disabled', ['mod_jar:mods/b.jar'], [false, true, false], [false, true, false]],
    ['two keys', ['mod_jar:mods/a.jar', 'mod_jar:mods/c.jar'], [true, false, true], [false, false, false]],
  ])('%s', (_what, selection, checked, disabled) => {
    const rows = rowsOf(sourceListView(summaryOf([jar('a.jar'), jar('b.jar'), jar('c.jar')]), selection, false), 'worldgen');
    expect(rows.map((r) => r.checked)).toEqual(checked);
    expect(rows.map((r) => r.disabled)).toEqual(disabled);
  });

  it.each([
    [jar('a.jar', { dimensions: ['x:a', 'x:b'] }), 'x:a, x:b'],
    [jar('a.jar', { structureEntries: 5 }), '5 structure resources'],
    [jar('a.jar'), 'mods/a.jar'],
    [jar('a.jar', { relativePath: '', namespaces: ['n1', 'n2'] }), 'n1, n2'],
  ])('meta line of %j is %s', (source, meta) => {
    expect(sourceMetaLine(source)).toBe(meta);
  });
});

describe('loaded profile panel', () => {
  it.each([
    ['a'.repeat(48), 'a'.repeat(48)],
    [`${'b'.repeat(24)}${'m'.repeat(9)}${'e'.repeat(16)}`, `${'b'.repeat(24)}…${'e'.repeat(16)}`],
  ])('compacts a %#. fingerprint', (full, shown) => {
    expect(compactFingerprint(full)).toBe(shown);
  });

  it('shows Vanilla with zero counts and the profile fingerprint without a summary', () => {
    const view = loadedProfileView(createDefaultSourceProfileState(0), '1_21_1');
    expect(view).toMatchObject({ profileName: 'Vanilla', activeChip: '0 / 0', activeHighlighted: false, warningCount: 0 });
    expect(view.counts.map((c) => c.label)).toEqual([
      'Mods', 'Datapacks', 'Namespaces', 'Dimensions', 'Structures', 'Structure Sets', 'Density Functions', 'Noises', 'Biomes', 'Template Pools',
    ]);
    expect(view.fingerprintTooltip).toBe('profile:1.21.1:minecraft:overworld:0:vanilla::view:surface:y:surface');
    expect(view.fingerprint).toBe('profile:1.21.1:minecraft…urface:y:surface');
  });

  it('counts the active sources against the summary and its warnings', () => {
    const summary = summaryOf([jar('a.jar'), jar('b.jar')], { warnings: ['w1'], fingerprint: 'fp', inventory: { ...emptyInventoryCounts(), mods: 7, previewSources: 2 } });
    expect(loadedProfileView(restored(summary), '1_21_1')).toMatchObject({ activeChip: '2 / 2', warningCount: 1, fingerprint: 'fp', profileTooltip: '/packs/p' });
    expect(loadedProfileView(restored(summary, ['mod_jar:mods/a.jar']), '1_21_1').activeChip).toBe('1 / 2');
    expect(loadedProfileView(restored(summary), '1_21_1').counts[0]).toEqual({ label: 'Mods', value: 7 });
  });

  it.each([
    [true, { message: 'Loaded Pack' }, 'Loading profile...'],
    [false, { message: 'Loaded Pack' }, 'Loaded Pack'],
    [false, {}, 'Ready'],
  ])('status line while busy=%s', (busy, fields, line) => {
    expect(sourcesStatusLine(busy, { ...createDefaultSourceProfileState(0), ...fields })).toBe(line);
  });
});

describe('dimension choices', () => {
  it('offers the current, the vanilla and the selected sources\' dimensions, unique and sorted', () => {
    const summary = summaryOf([jar('a.jar', { dimensions: ['x:sky', 'minecraft:overworld'] }), jar('b.jar', { dimensions: ['y:deep'] })]);
    expect(dimensionChoices('z:current', '1_21_1', restored(summary, ['mod_jar:mods/a.jar']))).toEqual([
      'minecraft:overworld', 'minecraft:the_end', 'minecraft:the_nether', 'x:sky', 'z:current',
    ]);
    expect(dimensionChoices('minecraft:overworld', '1_21_1', restored(summary))).toContain('y:deep');
  });
});
