import { describe, expect, it } from 'vitest';
import {
  buildExportStudioReview,
  buildPregenJobDraftExport,
  buildProfileManifestExport,
  buildStructurifyDraftExport,
  safeProfileExportName,
  selectedPreviewSources,
} from './exportStudio';
import { createDefaultSourceProfileState, type SourceProfileState } from '../sources/sourceProfileState';
import { emptyInventoryCounts, type NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';

const NOW = Date.UTC(2026, 0, 31, 12, 0, 0, 0);

function source(key: string, namespaces: string[]) {
  return {
    key,
    name: key.split('/').pop()!,
    kind: 'datapack_zip',
    relativePath: key.split(':')[1]!,
    namespaces,
    dimensions: ['minecraft:overworld'],
    worldgenEntries: 4,
    structureEntries: 2,
    customDimensions: [],
    version: '1.0',
    contentFingerprint: 'md5:unavailable',
  };
}

function restored(summary: Partial<NativeSourceProfileSummary>, selected: string[] = []): SourceProfileState {
  const base = createDefaultSourceProfileState(0);
  return {
    status: 'restored',
    snapshot: { ...base.snapshot, profileName: 'Snapshot Name', sourcePath: '/p', seed: 'my seed', selectedPreviewSourceKeys: selected },
    nativeSummary: {
      profileName: 'My Pack (v2)!',
      sourcePath: '/packs/my',
      fingerprint: 'fp-1',
      warnings: ['w1'],
      inventory: { ...emptyInventoryCounts(), mods: 1, previewSources: 5, structures: 5, structureSets: 3, templatePools: 7 },
      previewSources: [
        source('datapack_zip:datapacks/e.zip', ['eee']),
        source('datapack_zip:datapacks/b.zip', ['bbb', 'minecraft']),
        source('datapack_zip:datapacks/d.zip', []),
        source('datapack_zip:datapacks/a.zip', ['aaa']),
        source('datapack_zip:datapacks/c.zip', ['ccc']),
      ],
      ...summary,
    },
  };
}

describe('safeProfileExportName', () => {
  it.each([
    ['My Pack (v2)!', 'my-pack-v2'],
    ['Vanilla', 'vanilla'],
    ['--a__b..c--', 'a__b..c'],
    ['!!!', 'veyra-relief-lab'],
    [undefined, 'veyra-relief-lab'],
    ['Été', 't'],
  ])('%s gives %s', (name, stem) => {
    expect(safeProfileExportName(name)).toBe(stem);
  });
});

describe('selectedPreviewSources', () => {
  it('takes the selected sources ordered by key, or all of them when none is selected', () => {
    const two = restored({}, ['datapack_zip:datapacks/e.zip', 'datapack_zip:datapacks/b.zip']);
    expect(selectedPreviewSources(two).map((s) => s.key)).toEqual(['datapack_zip:datapacks/b.zip', 'datapack_zip:datapacks/e.zip']);
    expect(selectedPreviewSources(restored({})).map((s) => s.name)).toEqual(['a.zip', 'b.zip', 'c.zip', 'd.zip', 'e.zip']);
    expect(selectedPreviewSources(createDefaultSourceProfileState(0))).toEqual([]);
  });
});

describe('the three documents', () => {
  it('write the vanilla state in key order', () => {
    const vanilla = createDefaultSourceProfileState(0);
    const manifest = buildProfileManifestExport(vanilla, NOW);
    expect(Object.keys(manifest)).toEqual(['schema', 'generatedAt', 'profile', 'mapTarget', 'selectedPreviewSources', 'warnings']);
    expect(manifest).toEqual({
      schema: 'veyra-relief-lab-next.profile-manifest.v1',
      generatedAt: '2026-01-31T12:00:00.000Z',
      profile: { name: 'Vanilla', fingerprint: 'vanilla', status: 'vanilla' },
      mapTarget: { seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320 },
      selectedPreviewSources: [],
      warnings: [],
    });
    const draft = buildStructurifyDraftExport(vanilla, NOW);
    expect(Object.keys(draft)).toEqual([
      'schema', 'generatedAt', 'sourceProfile', 'note', 'config_version', 'general', 'catalog', 'structure_namespaces', 'structures', 'structure_sets',
    ]);
    expect(draft.catalog).toEqual({ structures: 0, structureSets: 0, templatePools: 0, selectedPreviewSources: 0, accuracy: 'counts-only' });
    expect(draft.structure_namespaces).toEqual([{ namespace: 'minecraft', disabled: false, accuracy: 'minecraft-default' }]);
    const job = buildPregenJobDraftExport(vanilla, NOW);
    expect(JSON.stringify(job)).toBe(
      JSON.stringify({
        schema: 'veyra-relief-lab.pregen-job.v1',
        jobId: `vanilla-${NOW}`,
        createdAt: '2026-01-31T12:00:00.000Z',
        minecraftVersion: '1.21.1',
        loader: 'neoforge',
        seed: '0',
        dimension: 'minecraft:overworld',
        worldName: 'Vanilla Pregen Test',
        sourceProfile: { name: 'Vanilla', selectedPreviewSources: [] },
        steps: [{ id: 'step-1', status: 'open', shape: 'circle', center: [0, 0], radiusBlocks: 512, pattern: 'concentric', resourceProfile: 'medium' }],
        safety: { liveInstanceWrite: false, requiresExplicitWorkspace: true, requiresEulaConfirmation: true, launchesProcess: false },
      }),
    );
  });

  it('write a restored profile with its chosen sources', () => {
    const state = restored({ worldgen: { structures: [], structureSets: ['bbb:set'], templatePools: ['bbb:pool'], placementRules: [] } }, [
      'datapack_zip:datapacks/e.zip',
      'datapack_zip:datapacks/b.zip',
    ]);
    const manifest = buildProfileManifestExport(state, NOW);
    expect(Object.keys(manifest)).toEqual(['schema', 'generatedAt', 'profile', 'mapTarget', 'inventory', 'selectedPreviewSources', 'warnings']);
    expect(manifest.profile).toEqual({ name: 'My Pack (v2)!', sourcePath: '/packs/my', fingerprint: 'fp-1', status: 'restored' });
    expect(manifest.selectedPreviewSources.map((s) => s.key)).toEqual(['datapack_zip:datapacks/b.zip', 'datapack_zip:datapacks/e.zip']);
    expect(manifest.selectedPreviewSources[0]).toEqual(state.nativeSummary!.previewSources[1]);

    const draft = buildStructurifyDraftExport(state, NOW);
    // No catalogued structures: the inventory's count; the sets come from the catalogue.
    expect(draft.catalog).toEqual({ structures: 5, structureSets: 1, templatePools: 7, selectedPreviewSources: 2, accuracy: 'catalog' });
    // "minecraft" only because a selected source names it, sorted by code units.
    expect(draft.structure_namespaces.map((n) => [n.namespace, n.accuracy])).toEqual([
      ['bbb', 'source-preview'],
      ['eee', 'source-preview'],
      ['minecraft', 'minecraft-default'],
    ]);
    expect(draft.structure_sets).toEqual([
      { id: 'bbb:set', disabled: false, frequency: 1, spacing: null, separation: null, salt: null, accuracy: 'catalog' },
    ]);

    const job = buildPregenJobDraftExport(state, NOW);
    expect(job.jobId).toBe(`my-pack-v2-${NOW}`);
    expect(job.worldName).toBe('My Pack (v2)! Pregen Test');
    expect(job.sourceProfile.selectedPreviewSources[0]).toEqual({
      key: 'datapack_zip:datapacks/b.zip',
      name: 'b.zip',
      kind: 'datapack_zip',
      relativePath: 'datapacks/b.zip',
      namespaces: ['bbb', 'minecraft'],
      dimensions: ['minecraft:overworld'],
    });
    expect(buildPregenJobDraftExport(state, NOW + 1).jobId).not.toBe(job.jobId);
  });
});

describe('buildExportStudioReview', () => {
  it('names the vanilla files and counts nothing', () => {
    const review = buildExportStudioReview(createDefaultSourceProfileState(0), 0, 0);
    expect(review.artifacts.map((a) => [a.id, a.fileName, a.status, a.detail, a.canDownload])).toEqual([
      ['profile-manifest', 'vanilla.veyra-pack-profile.json', 'Vanilla', '0 selected sources, 0 notes', true],
      ['structurify-draft', 'vanilla.structurify-draft.json', '0 structures', 'Counts-only draft', true],
      ['tuning-preset', 'veyra-vrl-next-preset.json', 'No active changes', 'Export current active tuning only', false],
      ['pregen-job', 'vanilla.pregen-job-draft.json', 'Draft only', 'Requires review before workspace or launch planning', true],
    ]);
    expect(review.summaryRows).toEqual([
      { label: 'Profile', value: 'Vanilla' },
      { label: 'Sources', value: '0' },
      { label: 'Structures', value: '0 / 0' },
      { label: 'Pregen', value: 'Draft' },
    ]);
    expect(review.artifacts.every((a) => a.copyLabel === 'Copy JSON')).toBe(true);
  });

  it('counts the catalogue when there is one, even when it lists no structures', () => {
    const state = restored({ worldgen: { structures: [], structureSets: ['x:s'], templatePools: ['x:p', 'x:q'], placementRules: [] } });
    const review = buildExportStudioReview(state, 3, 2);
    expect(review.artifacts[0]).toMatchObject({ fileName: 'my-pack-v2.veyra-pack-profile.json', status: 'Ready', detail: '5 selected sources, 1 notes' });
    expect(review.artifacts[1]).toMatchObject({ status: '0 structures', detail: '1 sets, 2 pools' });
    expect(review.artifacts[2]).toMatchObject({ status: '3 active changes', detail: '2 imported presets available', canDownload: true });
    expect(review.summaryRows[2]).toEqual({ label: 'Structures', value: '0 / 1' });
  });
});
