import { describe, expect, it } from 'vitest';
import { createSourceProfileService } from '../../sources/sourceProfileService';
import { createMemorySourceProfileStorage } from '../../sources/sourceProfileState';
import { emptyInventoryCounts } from '../../bridge/nativeSourceProfileSummary';
import { sourcesStatusLine } from '../../sources/sourcesWorkspaceModel';
import { NativeCommandError } from '../../bridge/nativeBridge';
import { defaultVrlSettings } from '../../settings/vrlSettings';
import { liveStateFromSettings } from './vrlSettingsCompose';
import { createShellStore } from './shellStore';
import { sourceProfileFingerprint } from '../../sources/sourceProfileState';
import type { RegionMetricsRequest } from '../../bridge/nativeRenderClient';
import { report } from '../../testing/regionMetricsReport';
import { expectedStackLevel } from '../../render/stackLevel';

const sourceClient = {
  selectNativeModpackProfile: async () => null,
  selectNativeSourceJar: async () => null,
  selectNativeSourceDatapack: async () => null,
  stageNativeSourceArchiveCollection: async () => '/collection',
  clearNativeSourceArchiveCollection: async () => undefined,
};

function store() {
  const service = createSourceProfileService({
    storage: createMemorySourceProfileStorage(),
    loadNativeSummary: async () => Promise.reject(new Error('no profiles here')),
    now: () => 1000,
  });
  return createShellStore({ service, sourceClient, now: () => 1_765_000_000_000 });
}

/** A store whose region scans answer at once and whose timers the test fires. */
function scanningStore() {
  const requests: RegionMetricsRequest[] = [];
  const timers: Array<{ run: () => void; ms: number }> = [];
  const s = createShellStore({
    service: createSourceProfileService({
      storage: createMemorySourceProfileStorage(),
      loadNativeSummary: async () => Promise.reject(new Error('none')),
      now: () => 1000,
    }),
    sourceClient,
    now: () => 5,
    scanRegionMetrics: async (request) => {
      requests.push(request);
      return report({ revision: request.revision });
    },
    setTimer: (run, ms) => timers.push({ run, ms }),
    clearTimer: () => {},
  });
  return { s, requests, timers };
}

const generationOf = (s: ReturnType<typeof store>) => Number(s.revision.value.split(':').pop());

describe('shell store', () => {
  it('opens a workspace and expands the dock; the reset brings a collapsed dock back at 380 px', () => {
    const s = store();
    s.toggleDockCollapsed();
    s.openWorkspace('diagnostics');
    expect(s.live).toMatchObject({ activeWorkspace: 'diagnostics', dockCollapsed: false });
    s.toggleDockCollapsed();
    s.resetWorkspaceMenu();
    expect(s.live).toMatchObject({ dockCollapsed: false, dockHeight: 380 });
    expect(s.ui.settingsMessage).toBe('Footer dock reset to workbench height.');
  });

  it.each([
    // The bounds the Y slider shows in every view: the dimension's own heights, cut at the height limit.
    ['surface', 'minecraft:overworld', 1500, 319, undefined],
    ['cave-full', 'minecraft:overworld', 1500, 319, undefined],
    ['cave-layered', 'minecraft:the_nether', 300, 127, undefined],
    ['surface', 'minecraft:overworld', 1500, 511, { seaLevel: 63, defaultFluid: 'minecraft:water', aquifersEnabled: true, minY: -64, maxY: 2032 }],
  ] as const)('clamps a %s Y in %s into the Y bounds of a lower height limit, re-applies it, raises the generation once', (viewMode, dimension, y, clamped, installed) => {
    const s = store();
    if (installed) s.onStackLevel({ dimension, level: installed });
    s.live.mapTarget.viewMode = viewMode;
    s.live.mapTarget.dimension = dimension;
    s.applyMapTarget();
    s.live.mapTarget.yLevel = y;
    s.live.render.previewHeightLimit = 2032;
    const before = generationOf(s);
    s.setPreviewHeightLimit(512);
    expect(s.live.mapTarget.yLevel).toBe(clamped);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(clamped);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('moves a cave Y the installed stack does not reach to its nearest height and renders there', () => {
    const s = store();
    s.live.mapTarget.viewMode = 'cave-layered';
    s.live.mapTarget.yLevel = -20;
    s.applyMapTarget();
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(-20);
    const before = generationOf(s);
    // A datapack's overworld that starts at 0.
    s.onStackLevel({ dimension: 'minecraft:overworld', level: { seaLevel: 63, defaultFluid: 'minecraft:water', aquifersEnabled: true, minY: 0, maxY: 256 } });
    expect(s.yBounds.value).toEqual({ min: 0, max: 255, source: 'preview-stack' });
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(0);
    expect(generationOf(s)).toBe(before + 1);
    // A level of another dimension's stack is not this map's: the overworld's own heights stand in.
    s.onStackLevel({ dimension: 'minecraft:the_end', level: { seaLevel: 0, defaultFluid: 'minecraft:air', aquifersEnabled: false, minY: 50, maxY: 60 } });
    expect(s.yBounds.value).toEqual({ min: -64, max: 319, source: 'dimension-fallback' });
    expect(generationOf(s)).toBe(before + 1);
  });

  it('keeps the Y range of the dimension the map shows until another is applied, and gives each its own back', () => {
    const s = store();
    const bounds = () => [s.yBounds.value.min, s.yBounds.value.max];
    expect(bounds()).toEqual([-64, 319]);
    // Only chosen in the Map panel: the overworld on the map keeps its heights and its Y.
    s.chooseDimension('minecraft:the_nether');
    expect(bounds()).toEqual([-64, 319]);
    s.applyMapTarget();
    expect(bounds()).toEqual([0, 127]);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(127);
    s.onStackLevel({ dimension: 'minecraft:the_nether', level: { seaLevel: 32, defaultFluid: 'minecraft:lava', aquifersEnabled: false, minY: 0, maxY: 128 } });

    // Back in the overworld the surface view shows everything again, up to its top.
    s.chooseDimension('minecraft:overworld');
    expect(bounds()).toEqual([0, 127]);
    s.applyMapTarget();
    expect(bounds()).toEqual([-64, 319]);
    expect(s.live.mapTarget.yLevel).toBe(319);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(319);

    // A cave Y is clamped into the heights of the dimension it goes to, and stays where it fits.
    s.live.mapTarget.viewMode = 'cave-layered';
    s.live.mapTarget.yLevel = -20;
    s.applyMapTarget();
    s.chooseDimension('minecraft:the_end');
    s.applyMapTarget();
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(0);
    s.live.mapTarget.yLevel = 40;
    s.chooseDimension('minecraft:overworld');
    s.applyMapTarget();
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(40);
    // A surface view applied again in the same dimension keeps its clip.
    s.live.mapTarget.viewMode = 'surface';
    s.live.mapTarget.yLevel = 200;
    s.applyMapTarget();
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(200);
  });

  it('leaves the map\'s Y and clip to the applied dimension while another is only chosen; its slider moves the map\'s own', () => {
    const s = store();
    s.applyMapTarget();
    const before = generationOf(s);
    s.setMapY(200);
    expect([s.mapY.value, s.yField.value]).toEqual([200, 200]);
    s.chooseDimension('minecraft:the_nether');
    // The field takes the Nether's heights; the overworld on the map keeps its clip.
    expect([s.mapY.value, s.yField.value]).toEqual([200, 127]);
    s.setMapY(250);
    s.commitMapY(250);
    expect([s.mapY.value, s.yField.value]).toEqual([250, 127]);
    expect(s.app.value.sourceProfile.snapshot).toMatchObject({ dimension: 'minecraft:overworld', yLevel: 319 });
    expect(generationOf(s)).toBe(before);
    // Chosen again, the map's dimension gives the field the map's Y back.
    s.chooseDimension('minecraft:overworld');
    expect([s.mapY.value, s.yField.value]).toEqual([250, 250]);
    s.chooseDimension('minecraft:the_nether');
    s.applyMapTarget();
    expect([s.mapY.value, s.yBounds.value.min, s.yBounds.value.max]).toEqual([127, 0, 127]);
  });

  it('applies the slider\'s Y to the cave view the map shows while another dimension is only chosen, which stays chosen', () => {
    const s = store();
    s.live.mapTarget.viewMode = 'cave-layered';
    s.live.mapTarget.yLevel = -20;
    s.applyMapTarget();
    s.chooseDimension('minecraft:the_nether');
    expect([s.mapY.value, s.yField.value]).toEqual([-20, 0]);
    const before = generationOf(s);
    s.setMapY(-90);
    s.commitMapY(-90);
    expect(s.app.value.sourceProfile.snapshot).toMatchObject({ dimension: 'minecraft:overworld', mapViewMode: 'cave-layered', yLevel: -64 });
    expect(generationOf(s)).toBe(before + 1);
    expect(s.live.mapTarget).toMatchObject({ dimension: 'minecraft:the_nether', yLevel: 0 });
    expect(s.mapY.value).toBe(-64);
  });

  it('keeps a dimension only chosen off the map when the height limit brings its Y down', () => {
    const s = store();
    s.live.render.previewHeightLimit = 2032;
    s.chooseDimension('minecraft:the_nether');
    s.applyMapTarget();
    s.chooseDimension('mod:sky');
    s.setYInput(1000);
    s.setPreviewHeightLimit(320);
    expect(s.yField.value).toBe(319);
    expect(s.app.value.sourceProfile.snapshot).toMatchObject({ dimension: 'minecraft:the_nether', yLevel: 127 });
    expect(s.mapY.value).toBe(127);
  });

  it.each([
    ['the Nether', 'minecraft:the_nether', 'cave-layered', -20],
    ['the End', 'minecraft:the_end', 'surface', 250],
  ] as const)('limits a Y typed while the overworld is chosen over %s by the overworld\'s heights', (_name, applied, viewMode, typed) => {
    const s = store();
    s.chooseDimension(applied);
    s.applyMapTarget();
    s.chooseDimension('minecraft:overworld');
    s.live.mapTarget.viewMode = viewMode;
    expect([s.yInputBounds.value.min, s.yInputBounds.value.max]).toEqual([-64, 319]);
    s.setYInput(typed);
    s.commitYInput(typed);
    expect(s.yField.value).toBe(typed);
    s.applyMapTarget();
    expect(s.app.value.sourceProfile.snapshot).toMatchObject({ dimension: 'minecraft:overworld', yLevel: typed });
  });

  it('shows a stored Y above the top as the top in the field', () => {
    const s = store();
    s.live.mapTarget.yLevel = 320;
    expect(s.yField.value).toBe(319);
  });

  it('takes a negative Y typed key by key', () => {
    const s = store();
    s.live.mapTarget.viewMode = 'cave-layered';
    for (const typed of ['-', '-2', '-20']) s.setYInput(typed === '-' ? Number.NaN : Number(typed));
    expect(s.live.mapTarget.yLevel).toBe(-20);
    s.commitYInput(-20);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(-20);
  });

  it('leaves a Y inside the new bounds alone and only raises the generation', () => {
    const s = store();
    s.live.mapTarget.viewMode = 'cave-full';
    s.live.mapTarget.yLevel = 12;
    const profile = s.app.value.sourceProfile;
    const before = generationOf(s);
    s.setPreviewHeightLimit(512);
    expect(s.live.mapTarget.yLevel).toBe(12);
    expect(s.app.value.sourceProfile).toBe(profile);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('switches the Minecraft version into the session and keeps only a dimension the version lists', () => {
    const s = store();
    s.live.mapTarget.dimension = 'lithosphere:deep';
    const before = generationOf(s);
    s.setMinecraftVersion('1_20_6');
    expect(s.app.value.session.minecraftVersion).toBe('1_20_6');
    expect(s.live.mapTarget.dimension).toBe('minecraft:overworld');
    expect(s.app.value.session.sourceStackFingerprint.startsWith('profile:1.20.6:minecraft:overworld:')).toBe(true);
    expect(generationOf(s)).toBe(before + 2);
  });

  it('turns the structure filter on only when both stored flags say so, and writes it back into both', () => {
    const doc = defaultVrlSettings();
    doc.settings.search.structure.enabled = true;
    doc.settings.overlays.structurePins = false;
    const s = store();
    s.applySettingsToLive(liveStateFromSettings(doc));
    expect(s.live.structureFilter).toBe(false);
    s.live.structureFilter = true;
    const composed = s.composedSettings.value.settings;
    expect(composed.search.structure.enabled).toBe(true);
    expect(composed.overlays.structurePins).toBe(true);
  });

  it('shows why the vanilla stack stands in for the profile as the error line and a warning, until an upload succeeds', () => {
    const s = store();
    const fallback = { ...s.ui.mapDiagnostics, stackUploadStatus: 'uploaded' as const, sourceKind: 'vanilla-fallback' as const, stackFallbackReason: 'Unknown density function kind' };
    s.onRenderDiagnostics(fallback);
    expect(s.errorLine.value).toBe('Profile stack unavailable, showing vanilla: Unknown density function kind');
    expect(s.warnings.value).toBe(1);
    // A run still uploading keeps the last word; a profile upload clears it.
    s.onRenderDiagnostics({ ...fallback, stackUploadStatus: 'pending', stackFallbackReason: '' });
    expect(s.warnings.value).toBe(1);
    s.onRenderDiagnostics({ ...fallback, sourceKind: 'profile', stackFallbackReason: '' });
    expect(s.errorLine.value).toBeUndefined();
    expect(s.warnings.value).toBe(0);
  });

  it('counts the warnings of the installed profile stack, each text once', () => {
    const s = store();
    const mdf = '1 density function uses More Density Functions kinds (moredfs:) that read as zero while MDF Mode is off: a:b.';
    const uploaded = { ...s.ui.mapDiagnostics, stackUploadStatus: 'uploaded' as const, sourceKind: 'profile' as const };
    s.onRenderDiagnostics({ ...uploaded, stackWarnings: [mdf, mdf] });
    expect(s.warnings.value).toBe(1);
    expect(s.ui.stackWarnings).toEqual([mdf, mdf]);
    s.onRenderDiagnostics({ ...uploaded, stackUploadStatus: 'pending', stackWarnings: [] });
    expect(s.warnings.value).toBe(1);
    s.onRenderDiagnostics({ ...uploaded, stackWarnings: [] });
    expect(s.warnings.value).toBe(0);
  });

  it.each([
    ['the picker could not start', async () => Promise.reject(new NativeCommandError('Could not open native folder picker: No such file or directory')), 'Error: Could not open native folder picker: No such file or directory'],
    ['the picked folder could not be loaded', async () => '/packs/gone', 'Error: cannot read /packs/gone'],
  ])('takes the failure down with the next successful Load when %s, but no error that came after it', async (_what, pick, shown) => {
    const s = createShellStore({
      service: createSourceProfileService({
        storage: createMemorySourceProfileStorage(),
        loadNativeSummary: async (path) => {
          if (path.includes('gone')) throw new Error(`cannot read ${path}`);
          return { profileName: path.split('/').pop()!, sourcePath: path, warnings: [], inventory: emptyInventoryCounts(), previewSources: [] };
        },
        now: () => 1000,
      }),
      sourceClient: { ...sourceClient, selectNativeModpackProfile: pick },
      now: () => 1_765_000_000_000,
    });
    const loadFine = async () => {
      s.ui.profilePathField = '/packs/fine';
      await s.sourceActions.load();
    };
    await s.sourceActions.importModpack();
    expect(s.errorLine.value).toBe(shown);
    await loadFine();
    expect(s.errorLine.value).toBeUndefined();
    expect(s.warnings.value).toBe(0);
    expect(sourcesStatusLine(s.ui.sourcesBusy, s.app.value.sourceProfile)).toBe('Loaded fine');

    await s.sourceActions.importModpack();
    s.onMapError(new Error('tile sampling failed'));
    await loadFine();
    expect(s.errorLine.value).toBe('Error: tile sampling failed');
  });

  it('keeps the loaded profile through a failed Load, and its status line says the failure until a later success', async () => {
    const s = createShellStore({
      service: createSourceProfileService({
        storage: createMemorySourceProfileStorage(),
        loadNativeSummary: async (path) => {
          if (path.includes('passwd')) throw new NativeCommandError(`${path} is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip)`);
          return { profileName: 'fine', sourcePath: path, warnings: [], inventory: emptyInventoryCounts(), previewSources: [] };
        },
        now: () => 1000,
      }),
      sourceClient,
      now: () => 1_765_000_000_000,
    });
    const load = async (path: string) => {
      s.ui.profilePathField = path;
      await s.sourceActions.load();
    };
    const statusLine = () => sourcesStatusLine(s.ui.sourcesBusy, s.app.value.sourceProfile);
    await load('/packs/fine');
    const loaded = s.app.value.sourceProfile;
    const generation = generationOf(s);

    await load('/etc/passwd');
    expect(statusLine()).toBe('Error: /etc/passwd is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip)');
    expect(s.app.value.sourceProfile).toMatchObject({ status: 'restored', snapshot: loaded.snapshot, nativeSummary: loaded.nativeSummary });
    expect(generationOf(s)).toBe(generation);
    expect(s.ui.profilePathField).toBe('/etc/passwd');

    await load('/packs/fine');
    expect(statusLine()).toBe('Loaded fine');
    expect(s.errorLine.value).toBeUndefined();
  });

  it('switches MDF Mode in the current snapshot without a store write and raises the generation', () => {
    const s = store();
    const before = generationOf(s);
    s.setMdfMode(true);
    expect(s.app.value.sourceProfile.snapshot.mdfMode).toBe(true);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('applies a typed seed only with the target; a Y change in surface mode keeps the revision, in a cave mode applies it', () => {
    const s = store();
    s.applyMapTarget();
    const before = generationOf(s);
    s.live.mapTarget.seed = '42';
    s.setYInput(10);
    s.commitYInput(10);
    expect(generationOf(s)).toBe(before);
    expect(s.app.value.session.seed).toBe('0');
    s.setViewMode('cave-full');
    expect(s.app.value.session.seed).toBe('42');
    expect(generationOf(s)).toBe(before + 1);
    s.commitYInput(-20);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(-20);
    expect(generationOf(s)).toBe(before + 2);
    s.randomizeSeed('-9007199254740993');
    expect(s.app.value.session.seed).toBe('-9007199254740993');
  });

  it('ignores render progress of an older revision', () => {
    const s = store();
    const old = s.revision.value;
    s.softRefresh();
    s.onRenderProgress({ ...s.ui.mapProgress, revision: old, phase: 'complete' });
    expect(s.ui.mapProgress.phase).toBe('idle');
  });

  it('hard refresh puts the fingerprint back to the profile\'s own, so untuned tiles are never filed under a tuned key', () => {
    const s = store();
    s.applyMapTarget();
    const own = s.app.value.session.sourceStackFingerprint;
    // What an applied tuning stack leaves behind.
    s.app.value = { ...s.app.value, session: { ...s.app.value.session, sourceStackFingerprint: 'tuned:abc' } };
    const before = generationOf(s);
    s.hardRefresh();
    expect(s.app.value.session.sourceStackFingerprint).toBe(own);
    expect(sourceProfileFingerprint(s.app.value.sourceProfile.snapshot, s.app.value.session.minecraftVersion)).toBe(own);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('scans the visible region once, 750 ms after a complete render, and a pan returns to waiting', async () => {
    const { s, requests, timers } = scanningStore();
    const view = { centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1, minQuartX: -8, minQuartZ: -4, maxQuartX: 8, maxQuartZ: 4, widthQuart: 16, heightQuart: 8, widthBlocks: 64, heightBlocks: 32 };
    s.onViewportChange(view);
    s.onVisibleRenderComplete();
    expect(timers.map((t) => t.ms)).toEqual([750]);
    timers.shift()!.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(requests).toEqual([expect.objectContaining({ revision: s.revision.value, minBlockX: -32, maxBlockX: 32, minBlockZ: -16, maxBlockZ: 16, levelMaxY: 320 })]);
    expect(s.ui.regionMetrics.status).toBe('ready');
    s.onTerrainSummary({ isFlat: false, surfaceRange: 12, terrainRange: 0 });
    expect(s.ui.terrainStatus).toEqual({ surfaceVar: '12.0 Y', terrain: 'Varied' });
    s.onViewportChange({ ...view, minQuartX: 0, maxQuartX: 16 });
    expect(s.ui.regionMetrics.status).toBe('idle');
    s.softRefresh();
    expect(s.ui.terrainStatus.terrain).toBe('Waiting');
  });

  it.each([
    ['once the map has reported the installed level', true],
    ['before the map has reported the installed level', false],
  ])('measures the dimension the map shows, %s, whatever the Map panel has chosen', async (_name, reported) => {
    const { s, requests, timers } = scanningStore();
    const scanAfterCompleteRender = async () => {
      s.onVisibleRenderComplete();
      timers.shift()!.run();
      await new Promise((r) => setTimeout(r, 0));
      return requests.at(-1);
    };
    const reportLevel = (dimension: string) => {
      if (reported) s.onStackLevel({ dimension, level: expectedStackLevel(dimension) });
    };
    reportLevel('minecraft:overworld');

    // The End only chosen: the overworld's revision is still the one on the map.
    s.live.mapTarget.dimension = 'minecraft:the_end';
    expect(await scanAfterCompleteRender()).toMatchObject({ revision: s.revision.value, seaLevel: 63, levelMinY: -64, levelMaxY: 320 });

    // The End applied, and the Nether chosen before the next complete render.
    s.applyMapTarget();
    reportLevel('minecraft:the_end');
    s.live.mapTarget.dimension = 'minecraft:the_nether';
    expect(await scanAfterCompleteRender()).toMatchObject({ revision: s.revision.value, seaLevel: 0, levelMinY: 0, levelMaxY: 128 });
  });

  it('paints with the Lab\'s style until another Map Style is picked', () => {
    const s = store();
    const base = s.surfaceStyle.value;
    s.setLabStyle({ ...base, diffuseStrength: 0.71 });
    expect(s.surfaceStyle.value.diffuseStrength).toBe(0.71);
    s.setShadowLength(40);
    expect(s.surfaceStyle.value).toMatchObject({ diffuseStrength: 0.71, castShadowLength: s.ui.shadow.castShadowLength });
    s.setSurfaceStyle('veyra-relief');
    expect(s.ui.labStyle).toBeNull();
    expect(s.surfaceStyle.value.diffuseStrength).not.toBe(0.71);
  });
});
