import { describe, expect, it, vi } from 'vitest';
import { createSourceProfileService } from '../../sources/sourceProfileService';
import type { NativeSourceProfileSummary } from '../../bridge/nativeSourceProfileSummary';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import {
  createDefaultSourceProfileState,
  createMemorySourceProfileStorage,
  startupFallbackProfilePath,
} from '../../sources/sourceProfileState';
import { emptyInventoryCounts } from '../../bridge/nativeSourceProfileSummary';
import { defaultVrlSettings, type VrlSettingsV1 } from '../../settings/vrlSettings';
import { restoreConfiguredProfile } from './restoreConfiguredProfile';

function summary(keys: string[], path = '/packs/lithos'): NativeSourceProfileSummary {
  return {
    profileName: 'Lithos',
    sourcePath: path,
    sourceKind: 'directory',
    warnings: [],
    inventory: { ...emptyInventoryCounts(), mods: 3, previewSources: keys.length },
    previewSources: keys.map((key) => ({ key })),
  };
}

function run(
  document: VrlSettingsV1,
  loadNativeSummary: (path: string) => Promise<NativeSourceProfileSummary>,
  developerBuild = true,
) {
  const service = createSourceProfileService({
    storage: createMemorySourceProfileStorage(),
    loadNativeSummary,
    defaultProfilePath: startupFallbackProfilePath(developerBuild), now: () => 7 });
  const applied: SourceProfileState[] = [];
  const pathField: string[] = [];
  const messages: string[] = [];
  const done = restoreConfiguredProfile(document, {
    service,
    currentProfile: () => createDefaultSourceProfileState(0),
    setProfilePathField: (p) => pathField.push(p),
    applySourceProfileState: (s) => applied.push(s),
    setSettingsMessage: (m) => messages.push(m),
  });
  return { done, applied, pathField, messages, service };
}

function configured(path?: string, keys: string[] = []): VrlSettingsV1 {
  const doc = defaultVrlSettings();
  if (path) doc.settings.sources.lastSafeLocation = { displayName: 'Lithos', kind: 'directory', path };
  doc.settings.sources.selectedSourceKeys = keys;
  doc.settings.map = { ...doc.settings.map, seed: '99', viewMode: 'cave-layered', yLevel: 5000 };
  return doc;
}

describe('start-up profile restore', () => {
  it('keeps the vanilla profile with the saved map target when nothing can be loaded', async () => {
    const load = vi.fn(async () => Promise.reject(new Error('no such folder')));
    const r = run(configured(), load);
    await r.done;
    expect(load).toHaveBeenCalledWith('development/references/current_instance');
    expect(r.messages).toEqual([]);
    expect(r.applied).toHaveLength(1);
    expect(r.applied[0]!.status).toBe('vanilla');
    expect(r.applied[0]!.snapshot).toMatchObject({ seed: '99', mapViewMode: 'cave-layered', yLevel: 2031 });
  });

  it('never looks into the development folder in a release build', async () => {
    const load = vi.fn(async () => summary(['k1']));
    const r = run(configured(), load, false);
    await r.done;
    expect(load).not.toHaveBeenCalled();
    expect(r.applied[0]!.status).toBe('vanilla');
    expect(r.applied[0]!.snapshot).toMatchObject({ seed: '99', mapViewMode: 'cave-layered' });
  });

  it('keeps the saved selection keys the restored profile still offers', async () => {
    const r = run(configured('/packs/lithos', ['mod_jar:mods/b.jar', 'gone']), async () => summary(['mod_jar:mods/a.jar', 'mod_jar:mods/b.jar']));
    await r.done;
    expect(r.applied[0]!.snapshot.selectedPreviewSourceKeys).toEqual(['mod_jar:mods/b.jar']);
    expect(r.applied[0]!.snapshot.sourcePath).toBe('/packs/lithos');
  });

  it('keeps the profile own selection when none of the saved keys exist', async () => {
    const r = run(configured('/packs/lithos', ['gone']), async () => summary(['k1', 'k2']));
    await r.done;
    expect(r.applied[0]!.snapshot.selectedPreviewSourceKeys).toEqual(['k1', 'k2']);
  });

  it('installs nothing when the user loaded another profile while the saved one was loading', async () => {
    let releaseSaved: () => void = () => {};
    const load = vi.fn((path: string) =>
      path === '/packs/lithos'
        ? new Promise<NativeSourceProfileSummary>((resolve) => (releaseSaved = () => resolve(summary(['k1'], path))))
        : Promise.resolve(summary(['n1'], path)),
    );
    const r = run(configured('/packs/lithos'), load);
    const user = await r.service.loadProfile('/packs/new');
    releaseSaved();
    await r.done;
    expect(user.snapshot.sourcePath).toBe('/packs/new');
    expect(r.applied).toEqual([]);
    expect(r.messages).toEqual([]);
  });

  it('reports a saved path that fails to load and puts it back into the path field', async () => {
    const r = run(configured('/packs/removed'), async () => Promise.reject(new Error('source profile path does not exist')));
    await r.done;
    expect(r.messages).toEqual(['Saved source location unavailable: source profile path does not exist']);
    expect(r.applied[0]!.status).toBe('vanilla');
    expect(r.pathField).toEqual(['/packs/removed', '/packs/removed']);
  });
});
