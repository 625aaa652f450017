import { describe, expect, it } from 'vitest';
import {
  SOURCE_PROFILE_SNAPSHOT_SCHEMA as SCHEMA,
  SOURCE_PROFILE_STORAGE_KEY,
  biomeColorsForMode,
  createDefaultSourceProfileState,
  createMemorySourceProfileStorage,
  loadSourceProfileState,
  saveSourceProfileSnapshot,
  sourceProfileFingerprint,
  type SourceProfileSnapshot,
} from './sourceProfileState';
import { emptyInventoryCounts, type NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';

function stored(value: unknown) {
  const store = createMemorySourceProfileStorage();
  store.set(SOURCE_PROFILE_STORAGE_KEY, typeof value === 'string' ? value : JSON.stringify(value));
  return store;
}

const base = { schema: SCHEMA, seed: '5', dimension: 'minecraft:overworld' };

describe('stored snapshots', () => {
  it.each([
    [{ yLevel: 5000 }, { yLevel: 2031 }],
    [{ yLevel: -64.4 }, { yLevel: -64 }],
    [{ yLevel: 2.5 }, { yLevel: 3 }],
    [{ yLevel: 'high' }, { yLevel: 320 }],
    [{ mapViewMode: 'cave' }, { mapViewMode: 'cave-full' }],
    [{ mapViewMode: 'cave-layered' }, { mapViewMode: 'cave-layered' }],
    [{ mapViewMode: 'top' }, { mapViewMode: 'surface' }],
    [{ selectedPreviewSourceKeys: ['b', 'a', 'a', '', 7] }, { selectedPreviewSourceKeys: ['a', 'b'] }],
    [{ mdfMode: 'true' }, { mdfMode: false }],
    [{ profileName: '', sourcePath: '' }, { profileName: undefined, sourcePath: undefined }],
    [{ seed: '' }, { seed: '' }],
    [{ updatedAt: 'yesterday' }, { updatedAt: 99 }],
  ])('%j restores as %j', (fields, expected) => {
    const state = loadSourceProfileState(stored({ ...base, ...fields }), 99);
    expect(state.status).toBe('restored');
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(state.snapshot).not.toHaveProperty(key);
      else expect(state.snapshot).toHaveProperty(key, value);
    }
  });

  it.each([
    ['text that is not JSON', '{oops', /^Stored source profile snapshot was invalid: /],
    ['another schema', { ...base, schema: 'other' }, /^Stored source profile snapshot used an unsupported schema\.$/],
    ['a seed that is not text', { ...base, seed: 5 }, /unsupported schema/],
    ['an array', [base], /unsupported schema/],
  ])('%s is removed and reads as invalid', (_what, value, message) => {
    const store = stored(value);
    const state = loadSourceProfileState(store, 5);
    expect(state.status).toBe('invalid');
    expect(state.message).toMatch(message);
    expect(state.snapshot).toEqual(createDefaultSourceProfileState(5).snapshot);
    expect(store.get(SOURCE_PROFILE_STORAGE_KEY)).toBeUndefined();
  });

  it('reads an empty store as the default state and names the stored path when restoring', () => {
    expect(loadSourceProfileState(createMemorySourceProfileStorage(), 3)).toEqual(createDefaultSourceProfileState(3));
    expect(loadSourceProfileState(stored({ ...base, sourcePath: '/p' }), 3).message).toBe('Restored /p');
    expect(loadSourceProfileState(stored(base), 3).message).toBe('Restored saved source profile state.');
  });

  it('writes the fields in their order without absent ones, and refuses a snapshot that does not normalise', () => {
    const store = createMemorySourceProfileStorage();
    const snapshot = { ...createDefaultSourceProfileState(4).snapshot, sourcePath: '/p', selectedPreviewSourceKeys: ['z', 'a'] };
    saveSourceProfileSnapshot(store, snapshot);
    const text = store.get(SOURCE_PROFILE_STORAGE_KEY)!;
    expect(Object.keys(JSON.parse(text))).toEqual([
      'schema', 'sourcePath', 'seed', 'dimension', 'mapViewMode', 'yLevel', 'mdfMode', 'selectedPreviewSourceKeys', 'updatedAt',
    ]);
    expect(JSON.parse(text).selectedPreviewSourceKeys).toEqual(['a', 'z']);
    const broken = { ...snapshot, seed: undefined } as unknown as SourceProfileSnapshot;
    expect(() => saveSourceProfileSnapshot(store, broken)).toThrow('Cannot persist invalid source profile snapshot.');
  });
});

describe('profile fingerprint', () => {
  const vanilla = createDefaultSourceProfileState(0).snapshot;
  it.each([
    [vanilla, '1_21_1', 'profile:1.21.1:minecraft:overworld:0:vanilla::view:surface:y:surface'],
    [{ ...vanilla, mapViewMode: 'cave-full' as const, yLevel: 40 }, '1_21_1', 'profile:1.21.1:minecraft:overworld:0:vanilla::view:cave-full:y:40'],
    [{ ...vanilla, sourcePath: '/p', selectedPreviewSourceKeys: ['b', 'a', 'b'] }, '1_21_11', 'profile:1.21.11:minecraft:overworld:0:/p:a,b:view:surface:y:surface'],
  ])('%j on %s', (snapshot, version, expected) => {
    expect(sourceProfileFingerprint(snapshot, version)).toBe(expected);
  });
});

describe('biome colours by palette mode', () => {
  const summary = (modes?: Partial<NativeSourceProfileSummary['biomeColorModes']>): NativeSourceProfileSummary => ({
    profileName: 'p',
    warnings: [],
    inventory: emptyInventoryCounts(),
    previewSources: [],
    biomeColors: { 'a:b': '#000001' },
    biomeColorModes: modes ? { surface: {}, grass: {}, foliage: {}, water: {}, ...modes } : undefined,
  });
  it.each([
    ['no summary', undefined, 'grass', {}],
    ['grass with an empty grass map: the surface map', summary({ surface: { 'a:b': '#000002' } }), 'grass', { 'a:b': '#000002' }],
    ['surface with an empty surface map: biomeColors', summary({ grass: { 'a:b': '#000003' } }), 'surface', { 'a:b': '#000001' }],
    ['original reads the surface map', summary({ surface: { 'a:b': '#000002' } }), 'original', { 'a:b': '#000002' }],
    ['water without colour modes: biomeColors', summary(), 'water', { 'a:b': '#000001' }],
    ['foliage with its own map', summary({ foliage: { 'a:c': '#000004' } }), 'foliage', { 'a:c': '#000004' }],
    ['water with empty modes: the (empty) surface map', summary({}), 'water', {}],
  ] as const)('%s', (_what, s, mode, expected) => {
    expect(biomeColorsForMode(s, mode)).toEqual(expected);
  });
});
