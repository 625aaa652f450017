import { describe, expect, it, vi } from 'vitest';
import { createNativeRenderClient, type NativeInvoke } from '../bridge/nativeRenderClient';
import { OVERWORLD_LEVEL } from '../render/stackLevel';
import { canonicalJsonText, hashedCodeUnitCount, stableHash } from './stableHash';
import { createTuningCatalogFromPreviewStack, type TuningStack } from './tuningCatalog';
import { tuningTestStack } from '../testing/testStacks';
import type { CompleteResetState } from './tuningEdits';
import {
  createTuningWorkbench,
  createTuningWorkbenchState,
  EXPERT_ON_MESSAGE,
  TUNING_NO_PROFILE_MESSAGE,
  visibleTuningSettings,
  type TuningWorkbenchPorts,
} from './tuningWorkbench';

const TRENCH = 'density_function:oceania:ocean_trench';

function setup(options: { autoApply?: boolean; sourcePath?: string; stack?: () => TuningStack } = {}) {
  const shown: TuningStack[] = [];
  const downloads: Array<[string, unknown]> = [];
  const resets: CompleteResetState[] = [];
  let catalogBuilds = 0;
  let loads = 0;
  let autoApply = options.autoApply ?? true;
  const ports: TuningWorkbenchPorts = {
    profileSourcePath: () => ('sourcePath' in options ? options.sourcePath : '/instance'),
    loadProfileStack: async () => {
      loads += 1;
      return (options.stack ?? tuningTestStack)();
    },
    autoApply: () => autoApply,
    showOnMap: (applied) => shown.push(applied),
    downloadJson: (name, value) => downloads.push([name, value]),
    applyCompleteResetState: (reset) => resets.push(reset),
    buildCatalog: (stack) => {
      catalogBuilds += 1;
      return createTuningCatalogFromPreviewStack(stack);
    },
    now: () => '2026-01-01T00:00:00.000Z',
  };
  const bench = createTuningWorkbench(ports, createTuningWorkbenchState());
  return {
    bench,
    state: bench.state,
    shown,
    downloads,
    resets,
    catalogBuilds: () => catalogBuilds,
    loads: () => loads,
    setAutoApply: (on: boolean) => {
      autoApply = on;
      bench.onAutoApplyChanged(on);
    },
  };
}

async function loadedOnTrench(options: Parameters<typeof setup>[0] = {}) {
  const t = setup(options);
  await t.bench.load();
  t.bench.selectResource(TRENCH);
  return t;
}

describe('loading the workbench', () => {
  it('needs a profile with a source path', async () => {
    const t = setup({ sourcePath: undefined });
    await t.bench.load();
    expect(t.state.message).toBe(TUNING_NO_PROFILE_MESSAGE);
    expect(t.loads()).toBe(0);
  });

  it('selects the first resource of the first group and keeps the first baseline until a clear', async () => {
    const t = setup();
    await t.bench.load();
    const baseline = t.state.baseline;
    // The first group is Minecraft's; its noise category keeps the initial category.
    expect(t.state.selectedKey).toBe('noise:minecraft:erosion');
    expect(t.state.activeCategory).toBe('noise');
    expect(t.state.message).toBe('5 numeric settings loaded.');
    t.bench.selectResource(TRENCH);
    t.bench.editValue('argument1', 5);
    await t.bench.load();
    expect(t.state.baseline).toBe(baseline);
    expect(t.loads()).toBe(1);
    t.bench.clear();
    expect(t.state.baseline).toBeUndefined();
    await t.bench.load();
    expect(t.state.baseline).not.toBe(baseline);
    expect(t.loads()).toBe(2);
  });

  it('drops a load that a clear overtook', async () => {
    const t = setup();
    const loading = t.bench.load();
    t.bench.clear();
    await loading;
    expect(t.state.baseline).toBeUndefined();
    expect(t.state.busy).toBe(false);
  });

  it('hides the Minecraft tab while another group exists', async () => {
    const t = setup();
    await t.bench.load();
    expect(t.bench.visibleGroups().map((g) => g.id)).toEqual(['noise_settings', 'oceania']);
  });
});

describe('edits and the apply state', () => {
  it('applies an edit at once with Auto Apply on, rebuilding the catalogue once', async () => {
    const t = await loadedOnTrench();
    const builds = t.catalogBuilds();
    t.bench.editValue('argument1', 4);
    expect(t.catalogBuilds() - builds).toBe(1);
    expect(t.shown).toHaveLength(1);
    expect(t.shown[0]!.densityFunctions['oceania:ocean_trench']).toMatchObject({ argument1: 4 });
    expect(t.state.message).toBe('1 tuning changes applied to native preview stack.');
    // Applied, and nothing held back: nothing is left to do.
    expect(t.bench.applyState()).toBe('Clean');
  });

  it.each(['abc', '1e999'])('changes nothing for the text %j', async (text) => {
    const t = await loadedOnTrench();
    t.bench.editValue('argument1', text);
    expect(t.shown).toHaveLength(0);
    expect(t.bench.stackChanges()).toEqual([]);
  });

  it('with Auto Apply off stays Pending until applied; suspending the only change shows Suspended', async () => {
    const t = await loadedOnTrench({ autoApply: false });
    t.bench.editValue('argument1', 4);
    expect(t.state.message).toBe('Tuning value staged locally.');
    expect(t.bench.applyState()).toBe('Pending');
    t.bench.apply();
    expect(t.bench.applyState()).toBe('Clean');
    expect(t.shown).toHaveLength(1);
    t.bench.setResourceSuspended(t.state.loaded!.resource, true);
    expect(t.bench.applyState()).toBe('Suspended');
    expect(t.shown).toHaveLength(1);
    expect(t.bench.counters()).toMatchObject({ changed: '0 / 1', suspendedChanges: 1, applied: '1 applied changes' });
  });

  it('suspending the only change with Auto Apply on keeps the map on the last applied stack', async () => {
    const t = await loadedOnTrench();
    t.bench.editValue('argument1', 4);
    const applied = t.state.applied;
    t.bench.setResourceSuspended(t.state.loaded!.resource, true);
    expect(t.bench.applyState()).toBe('Suspended');
    expect(t.state.applied).toBe(applied);
    t.bench.apply();
    expect(t.state.message).toBe('No pending tuning changes to apply.');
    expect(t.shown).toHaveLength(1);
  });

  it.each([true, false])('resetting the last change restores the baseline at once and clears AutoTune (Auto Apply %s)', async (autoApply) => {
    const t = await loadedOnTrench({ autoApply });
    t.bench.editValue('argument1', 4);
    t.bench.apply();
    expect(t.resets).toEqual([]);
    t.bench.resetSetting('argument1');
    expect(t.state.message).toBe('Tuning value reset; live preview restored to baseline.');
    const last = t.shown[t.shown.length - 1]!;
    expect(last.sourceStackFingerprint).toBe(t.state.baseline!.sourceStackFingerprint);
    expect(last.densityFunctions).toEqual(t.state.baseline!.densityFunctions);
    expect(t.bench.applyState()).toBe('Clean');
    // AutoTune gets the same reset: no applied overrides, no stacked-run base.
    expect(t.resets).toEqual([
      { working: t.state.working, applied: t.state.applied, appliedAutoTuneOverrides: [], targetMixBaseOverrides: [], targetMixRunBase: null },
    ]);
    expect(t.resets[0]!.applied).toBe(t.state.applied);
  });

  it.each([true, false])('a value typed back to the baseline after an apply shows the baseline again (Auto Apply %s)', async (autoApply) => {
    const t = await loadedOnTrench({ autoApply });
    t.bench.editValue('argument1', 12);
    if (!autoApply) t.bench.apply();
    const shown = t.shown.length;
    t.bench.editValue('argument1', '2');
    expect(t.shown).toHaveLength(shown + 1);
    const last = t.shown[t.shown.length - 1]!;
    expect(last.sourceStackFingerprint).toBe(t.state.baseline!.sourceStackFingerprint);
    expect(last.densityFunctions).toEqual(t.state.baseline!.densityFunctions);
    expect(t.state.lastApplyResult!.changes).toEqual([]);
    expect(t.state.message).toBe('Tuning value reset; live preview restored to baseline.');
    expect(t.bench.applyState()).toBe('Clean');
    expect(t.resets).toHaveLength(1);
  });

  it('a staged value typed back before any apply stays staged: the map shows the baseline already', async () => {
    const t = await loadedOnTrench({ autoApply: false });
    t.bench.editValue('argument1', 12);
    t.bench.editValue('argument1', 2);
    expect(t.shown).toHaveLength(0);
    expect(t.state.message).toBe('Tuning value staged locally.');
    expect(t.bench.applyState()).toBe('Clean');
  });

  it('fingerprints an applied stack from the resource the edit changed on, not from one applied before', async () => {
    const t = await loadedOnTrench();
    t.bench.editValue('argument1', 4);
    t.bench.selectResource('noise:minecraft:erosion');
    const hashed = hashedCodeUnitCount();
    t.bench.editValue('firstOctave', -7);
    const applied = t.state.applied!;
    const text = canonicalJsonText({
      densityFunctions: applied.densityFunctions,
      noises: applied.noises,
      noiseGeneratorSettingsJson: applied.noiseGeneratorSettingsJson,
      biomeSourceJson: applied.biomeSourceJson,
    });
    // The noises come last; the changed function before them is the one applied before.
    expect(hashedCodeUnitCount() - hashed).toBe(text.length - text.indexOf(',"noises":'));
    expect(applied.sourceStackFingerprint).toBe(`${t.state.baseline!.sourceStackFingerprint}:tuning:${stableHash(JSON.parse(text))}`);
  });

  it('keeps other changes after a reset and re-applies them with Auto Apply on', async () => {
    const t = await loadedOnTrench();
    t.bench.editValue('argument1', 4);
    t.bench.editValue('argument2/argument', 1);
    t.bench.resetSetting('argument1');
    expect(t.shown[t.shown.length - 1]!.densityFunctions['oceania:ocean_trench']).toMatchObject({ argument1: 2, argument2: { argument: 1 } });
    expect(t.state.lastApplyResult!.changes).toHaveLength(1);
  });

  it('applies pending changes when Auto Apply is turned on', async () => {
    const t = await loadedOnTrench({ autoApply: false });
    t.bench.editValue('argument1', 4);
    t.setAutoApply(true);
    expect(t.shown).toHaveLength(1);
    t.setAutoApply(false);
    expect(t.state.message).toBe('Auto Apply disabled; tuning edits collect until Apply Pending.');
  });

  it('switches a kind off with its message', async () => {
    const t = await loadedOnTrench({ autoApply: false });
    t.bench.editValue('argument1', 4);
    t.bench.setKindEnabled('density_function', false);
    expect(t.state.message).toBe('Density functions suspended.');
    expect(t.bench.activeChanges()).toEqual([]);
  });
});

describe('a complete reset', () => {
  const RESETS: Array<[string, (t: Awaited<ReturnType<typeof loadedOnTrench>>) => void]> = [
    ['a value typed back', (t) => t.bench.editValue('argument1', 2)],
    ["the setting's Reset", (t) => t.bench.resetSetting('argument1')],
    ["the editor's Reset", (t) => t.bench.resetResource()],
  ];

  it.each(RESETS)('by %s reuses the baseline: its catalogue, no resource hashed again, installed as the numbers put back', async (_name, reset) => {
    const invoke = vi.fn<NativeInvoke>(async () => OVERWORLD_LEVEL);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const t = await loadedOnTrench();
    const baseline = t.state.baseline!;
    const catalog = t.state.catalog;
    t.bench.editValue('argument1', 12);
    await client.uploadPreviewStackPayload('s:1', t.state.applied!);
    const hashed = hashedCodeUnitCount();
    reset(t);
    expect(t.state.message).toMatch(/live preview restored to baseline\.$/);
    // Only the closing brackets of the definitions, when a fingerprint is made at all.
    expect(hashedCodeUnitCount() - hashed).toBeLessThanOrEqual(2);
    expect(t.state.catalog).toBe(catalog);
    expect(t.state.applied).toEqual(baseline);
    expect(t.state.lastApplyResult).toEqual({ payload: t.state.applied, changes: [], sourceStackFingerprint: baseline.sourceStackFingerprint });
    await client.uploadPreviewStackPayload('s:2', t.state.applied!);
    const installs = invoke.mock.calls.filter(([command]) => command === 'set_preview_stack').map(([, args]) => args);
    expect(installs[1]).toEqual({
      revision: 's:2',
      payloadJson: JSON.stringify({ sourceStackFingerprint: baseline.sourceStackFingerprint }),
      baseRevision: 's:1',
      changes: [{ kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 2 }],
    });
  });
});

describe('expert ranges', () => {
  it.each([
    ['5', { min: -2, max: 5 }],
    ['Infinity', { min: -2, max: 6 }],
    ['', { min: -2, max: 6 }],
    ['x', { min: -2, max: 6 }],
  ])('a max of %j gives %j', async (text, range) => {
    const t = await loadedOnTrench();
    t.bench.toggleExpert();
    expect(t.state.message).toBe(EXPERT_ON_MESSAGE);
    t.bench.setRangeOverride('argument1', 'max', text);
    const setting = t.state.loaded!.settings.find((s) => s.key === 'argument1')!;
    expect(t.bench.effectiveRange('argument1', setting)).toEqual(range);
  });
});

describe('visibleTuningSettings', () => {
  const settings = Array.from({ length: 151 }, (_, i) => ({ key: `k${i}`, label: `label ${i}` }));

  it('shows the 3 changed settings and the first 147 others of 151', () => {
    const { rows, note } = visibleTuningSettings(settings, ['k10', 'k150', 'k3'], '');
    expect(rows).toHaveLength(150);
    expect(rows.slice(0, 3).map((s) => s.key)).toEqual(['k3', 'k10', 'k150']);
    expect(rows[3]!.key).toBe('k0');
    expect(rows[149]!.key).toBe('k148');
    expect(note).toBe('showing 150 of 151 (changed always visible)');
  });

  it.each([
    ['LABEL 15', 2],
    ['k150', 1],
    ['', 150],
  ])('filter %j leaves %d rows', (filter, count) => {
    expect(visibleTuningSettings(settings, [], filter).rows).toHaveLength(count);
  });
});

describe('presets and exports', () => {
  it('exports a bundle and a preset of the active changes only', async () => {
    const t = await loadedOnTrench();
    t.bench.exportJson();
    expect(t.state.message).toBe('Change tuning before exporting a bundle.');
    t.bench.exportPreset();
    expect(t.state.presetMessage).toBe('Change tuning before exporting a preset.');
    t.bench.editValue('argument1', 4);
    t.bench.exportJson();
    t.bench.exportPreset();
    expect(t.downloads.map(([name]) => name)).toEqual(['veyra-vrl-next-tuning-export.json', 'veyra-vrl-next-preset.json']);
    expect(t.downloads[1]![1]).toMatchObject({ presets: [{ id: 'local:local-tuning', name: 'Local Tuning' }] });
  });

  it('imports a pack, applies its preset and reports the JSON reader on bad text', async () => {
    const t = await loadedOnTrench();
    t.state.presetText = '{not json';
    t.bench.importPresets();
    expect(t.state.presetMessage).toMatch(/JSON/);
    t.state.presetText = JSON.stringify({
      schema: 'veyra-relief-lab.presets.v1',
      presets: [{ id: 'p', overrides: [{ kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 7 }, { kind: 'noise', resource: 'x:y', pointer: '/a', value: 1 }] }],
    });
    t.bench.importPresets();
    expect(t.state.presetMessage).toBe('1 presets imported.');
    t.bench.applyPreset();
    expect(t.state.presetMessage).toBe('1 preset overrides applied, 1 skipped.');
    expect(t.shown[t.shown.length - 1]!.densityFunctions['oceania:ocean_trench']).toMatchObject({ argument1: 7 });
  });

  it('builds the datapack from the applied, else working, else baseline stack', async () => {
    const t = setup();
    expect(t.bench.datapackStack()).toBeUndefined();
    await t.bench.load();
    expect(t.bench.datapackStack()).toBe(t.state.working);
    t.bench.selectResource(TRENCH);
    t.bench.editValue('argument1', 4);
    expect(t.bench.datapackStack()).toBe(t.state.applied);
  });
});
