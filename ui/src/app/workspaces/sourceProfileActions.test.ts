import { describe, expect, it, vi } from 'vitest';
import { createSourceProfileService } from '../../sources/sourceProfileService';
import {
  createDefaultSourceProfileState,
  createMemorySourceProfileStorage,
  type SourceProfileState,
} from '../../sources/sourceProfileState';
import { emptyInventoryCounts, type NativeSourceProfileSummary } from '../../bridge/nativeSourceProfileSummary';
import { MDF_ENABLED_MESSAGE, createSourceProfileActions, type SourcePickerClient } from './sourceProfileActions';

const COLLECTION = '/data/imported-sources';

function summary(path: string): NativeSourceProfileSummary {
  const keys = path === COLLECTION ? ['mod_jar:mods/a.jar', 'mod_jar:mods/mdf.jar'] : ['mod_jar:mods/a.jar', 'mod_jar:mods/b.jar'];
  return {
    profileName: path.split('/').pop()!,
    sourcePath: path,
    warnings: [],
    inventory: { ...emptyInventoryCounts(), previewSources: keys.length },
    previewSources: keys.map((key) => ({ key })),
  };
}

function harness(client: Partial<SourcePickerClient> = {}, loadFails?: string) {
  const events: string[] = [];
  let profile: SourceProfileState = createDefaultSourceProfileState(0);
  let busy = false;
  const busyLog: boolean[] = [];
  let pathField = '';
  const service = createSourceProfileService({
    storage: createMemorySourceProfileStorage(),
    loadNativeSummary: async (path) => {
      if (loadFails && path.includes(loadFails)) throw new Error(`cannot read ${path}`);
      return summary(path);
    },
    now: () => 5,
  });
  const fullClient: SourcePickerClient = {
    selectNativeModpackProfile: vi.fn(async () => null),
    selectNativeSourceJar: vi.fn(async () => null),
    selectNativeSourceDatapack: vi.fn(async () => null),
    stageNativeSourceArchiveCollection: vi.fn(async () => COLLECTION),
    clearNativeSourceArchiveCollection: vi.fn(async () => undefined),
    ...client,
  };
  const actions = createSourceProfileActions({
    service,
    client: fullClient,
    profile: () => profile,
    install: (state) => {
      profile = state;
      events.push(`install ${state.status} ${state.snapshot.sourcePath ?? '-'}`);
    },
    pathField: () => pathField,
    setPathField: (path) => {
      pathField = path;
    },
    busy: () => busy,
    setBusy: (b) => {
      busy = b;
      busyLog.push(b);
    },
    markDegraded: (error) => events.push(`degraded ${(error as Error).message}`),
    clearFailure: () => undefined,
    setMdfMode: (enabled) => {
      profile = { ...profile, snapshot: { ...profile.snapshot, mdfMode: enabled } };
      events.push(`mdf ${enabled}`);
    },
    setTuningMessage: (m) => events.push(`tuning ${m}`),
  });
  return {
    actions,
    client: fullClient,
    events,
    busyLog,
    profile: () => profile,
    pathField: () => pathField,
    setPathField: (p: string) => (pathField = p),
  };
}

describe('Sources actions', () => {
  it('Load installs the typed profile; an empty field degrades with the message and keeps the profile', async () => {
    const h = harness();
    h.setPathField(' /packs/p ');
    await h.actions.load();
    expect(h.events).toEqual(['install restored /packs/p']);
    h.setPathField('  ');
    await h.actions.load();
    expect(h.events.at(-1)).toBe('degraded source profile path must not be empty');
    expect(h.profile().snapshot.sourcePath).toBe('/packs/p');
    expect(h.busyLog).toEqual([true, false, true, false]);
  });

  it.each([
    ['Import Modpack', 'importModpack', 'selectNativeModpackProfile'],
    ['Import JAR', 'importJar', 'selectNativeSourceJar'],
    ['Import Datapack', 'importDatapack', 'selectNativeSourceDatapack'],
  ] as const)('%s with a cancelled picker changes nothing', async (_what, action, picker) => {
    const h = harness();
    h.setPathField('/typed');
    await h.actions[action]();
    expect(h.client[picker]).toHaveBeenCalledOnce();
    expect(h.events).toEqual([]);
    expect(h.pathField()).toBe('/typed');
    expect(h.client.stageNativeSourceArchiveCollection).not.toHaveBeenCalled();
  });

  it('Import Modpack loads the picked folder into the path field', async () => {
    const h = harness({ selectNativeModpackProfile: async () => '/instances/pack' });
    await h.actions.importModpack();
    expect(h.pathField()).toBe('/instances/pack');
    expect(h.events).toEqual(['install restored /instances/pack']);
  });

  it('Import JAR stages the current profile and selection with the picked JAR, then loads the collection', async () => {
    const h = harness({ selectNativeSourceJar: async () => '/downloads/x.jar' });
    h.setPathField('/packs/p');
    await h.actions.load();
    h.actions.toggleSource('mod_jar:mods/b.jar', false);
    await h.actions.importJar();
    expect(h.client.stageNativeSourceArchiveCollection).toHaveBeenCalledWith('/packs/p', ['mod_jar:mods/a.jar'], '/downloads/x.jar');
    expect(h.pathField()).toBe(COLLECTION);
    expect(h.profile().snapshot).toMatchObject({ sourcePath: COLLECTION, selectedPreviewSourceKeys: ['mod_jar:mods/a.jar', 'mod_jar:mods/mdf.jar'] });
  });

  it('Import Datapack in the vanilla state stages without a current profile', async () => {
    const h = harness({ selectNativeSourceDatapack: async () => '/d/pack.zip' });
    await h.actions.importDatapack();
    expect(h.client.stageNativeSourceArchiveCollection).toHaveBeenCalledWith(null, [], '/d/pack.zip');
  });

  it('a failing load after staging degrades, keeps the profile and leaves the staged path in the field', async () => {
    const h = harness({ selectNativeSourceJar: async () => '/downloads/x.jar' }, 'imported');
    await h.actions.importJar();
    expect(h.events).toEqual([`degraded cannot read ${COLLECTION}`]);
    expect(h.profile().status).toBe('vanilla');
    expect(h.pathField()).toBe(COLLECTION);
    expect(h.busyLog).toEqual([true, false]);
  });

  it('Reset Sources clears the collection and returns to vanilla; a failed clear keeps the profile', async () => {
    const h = harness();
    h.setPathField('/packs/p');
    await h.actions.load();
    await h.actions.resetSources();
    expect(h.client.clearNativeSourceArchiveCollection).toHaveBeenCalledOnce();
    expect(h.profile().status).toBe('vanilla');

    const failing = harness({ clearNativeSourceArchiveCollection: async () => Promise.reject(new Error('clear source collection: busy')) });
    failing.setPathField('/packs/p');
    await failing.actions.load();
    await failing.actions.resetSources();
    expect(failing.events.at(-1)).toBe('degraded clear source collection: busy');
    expect(failing.profile().snapshot.sourcePath).toBe('/packs/p');
  });

  it('Reload keeps the selection of a loaded profile; without one it loads the path field', async () => {
    const h = harness();
    h.setPathField('/packs/p');
    await h.actions.reload();
    expect(h.events).toEqual(['install restored /packs/p']);
    h.actions.toggleSource('mod_jar:mods/a.jar', false);
    await h.actions.reload();
    expect(h.profile()).toMatchObject({ message: 'Reloaded p', snapshot: { selectedPreviewSourceKeys: ['mod_jar:mods/b.jar'] } });
  });

  it('ignores a second action while one is running', async () => {
    let release: (path: string | null) => void = () => {};
    const h = harness({ selectNativeModpackProfile: () => new Promise((r) => (release = r)) });
    const first = h.actions.importModpack();
    await h.actions.load();
    release(null);
    await first;
    expect(h.busyLog).toEqual([true, false]);
    expect(h.events).toEqual([]);
  });
});

describe('the MDF search', () => {
  it('a cancelled picker keeps the dialog open and MDF Mode off', async () => {
    const h = harness();
    expect(await h.actions.searchMdfJar()).toBe(false);
    expect(h.events).toEqual([]);
    expect(h.busyLog).toEqual([true, false]);
  });

  it('stages the JAR, loads the collection, then switches MDF Mode on', async () => {
    const h = harness({ selectNativeSourceJar: async () => '/d/mdf.jar' });
    expect(await h.actions.searchMdfJar()).toBe(true);
    expect(h.events).toEqual([`install restored ${COLLECTION}`, 'mdf true', `tuning ${MDF_ENABLED_MESSAGE}`]);
    expect(h.profile().snapshot.mdfMode).toBe(true);
  });

  it('a failure degrades the app and keeps the dialog open', async () => {
    const h = harness({ selectNativeSourceJar: async () => '/d/mdf.jar', stageNativeSourceArchiveCollection: async () => Promise.reject(new Error('copy source archive /d/mdf.jar: denied')) });
    expect(await h.actions.searchMdfJar()).toBe(false);
    expect(h.events).toEqual(['degraded copy source archive /d/mdf.jar: denied']);
  });
});
