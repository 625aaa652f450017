import { describe, expect, it } from 'vitest';
import {
  createSourceProfileService,
  defaultPreviewSourceChoice,
  isSupersededProfileOperation,
  type SourceProfileServiceOptions,
} from './sourceProfileService';
import {
  DEVELOPMENT_PREVIEW_SOURCE_FILTERS,
  SOURCE_PROFILE_SNAPSHOT_SCHEMA,
  SOURCE_PROFILE_STORAGE_KEY,
  createDefaultSourceProfileState,
  createMemorySourceProfileStorage,
  type SourceProfileState,
} from './sourceProfileState';
import {
  emptyInventoryCounts,
  type NativeSourceProfilePreviewSource,
  type NativeSourceProfileSummary,
} from '../bridge/nativeSourceProfileSummary';

function summary(sources: Array<string | NativeSourceProfilePreviewSource>, path = '/packs/a', name = 'Pack A'): NativeSourceProfileSummary {
  const previewSources = sources.map((s) => (typeof s === 'string' ? { key: s, name: s } : s));
  return {
    profileName: name,
    sourcePath: path,
    sourceKind: 'directory',
    warnings: [],
    inventory: { ...emptyInventoryCounts(), previewSources: previewSources.length },
    previewSources,
  };
}

/** A summary loader whose answers the test releases one by one, in any order. */
function deferredLoader() {
  const pending: Array<{ path: string; resolve: (s: NativeSourceProfileSummary) => void; reject: (e: Error) => void }> = [];
  const load = (path: string) =>
    new Promise<NativeSourceProfileSummary>((resolve, reject) => pending.push({ path, resolve, reject }));
  return { load, pending };
}

function service(options: Partial<SourceProfileServiceOptions> = {}) {
  const storage = options.storage ?? createMemorySourceProfileStorage();
  let clock = 100;
  const s = createSourceProfileService({
    storage,
    loadNativeSummary: async (path) => summary(['mod_jar:mods/a.jar', 'mod_jar:mods/b.jar'], path),
    now: () => ++clock,
    ...options,
  });
  return { s, storage, stored: () => JSON.parse(storage.get(SOURCE_PROFILE_STORAGE_KEY) ?? 'null') };
}

const loaded = (keys: string[], selected: string[] = []): SourceProfileState => {
  const state = createDefaultSourceProfileState(1);
  return {
    status: 'restored',
    snapshot: { ...state.snapshot, sourcePath: '/p', selectedPreviewSourceKeys: selected },
    nativeSummary: summary(keys),
  };
};

describe('switching preview sources', () => {
  it.each([
    // selection before, key, enabled, selection after
    [[], 'b', false, ['a', 'c']],
    [['a'], 'a', false, ['a']],
    [['a'], 'b', true, ['a', 'b']],
    [['a', 'b'], 'b', false, ['a']],
    [['a', 'b'], 'gone', true, ['a', 'b']],
    [['a'], ' c ', true, ['a', 'c']],
  ])('%j with %s switched to %s gives %j', (before, key, enabled, after) => {
    const { s, stored } = service();
    const next = s.setPreviewSourceEnabled(loaded(['a', 'b', 'c'], before), key, enabled);
    expect(next.snapshot.selectedPreviewSourceKeys).toEqual(after);
    expect(next.message).toBe(`${enabled ? 'Enabled' : 'Disabled'} ${key.trim()}`);
    expect(stored().selectedPreviewSourceKeys).toEqual(after);
  });

  it('leaves a vanilla state and an empty key alone', () => {
    const { s } = service();
    const vanilla = createDefaultSourceProfileState(1);
    expect(s.setPreviewSourceEnabled(vanilla, 'a', true)).toBe(vanilla);
    const state = loaded(['a']);
    expect(s.setPreviewSourceEnabled(state, '  ', false)).toBe(state);
  });
});

describe('loading and reloading', () => {
  it('a new load resets the map target and MDF Mode; a reload keeps both and the selection', async () => {
    const { s } = service();
    let state = await s.loadProfile('  /packs/a  ');
    expect(state).toMatchObject({ status: 'restored', message: 'Loaded Pack A' });
    state = s.setMapTarget(state, { seed: 'abc', dimension: 'minecraft:the_nether', mapViewMode: 'cave', yLevel: 40 });
    state = { ...state, snapshot: { ...state.snapshot, mdfMode: true } };
    state = s.setPreviewSourceEnabled(state, 'mod_jar:mods/b.jar', false);

    const reloaded = await s.reloadProfile(state);
    expect(reloaded.message).toBe('Reloaded Pack A');
    expect(reloaded.snapshot).toMatchObject({
      seed: 'abc', dimension: 'minecraft:the_nether', mapViewMode: 'cave-full', yLevel: 40, mdfMode: true,
      selectedPreviewSourceKeys: ['mod_jar:mods/a.jar'],
    });

    const fresh = await s.loadProfile('/packs/a');
    expect(fresh.snapshot).toMatchObject({
      seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320, mdfMode: false,
      selectedPreviewSourceKeys: ['mod_jar:mods/a.jar', 'mod_jar:mods/b.jar'],
    });
  });

  it('refuses an empty path without asking the native side', async () => {
    let asked = 0;
    const { s } = service({ loadNativeSummary: async () => (asked++, summary([])) });
    await expect(s.loadProfile('   ')).rejects.toThrow('source profile path must not be empty');
    expect(asked).toBe(0);
  });

  it('a reload without any path returns the state unchanged', async () => {
    const { s } = service();
    const vanilla = createDefaultSourceProfileState(1);
    expect(await s.reloadProfile(vanilla)).toBe(vanilla);
  });

  it('a reset removes the stored snapshot and gives the default state', async () => {
    const { s, storage } = service();
    await s.loadProfile('/packs/a');
    expect(s.resetProfile()).toMatchObject({ status: 'vanilla', snapshot: { selectedPreviewSourceKeys: [] } });
    expect(storage.get(SOURCE_PROFILE_STORAGE_KEY)).toBeUndefined();
  });
});

describe('the default preview-source choice', () => {
  const lithos = { key: 'mod_jar:mods/lithosphere-1.4.jar', name: 'lithosphere-1.4.jar', namespaces: ['lithosphere'] };
  const compat = { key: 'mod_jar:mods/lithosphere-compat.jar', name: 'lithosphere-compat.jar', namespaces: ['compat'] };
  const still = { key: 'datapack_zip:datapacks/Still_Life.zip', name: 'Still_Life.zip', namespaces: ['sl'] };
  const other = { key: 'mod_jar:mods/other.jar', name: 'other.jar', namespaces: ['other'] };
  it.each([
    ['the exact namespace ranks first', [compat, lithos, other], [lithos.key]],
    ['a search token matches "still-life" against Still_Life', [still, other], [still.key]],
    ['one per filter', [compat, lithos, still, other], [still.key, lithos.key].sort()],
    ['nothing matches: empty', [other], []],
  ])('%s', (_what, sources, expected) => {
    expect(defaultPreviewSourceChoice(DEVELOPMENT_PREVIEW_SOURCE_FILTERS, summary(sources))).toEqual(expected);
  });

  it('a new profile with matches starts with them; one without starts with every source', async () => {
    const { s } = service({
      defaultPreviewSourceNameIncludes: DEVELOPMENT_PREVIEW_SOURCE_FILTERS,
      loadNativeSummary: async (path) => summary(path === '/l' ? [compat, lithos] : ['b', 'a'], path),
    });
    expect((await s.loadProfile('/l')).snapshot.selectedPreviewSourceKeys).toEqual([lithos.key]);
    expect((await s.loadProfile('/x')).snapshot.selectedPreviewSourceKeys).toEqual(['a', 'b']);
  });
});

describe('restoring the saved profile', () => {
  const snapshotText = (fields: object) =>
    JSON.stringify({ schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA, seed: '9', dimension: 'minecraft:overworld', ...fields });

  it.each([
    ['stored keys reconciled with the summary', { sourcePath: '/s', selectedPreviewSourceKeys: ['a', 'gone'] }, ['a', 'b'], ['a']],
    ['stored keys kept when the profile has no preview sources', { sourcePath: '/s', selectedPreviewSourceKeys: ['a'] }, [], ['a']],
    ['no stored keys: the default choice (empty, meaning all)', { sourcePath: '/s' }, ['a', 'b'], []],
  ])('%s', async (_what, fields, offered, expected) => {
    const storage = createMemorySourceProfileStorage();
    storage.set(SOURCE_PROFILE_STORAGE_KEY, snapshotText(fields));
    const { s } = service({ storage, loadNativeSummary: async (path) => summary(offered, path, 'Saved') });
    const state = await s.restoreSavedProfile();
    expect(state).toMatchObject({ status: 'restored', message: 'Restored Saved', snapshot: { seed: '9', selectedPreviewSourceKeys: expected } });
  });

  it('a stored path that fails to load gives an invalid default state and removes the snapshot', async () => {
    const storage = createMemorySourceProfileStorage();
    storage.set(SOURCE_PROFILE_STORAGE_KEY, snapshotText({ sourcePath: '/gone' }));
    const { s } = service({ storage, loadNativeSummary: async () => Promise.reject(new Error('missing folder')) });
    const state = await s.restoreSavedProfile();
    expect(state).toMatchObject({ status: 'invalid', message: 'Could not restore saved source profile: missing folder' });
    expect(storage.get(SOURCE_PROFILE_STORAGE_KEY)).toBeUndefined();
  });

  it('without a stored path: the default profile when configured, else the stored state; a failed default changes nothing', async () => {
    expect((await service().s.restoreSavedProfile()).status).toBe('vanilla');
    const dev = service({ defaultProfilePath: 'dev/profile', loadNativeSummary: async (p) => summary(['a'], p, 'Dev') });
    expect(await dev.s.restoreSavedProfile()).toMatchObject({
      status: 'restored', message: 'Loaded development source profile Dev', snapshot: { sourcePath: 'dev/profile' },
    });
    const failing = service({ defaultProfilePath: 'dev/profile', loadNativeSummary: async () => Promise.reject(new Error('x')) });
    expect((await failing.s.restoreSavedProfile()).status).toBe('vanilla');
  });
});

describe('the map target', () => {
  it.each([
    ['an empty seed keeps the current seed', { seed: '  ', dimension: 'd:x' }, { seed: '7', dimension: 'd:x' }],
    ['a NaN Y keeps the current Y', { seed: '1', dimension: '', yLevel: NaN }, { seed: '1', dimension: 'minecraft:the_end', yLevel: 12 }],
    ['an unknown view keeps the current view', { seed: '1', dimension: '', mapViewMode: 'top' }, { mapViewMode: 'cave-layered' }],
    ['Y is clamped and rounded', { seed: '1', dimension: '', yLevel: -70 }, { yLevel: -64 }],
  ])('%s', (_what, target, expected) => {
    const { s } = service();
    const current = createDefaultSourceProfileState(1);
    current.snapshot = { ...current.snapshot, seed: '7', dimension: 'minecraft:the_end', mapViewMode: 'cave-layered', yLevel: 12 };
    const next = s.setMapTarget(current, target);
    expect(next.snapshot).toMatchObject(expected);
    expect(next.status).toBe('vanilla');
    expect(next.message).toMatch(/^Map target set to \S+ seed \S+ \(\S+, Y -?\d+\)$/);
  });
});

describe('overlapping profile operations', () => {
  it.each([
    ['load then load', 'load', 'load'],
    ['restore then load', 'restore', 'load'],
    ['load then reload', 'load', 'reload'],
  ] as const)('%s: the older one finishing last installs nothing and stores nothing', async (_what, first, second) => {
    const loader = deferredLoader();
    const storage = createMemorySourceProfileStorage();
    storage.set(
      SOURCE_PROFILE_STORAGE_KEY,
      JSON.stringify({ schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA, seed: '0', dimension: 'minecraft:overworld', sourcePath: '/old' }),
    );
    const { s, stored } = service({ storage, loadNativeSummary: loader.load });
    const start = (kind: 'load' | 'restore' | 'reload', path: string) =>
      kind === 'load' ? s.loadProfile(path) : kind === 'restore' ? s.restoreSavedProfile() : s.reloadProfile(loaded([], []));
    const older = start(first, '/old');
    const newer = start(second, '/new');
    loader.pending[1]!.resolve(summary(['n'], '/new', 'New'));
    const installed = await newer;
    loader.pending[0]!.resolve(summary(['o'], '/old', 'Old'));
    const error = await older.then(() => null, (e: unknown) => e);
    expect(isSupersededProfileOperation(error)).toBe(true);
    expect(installed.snapshot.sourcePath).toBe('/new');
    expect(stored().sourcePath).toBe('/new');
  });

  it('an older failure after a newer load is superseded too, and a reset overtakes a load in flight', async () => {
    const loader = deferredLoader();
    const { s, storage } = service({ loadNativeSummary: loader.load });
    const older = s.loadProfile('/a');
    const newer = s.loadProfile('/b');
    loader.pending[0]!.reject(new Error('unreadable'));
    await expect(older).rejects.toSatisfy(isSupersededProfileOperation);
    loader.pending[1]!.resolve(summary(['b'], '/b'));
    await expect(newer).resolves.toMatchObject({ status: 'restored' });

    const overtaken = s.loadProfile('/c');
    s.resetProfile();
    loader.pending[2]!.resolve(summary(['c'], '/c'));
    await expect(overtaken).rejects.toSatisfy(isSupersededProfileOperation);
    expect(storage.get(SOURCE_PROFILE_STORAGE_KEY)).toBeUndefined();
  });
});
