import { describe, expect, it } from 'vitest';
import { createDefaultSourceProfileState, type SourceProfileState } from '../sources/sourceProfileState';
import { emptyInventoryCounts } from '../bridge/nativeSourceProfileSummary';
import { buildStructureWorkspaceModel, reconcileStructureFilter, structureIdNamespace } from './structureWorkspaceModel';

function profile(selected: string[] = [], structures: string[] = []): SourceProfileState {
  const base = createDefaultSourceProfileState(0);
  return {
    status: 'restored',
    snapshot: { ...base.snapshot, selectedPreviewSourceKeys: selected },
    nativeSummary: {
      profileName: 'Pack',
      warnings: [],
      inventory: { ...emptyInventoryCounts(), mods: 2, previewSources: 2, structures: 40, structureSets: 9, templatePools: 4 },
      previewSources: [
        { key: 'mod_jar:mods/zeta.jar', name: 'Zeta', kind: 'mod_jar', relativePath: 'mods/zeta.jar', namespaces: ['zeta'], dimensions: ['zeta:sky'] },
        { key: 'mod_jar:mods/alpha.jar', name: 'Alpha', kind: 'mod_jar', relativePath: 'mods/alpha.jar', namespaces: ['alpha', 'shared'], dimensions: ['minecraft:overworld'] },
      ],
      worldgen: {
        structures: ['alpha:tower', 'alpha:keep', 'zeta:cloud', 'village', ':odd', 'other:ruin', ...structures],
        structureSets: ['alpha:towers', 'zeta:clouds'],
        templatePools: ['alpha:tower/base'],
        placementRules: [],
      },
    },
  };
}

describe('structureIdNamespace', () => {
  it.each([
    ['alpha:tower', 'alpha'],
    ['village', 'minecraft'],
    [':odd', 'unknown'],
  ])('%s is under %s', (id, namespace) => expect(structureIdNamespace(id)).toBe(namespace));
});

describe('buildStructureWorkspaceModel', () => {
  it('shows one empty minecraft row and zero counts with no profile loaded', () => {
    const model = buildStructureWorkspaceModel(createDefaultSourceProfileState(0));
    expect(model.profileName).toBe('Vanilla');
    expect(model.namespaces).toEqual([
      { namespace: 'minecraft', structures: 0, structureSets: 0, templatePools: 0, selectedSources: 0, dimensions: ['all dimensions'], accuracy: 'counts-only' },
    ]);
    expect(model.summaryRows.map((r) => r.value)).toEqual(['0', '0', '0', '0']);
    expect([model.structures, model.structureSets, model.templatePools, model.previewSources]).toEqual([[], [], [], []]);
    expect(model.review).toMatchObject({ namespaceRules: 1, structureRules: 0, structureSetRules: 0, writePolicy: 'review-only' });
  });

  it('groups the catalogue by namespace with the providing sources', () => {
    const model = buildStructureWorkspaceModel(profile(['mod_jar:mods/alpha.jar']));
    expect(model.previewSources.map((r) => [r.name, r.selected])).toEqual([
      ['Alpha', true],
      ['Zeta', false],
    ]);
    expect(model.namespaces.map((r) => [r.namespace, r.structures, r.structureSets, r.selectedSources])).toEqual([
      ['alpha', 2, 1, 1],
      ['zeta', 1, 1, 0],
      ['minecraft', 1, 0, 0],
      ['other', 1, 0, 0],
      ['unknown', 1, 0, 0],
      ['shared', 0, 0, 1],
    ]);
    const cloud = model.structures.find((r) => r.id === 'zeta:cloud')!;
    // Only an unselected source provides "zeta": still its label.
    expect(cloud).toMatchObject({ sourceLabel: 'Zeta', dimensions: ['zeta:sky'], setCount: 1, templatePoolCount: 0, markerStatus: 'ready', locateStatus: 'not_ported' });
    expect(model.structures.find((r) => r.id === 'other:ruin')).toMatchObject({ sourceLabel: 'other', dimensions: ['all dimensions'] });
    expect(model.summaryRows).toEqual([
      { label: 'Structures', value: '40' },
      { label: 'Sets', value: '9' },
      { label: 'Pools', value: '4' },
      { label: 'Sources', value: '1' },
    ]);
    expect(model.dimensionOptions).toEqual(['all', 'minecraft:overworld', 'zeta:sky']);
  });

  it.each([
    [{ namespace: 'alpha' }, ['alpha:keep', 'alpha:tower']],
    [{ dimension: 'zeta:sky' }, [':odd', 'other:ruin', 'village', 'zeta:cloud']],
    [{ query: '  TOWER ' }, ['alpha:tower']],
    [{ query: 'zeta' }, ['zeta:cloud']],
    [{ namespace: 'gone' }, ['alpha:keep', 'alpha:tower', 'village', 'other:ruin', ':odd', 'zeta:cloud']],
  ])('filters %o', (filter, visible) => {
    const model = buildStructureWorkspaceModel(profile(), filter);
    expect(model.visibleStructures.map((r) => r.id).sort()).toEqual([...visible].sort());
  });

  it('returns a filter that the new profile no longer offers to "all"', () => {
    const before = buildStructureWorkspaceModel(profile(), { namespace: 'zeta', dimension: 'zeta:sky' });
    expect(before.filter).toEqual({ namespace: 'zeta', dimension: 'zeta:sky', query: '' });
    const after = buildStructureWorkspaceModel(createDefaultSourceProfileState(0), before.filter);
    expect(after.filter.namespace).toBe('all');
    expect(reconcileStructureFilter(before.filter, after)).toEqual({ namespace: 'all', dimension: 'all', query: '' });
  });

  it('counts every visible structure while the catalogue card shows 12', () => {
    const many = Array.from({ length: 20 }, (_, i) => `alpha:extra_${i}`);
    const model = buildStructureWorkspaceModel(profile([], many));
    expect(model.visibleStructures.length).toBe(26);
    expect(model.markerRows[1]).toEqual({ label: 'Catalog candidates', value: '26' });
  });
});
