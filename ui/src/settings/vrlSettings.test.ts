import { describe, expect, it } from 'vitest';
import {
  LEGACY_VRL_SETTINGS_KEYS,
  clearLegacyVrlSettings,
  defaultVrlSettings,
  migrateLegacyVrlSettings,
  normalizeVrlSettings,
  type LegacySettingsStorage,
} from './vrlSettings';

function withPayload(settings: unknown) {
  return { schema: 'veyra-vrl-settings', version: 1, settings };
}

function memoryStorage(entries: Record<string, string> = {}): LegacySettingsStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    removeItem: (key) => void data.delete(key),
  };
}

describe('normalizeVrlSettings', () => {
  it.each([
    ['not an object', 'text'],
    ['an array', []],
    ['null', null],
    ['the wrong schema', { schema: 'other', version: 1, settings: {} }],
    ['version 2', { schema: 'veyra-vrl-settings', version: 2, settings: { dock: { height: 500 } } }],
    ['version as text', { schema: 'veyra-vrl-settings', version: '1', settings: { dock: { height: 500 } } }],
  ])('gives the whole default document for %s', (_name, value) => {
    expect(normalizeVrlSettings(value)).toEqual(defaultVrlSettings());
  });

  it('fills every member of an empty payload with its default', () => {
    expect(normalizeVrlSettings(withPayload({}))).toEqual(defaultVrlSettings());
    expect(normalizeVrlSettings(withPayload('not an object'))).toEqual(defaultVrlSettings());
  });

  it('composes the payload keys in their documented order', () => {
    expect(Object.keys(defaultVrlSettings().settings)).toEqual([
      'activeWorkspace',
      'activeSearchTab',
      'dock',
      'presentation',
      'map',
      'render',
      'autoApply',
      'sources',
      'search',
      'overlays',
    ]);
  });

  type Pick = (doc: ReturnType<typeof normalizeVrlSettings>) => unknown;
  const cases: Array<[string, unknown, Pick, unknown]> = [
    ['dock height above the range', { dock: { height: 1000.4 } }, (d) => d.settings.dock.height, 900],
    ['dock height below the range', { dock: { height: 159.6 } }, (d) => d.settings.dock.height, 160],
    ['dock height rounded', { dock: { height: 400.5 } }, (d) => d.settings.dock.height, 401],
    ['dock height as text', { dock: { height: '400' } }, (d) => d.settings.dock.height, 320],
    ['dock height infinite', { dock: { height: Infinity } }, (d) => d.settings.dock.height, 320],
    ['y level clamped', { map: { yLevel: -5000 } }, (d) => d.settings.map.yLevel, -4096],
    ['seed at the limit', { map: { seed: 'x'.repeat(256) } }, (d) => d.settings.map.seed, 'x'.repeat(256)],
    ['seed over the limit', { map: { seed: 'x'.repeat(257) } }, (d) => d.settings.map.seed, '0'],
    ['empty seed kept', { map: { seed: '' } }, (d) => d.settings.map.seed, ''],
    ['unknown version', { map: { minecraftVersion: '1.21.1' } }, (d) => d.settings.map.minecraftVersion, '1_21_1'],
    ['known version', { map: { minecraftVersion: '1_20_6' } }, (d) => d.settings.map.minecraftVersion, '1_20_6'],
    ['view mode "cave" is not a mode', { map: { viewMode: 'cave' } }, (d) => d.settings.map.viewMode, 'surface'],
    ['unknown workspace', { activeWorkspace: 'maps' }, (d) => d.settings.activeWorkspace, 'sources'],
    ['search tab other text', { activeSearchTab: 'Structures' }, (d) => d.settings.activeSearchTab, 'biomes'],
    ['search tab structures', { activeSearchTab: 'structures' }, (d) => d.settings.activeSearchTab, 'structures'],
    ['boolean as text', { autoApply: 'false' }, (d) => d.settings.autoApply, true],
    ['boolean kept', { autoApply: false }, (d) => d.settings.autoApply, false],
    ['palette mode', { presentation: { biomePaletteMode: 'grass' } }, (d) => d.settings.presentation.biomePaletteMode, 'grass'],
    ['unknown style', { presentation: { surfaceStyleId: 'xaero' } }, (d) => d.settings.presentation.surfaceStyleId, 'natural-atlas'],
    ['source keys deduplicated and sorted', { sources: { selectedSourceKeys: ['b', 'a', 'b', 7] } }, (d) => d.settings.sources.selectedSourceKeys, ['a', 'b']],
    ['source keys in code-unit order', { sources: { selectedSourceKeys: ['b', 'B', 'a', 'Z'] } }, (d) => d.settings.sources.selectedSourceKeys, ['B', 'Z', 'a', 'b']],
    ['over-long key dropped', { sources: { selectedSourceKeys: ['k', 'x'.repeat(513)] } }, (d) => d.settings.sources.selectedSourceKeys, ['k']],
    ['keys not a list', { sources: { selectedSourceKeys: 'a' } }, (d) => d.settings.sources.selectedSourceKeys, []],
    ['sort mode always natural', { sources: { sortMode: 'size' } }, (d) => d.settings.sources.sortMode, 'natural'],
    ['entry multiplier zero', { render: { cache: { entryMultiplier: 0 } } }, (d) => d.settings.render.cache.entryMultiplier, 2.5],
    ['entry multiplier above', { render: { cache: { entryMultiplier: 9 } } }, (d) => d.settings.render.cache.entryMultiplier, 5],
    ['entry multiplier text', { render: { cache: { entryMultiplier: '3' } } }, (d) => d.settings.render.cache.entryMultiplier, 3],
    ['entry multiplier not numeric', { render: { cache: { entryMultiplier: 'many' } } }, (d) => d.settings.render.cache.entryMultiplier, 2.5],
    ['entry multiplier below', { render: { cache: { entryMultiplier: 0.2 } } }, (d) => d.settings.render.cache.entryMultiplier, 1],
    ['cache min entries', { render: { cache: { minEntries: 10 } } }, (d) => d.settings.render.cache.minEntries, 64],
    ['cache max entries', { render: { cache: { maxEntries: 99999 } } }, (d) => d.settings.render.cache.maxEntries, 4096],
    ['height limit text', { render: { previewHeightLimit: '2032' } }, (d) => d.settings.render.previewHeightLimit, 2032],
    ['height limit unknown', { render: { previewHeightLimit: 384 } }, (d) => d.settings.render.previewHeightLimit, 320],
    ['manual quality', { render: { manualQuality: 'very-high' } }, (d) => d.settings.render.manualQuality, 'very-high'],
    ['manual quality export is no live level', { render: { manualQuality: 'export' } }, (d) => d.settings.render.manualQuality, 'auto'],
    ['search namespace over the limit', { search: { biome: { namespace: 'n'.repeat(257) } } }, (d) => d.settings.search.biome.namespace, 'all'],
    ['search query at its own limit', { search: { structure: { query: 'q'.repeat(512) } } }, (d) => d.settings.search.structure.query.length, 512],
    ['search ids', { search: { structure: { selectedIds: ['b', 'a', 'a'] } } }, (d) => d.settings.search.structure.selectedIds, ['a', 'b']],
    ['footprints default on', { overlays: {} }, (d) => d.settings.overlays.structureFootprints, true],
  ];

  it.each(cases)('%s', (_name, payload, pick, expected) => {
    expect(pick(normalizeVrlSettings(withPayload(payload)))).toEqual(expected);
  });

  it('normalises only the override members that are present and drops empty overrides', () => {
    const doc = normalizeVrlSettings(
      withPayload({
        render: {
          qualityOverrides: {
            max: { tileSampleSize: 300.2, targetCellPixels: 0.1 },
            low: { maxDevicePixelRatio: 1.6, maxConcurrentJobs: 'x' },
            high: {},
            medium: { unknown: 3 },
            export: 'fast',
            ultra: { tileSampleSize: 64 },
          },
        },
      }),
    );
    expect(doc.settings.render.qualityOverrides).toEqual({
      low: { maxDevicePixelRatio: 1.6, maxConcurrentJobs: 4 },
      max: { targetCellPixels: 0.25, tileSampleSize: 256 },
    });
    expect(Object.keys(doc.settings.render.qualityOverrides)).toEqual(['low', 'max']);
  });

  it.each([
    [{ displayName: '', path: '/srv/pack' }, undefined],
    [{ displayName: 'Pack', kind: 'file', path: '/srv/pack.zip' }, { displayName: 'Pack', kind: 'file', path: '/srv/pack.zip' }],
    [{ displayName: 'Pack', kind: 'FILE', path: '' }, { displayName: 'Pack', kind: 'directory' }],
    [{ displayName: 'Pack', path: 'p'.repeat(2049) }, { displayName: 'Pack', kind: 'directory' }],
    ['Pack', undefined],
  ])('keeps a last safe location only with a display name: %j', (stored, expected) => {
    const doc = normalizeVrlSettings(withPayload({ sources: { lastSafeLocation: stored } }));
    expect(doc.settings.sources.lastSafeLocation).toEqual(expected);
  });

  it('gives a document that normalises to itself', () => {
    const once = normalizeVrlSettings(
      withPayload({ dock: { height: 512.7 }, sources: { selectedSourceKeys: ['z', 'a'] }, render: { cache: { entryMultiplier: '4' } } }),
    );
    expect(normalizeVrlSettings(JSON.parse(JSON.stringify(once)))).toEqual(once);
  });
});

describe('migrateLegacyVrlSettings', () => {
  const [activeTab, dockHeight, autoApply, render, session] = LEGACY_VRL_SETTINGS_KEYS;

  it('gives the defaults when no legacy key is present', () => {
    expect(migrateLegacyVrlSettings(memoryStorage())).toEqual(defaultVrlSettings());
  });

  it('carries every legacy key into the document', () => {
    const storage = memoryStorage({
      [activeTab]: 'diagnostics',
      [dockHeight]: '455',
      [autoApply]: 'false',
      [render]: JSON.stringify({ manualQuality: 'high', previewHeightLimit: 512, cache: { maxEntries: 1024 } }),
      [session]: JSON.stringify({
        schema: 'veyra-relief-lab-next.source-profile-session.v1',
        sourcePath: 'C:\\Games\\Instances\\Lithos Pack\\',
        seed: '-12345',
        dimension: 'minecraft:the_nether',
        mapViewMode: 'cave-layered',
        yLevel: 40,
        selectedPreviewSourceKeys: ['mod_jar:mods/b.jar', 'mod_jar:mods/a.jar'],
      }),
    });
    const s = migrateLegacyVrlSettings(storage).settings;
    expect(s.activeWorkspace).toBe('diagnostics');
    expect(s.dock).toEqual({ height: 455, collapsed: false });
    expect(s.autoApply).toBe(false);
    expect(s.render.manualQuality).toBe('high');
    expect(s.render.previewHeightLimit).toBe(512);
    expect(s.render.cache).toEqual({ entryMultiplier: 2.5, minEntries: 128, maxEntries: 1024 });
    expect(s.map).toEqual({
      minecraftVersion: '1_21_1',
      seed: '-12345',
      dimension: 'minecraft:the_nether',
      viewMode: 'cave-layered',
      yLevel: 40,
    });
    expect(s.sources.selectedSourceKeys).toEqual(['mod_jar:mods/a.jar', 'mod_jar:mods/b.jar']);
    expect(s.sources.lastSafeLocation).toEqual({
      displayName: 'Lithos Pack',
      kind: 'directory',
      path: 'C:\\Games\\Instances\\Lithos Pack\\',
    });
  });

  it.each([
    ['unreadable JSON everywhere', { [render]: '{oops', [session]: '[1,2]', [dockHeight]: 'tall' }, 320],
    ['an empty dock height', { [dockHeight]: '' }, 320],
    ['a dock height out of range', { [dockHeight]: '2000' }, 900],
  ])('falls back member by member on %s', (_name, entries, height) => {
    const s = migrateLegacyVrlSettings(memoryStorage(entries)).settings;
    expect(s.dock.height).toBe(height);
    expect(s.render).toEqual(defaultVrlSettings().settings.render);
    expect(s.sources.lastSafeLocation).toBeUndefined();
  });

  it('uses the stored profile name and keeps auto-apply on unless the text is "false"', () => {
    const s = migrateLegacyVrlSettings(
      memoryStorage({
        [autoApply]: '0',
        [session]: JSON.stringify({ profileName: 'My Pack', sourcePath: '/home/u/pack' }),
      }),
    ).settings;
    expect(s.autoApply).toBe(true);
    expect(s.sources.lastSafeLocation).toEqual({ displayName: 'My Pack', kind: 'directory', path: '/home/u/pack' });
  });

  it('survives a storage that refuses access', () => {
    const storage: LegacySettingsStorage = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      removeItem: () => {
        throw new Error('SecurityError');
      },
    };
    expect(migrateLegacyVrlSettings(storage)).toEqual(defaultVrlSettings());
    expect(() => clearLegacyVrlSettings(storage)).not.toThrow();
  });

  it('clears exactly the five legacy keys', () => {
    const storage = memoryStorage(Object.fromEntries([...LEGACY_VRL_SETTINGS_KEYS, 'unrelated'].map((k) => [k, 'v'])));
    clearLegacyVrlSettings(storage);
    expect([...storage.data.keys()]).toEqual(['unrelated']);
  });
});
