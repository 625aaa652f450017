// The target-mix tuner's page modules against real worldgen: they run here and call the bridge of
// the desktop program the harness starts, on an instance of 1.21.1 with the deeper-oceans datapack
// at seed 0. After a small Parameter Discovery the coordinate search and the learning run (with an
// in-memory store standing in for the disabled learning commands) tune toward "desert 30 %"; the
// tabs' candidate actions then act on the learning run's report through the Tuning workspace.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createNativeBridge } from '../src/bridge/nativeBridge';
import { invokeNativeCommand } from '../src/bridge/nativeCommands.generated';
import { createNativeRenderClient, type NativeRenderClient } from '../src/bridge/nativeRenderClient';
import type { NativeSourceProfileSummary } from '../src/bridge/nativeSourceProfileSummary';
import { createAutoTuneLearning, createAutoTuneLearningState } from '../src/autotune/autoTuneLearning';
import { createJobClock, type AutoTuneRuntime, type AutoTuneShellContext } from '../src/autotune/autoTuneShellContext';
import { measureCandidateStack } from '../src/autotune/candidateMeasurement';
import { runParameterDiscovery, type ParameterDiscoveryReport } from '../src/autotune/parameterDiscovery';
import { achievedMix } from '../src/autotune/targetMixGoals';
import { buildTargetMixCandidatePayload, TARGET_MIX_REGION, type TargetMixTuneReport } from '../src/autotune/targetMixReport';
import { createTargetMixTab, createTargetMixTabState, type TargetMixTab } from '../src/autotune/targetMixTab';
import { inMemoryLearningStore } from '../src/testing/targetMixTesting';
import { runTargetMixTuner } from '../src/autotune/targetMixTuner';
import type { TuningStack } from '../src/tuning/tuningCatalog';
import { createTuningWorkbench, createTuningWorkbenchState } from '../src/tuning/tuningWorkbench';
import { DEFAULT_MINECRAFT_VERSION } from '../src/render/minecraftVersion';
import { createProgramHome, skipWithoutProgram, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { writeMmcPack, zipDatapack } from './instanceFixture';

const GOALS = [{ matcher: 'desert', matcherKind: 'group' as const, targetPercent: 30, weight: 1 }];
const REPORT_KEYS = [
  'schema',
  'generatedAt',
  'jobId',
  'seed',
  'dimension',
  'sourceStackFingerprint',
  'selectedSourceKeys',
  'previewHeightLimit',
  'scanRegion',
  'status',
  'goals',
  'controlsUsed',
  'baseline',
  'evaluations',
  'candidates',
  'bestAsPresetPack',
  'warnings',
];

describe.skipIf(skipWithoutProgram)('target-mix tuner against the program', () => {
  let home: ProgramHome;
  let program: RunningProgram;
  let render: NativeRenderClient;
  let summary: NativeSourceProfileSummary;
  let stack: TuningStack;
  let discovery: ParameterDiscoveryReport;
  let coordinate: TargetMixTuneReport;
  const ports = () => ({
    uploadPreviewStackPayload: (revision: string, payload: TuningStack) => render.uploadPreviewStackPayload(revision, payload),
    scanRegionMetrics: (request: Parameters<NativeRenderClient['scanRegionMetrics']>[0]) => render.scanRegionMetrics(request),
  });

  beforeAll(async () => {
    home = createProgramHome();
    program = await startProgram(home);
    const address = new URL(program.url);
    const bridge = createNativeBridge({
      fetch: (input, init) => fetch(new URL(String(input), program.origin), init),
      location: { hash: address.hash, pathname: address.pathname, search: address.search, origin: address.origin },
    });
    render = createNativeRenderClient({ loadInvoke: async () => bridge.invoke });
    const instance = join(home.root, 'Deep Oceans');
    mkdirSync(join(instance, 'datapacks'), { recursive: true });
    writeMmcPack(instance);
    zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
    summary = await invokeNativeCommand(bridge.invoke, 'load_source_profile_summary', { profilePath: instance });
    stack = await invokeNativeCommand(bridge.invoke, 'load_source_profile_preview_stack', {
      profilePath: instance,
      selectedSourceKeys: summary.previewSources.map((source) => source.key),
      seed: '0',
      dimension: 'minecraft:overworld',
      minecraftVersion: DEFAULT_MINECRAFT_VERSION,
      mdfMode: false,
    });
    // A small discovery: the climate noises' first amplitudes.
    discovery = await runParameterDiscovery({
      ...ports(),
      baseStack: stack,
      filters: { resourceKeys: ['noise:minecraft:temperature', 'noise:minecraft:vegetation'], maxControls: 4 },
      jobId: 'e2e-discovery',
    });
  });

  afterAll(async () => {
    await program?.stop();
  });

  function expectReportShape(report: TargetMixTuneReport) {
    expect(Object.keys(report)).toEqual(expect.arrayContaining(REPORT_KEYS));
    expect(report).toMatchObject({ schema: 'veyra-relief-lab-next.theme-tune-report.v1', seed: '0', dimension: 'minecraft:overworld', goals: expect.any(Array) });
    expect(report.candidates.length).toBeLessThanOrEqual(5);
    expect(report.candidates.map((candidate) => candidate.rank)).toEqual(report.candidates.map((_, i) => i + 1));
    expect(report.evaluations).toBeLessThanOrEqual(12);
  }

  it('the coordinate search opens the desert bands of the vanilla multi-noise source and its candidates re-measure the same', async () => {
    expect(discovery.controls.length).toBeGreaterThan(0);
    const report = await runTargetMixTuner({ ...ports(), baseStack: stack, goals: GOALS, discoveryReport: discovery, evaluationBudget: 12, rounds: 1, jobId: 'e2e-coordinate', sourcePriority: ['biome_source', 'minecraft'] });
    coordinate = report;
    expectReportShape(report);
    expect(report.learning).toBeUndefined();
    const bands = report.controlsUsed.filter((control) => control.safety === 'goal-derived band');
    expect(bands.length).toBeGreaterThan(0);
    expect(new Set(bands.map((control) => control.resourceKey))).toEqual(new Set(['biome_source']));
    // Every band evaluation moving the shares by less than half a percent would say DIAGNOSIS.
    expect(report.warnings.some((warning) => warning.startsWith('DIAGNOSIS'))).toBe(false);
    expect(report.candidates.length).toBeGreaterThan(0);
    // Seed 0 shows no desert near the centre; opening the desert bands makes some.
    expect(report.candidates[0]!.achievedMix.desert).toBeGreaterThan(report.baseline.mix.desert!);
    expect(report.candidates[0]!.overrides.some((override) => override.kind === 'biome_source')).toBe(true);

    const best = report.candidates[0]!;
    const measured = await measureCandidateStack(
      { upload: ports().uploadPreviewStackPayload, scan: ports().scanRegionMetrics },
      { stack: buildTargetMixCandidatePayload(stack, best), revision: 'autotune-mix:e2e-coordinate:again', region: TARGET_MIX_REGION, levels: { levelMinY: stack.levelMinY, levelMaxY: stack.levelMaxY } },
    );
    expect(measured.kind).toBe('measured');
    // Once, under a loaded machine, the same stack measured 0.4 points apart; a point is the bound.
    if (measured.kind === 'measured') expect(Math.abs(achievedMix(GOALS, measured.vector).desert! - best.achievedMix.desert!)).toBeLessThan(1);
  });

  describe('the learning run through the tabs, with an in-memory store', () => {
    const store = inMemoryLearningStore();
    const shown: string[] = [];
    const blobs: Array<{ name: string; blob: Blob }> = [];
    let tab: TargetMixTab;
    let workbench: ReturnType<typeof createTuningWorkbench>;

    beforeAll(async () => {
      const tuningState = createTuningWorkbenchState();
      workbench = createTuningWorkbench(
        {
          profileSourcePath: () => '/instance',
          loadProfileStack: async () => stack,
          autoApply: () => true,
          showOnMap: (applied) => void shown.push(applied.sourceStackFingerprint),
          downloadJson: () => {},
          applyCompleteResetState: (reset) => tab.applyCompleteResetState(reset),
        },
        tuningState,
      );
      await workbench.load();
      let clock = Date.now();
      const runtime: AutoTuneRuntime = {
        ...ports(),
        storage: { getItem: () => null, setItem: () => {}, removeItem: () => {} },
        writeClipboard: async () => {},
        now: () => (clock += 1),
        setInterval: () => 0,
        clearInterval: () => {},
        setTimeout: () => 0,
        clearTimeout: () => {},
        random32: () => 1,
      };
      const context: AutoTuneShellContext = {
        session: () => ({ seed: '0', dimension: 'minecraft:overworld', minecraftVersion: DEFAULT_MINECRAFT_VERSION }),
        sourceProfile: () => ({ status: 'restored', snapshot: { sourcePath: '/instance' } }),
        previewHeightLimit: () => stack.levelMaxY,
        raiseGeneration: () => {},
        tuningPayload: () => tuningState.working,
        baselineTuningPayload: () => tuningState.baseline,
        appliedTuningPayload: () => tuningState.applied,
        tuningWorkbench: () => tuningState.catalog,
        selectedTuningResourceKey: () => '',
        sourceProfileSummary: () => summary,
        applySeedToMap: () => {},
        loadTuningWorkbench: () => workbench.load(),
        clearTuningSliderDraft: () => workbench.clearTuningSliderDraft(),
        applyTuningChangesToLive: (working, changes) => workbench.applyTuningChangesToLive(working, changes),
        downloadJsonFile: () => {},
        loadProfileStack: async () => stack,
        tuningLabelsChanged: () => {},
      };
      const state = createTargetMixTabState();
      const commands = { loadLearningKnowledge: store.loadKnowledge, recordLearningRun: store.recordRun, recordLearningObservation: store.recordObservation, finishLearningRun: store.finishRun };
      const learning = createAutoTuneLearning(
        { sourceProfileSummary: () => summary, goalRows: () => state.goals, tunerRunning: () => state.running, randomUuid: () => 'e2e' },
        runtime,
        createAutoTuneLearningState(),
        { ...commands, upsertLearningHint: async () => {}, deleteLearningHint: async () => {}, forgetLearningProfile: async () => {} },
      );
      tab = createTargetMixTab(
        { context, runtime, clock: createJobClock(runtime, { startedAt: undefined, elapsed: '' }), learning, commands, discoveryReport: () => discovery, downloadBlob: (name, blob) => void blobs.push({ name, blob }) },
        state,
      );
      state.goals = GOALS;
      state.budget = 12;
      // Seed 0 has no desert near the centre and the climate noises alone do not make one; the
      // learning run stacks on the coordinate search's best band configuration, which does.
      tab.setBase(coordinate.candidates[0]!);
      state.sourcePriority = ['biome_source', 'minecraft', 'deeper_oceans'];
      await tab.tune();
    });

    it('reports the run with its learning block and one observation per measured experiment', () => {
      const report = tab.state.report!;
      expect(tab.state.message).toMatch(/^Best configuration scores \d+% vs baseline \d+% after \d+ evaluations\.$|^No usable configuration found; check warnings\.$/);
      expectReportShape(report);
      expect(report.learning).toMatchObject({ profileKey: store.runs[0]!.profile.profileKey, reusedSamples: 0, newSamples: report.evaluations - 1 });
      expect(store.observations).toHaveLength(report.evaluations - 1);
      expect(new Set(store.observations.map((o) => o.observationId)).size).toBe(store.observations.length);
      expect(store.completions.map((c) => c.status)).toEqual(['completed']);
    });

    it('applies a candidate with its climate bands to the Tuning workspace and the map, stacks on it, exports it and guards', async () => {
      const best = tab.state.report!.candidates[0];
      expect(best).toBeDefined();
      await tab.applyCandidate(best!);
      expect(tab.state.message).toMatch(/^\d+ overrides applied and pushed to the live preview \(\d+ tracked changes visible in Tuning, incl\. Biome Source climate bands\)\.$/);
      expect(shown).toHaveLength(1);
      expect(workbench.state.lastApplyResult!.changes.length).toBeGreaterThan(0);

      expect(best!.overrides.some((override) => override.kind === 'biome_source')).toBe(true);
      tab.setBase(best!);
      expect(tab.state.baseOverrides).toEqual(best!.overrides);
      tab.setBaseFromHistory(tab.state.history[0]!);
      expect(tab.state.message).toMatch(/^Base set to history run /);

      tab.exportCandidateDatapack(best!);
      expect(blobs.at(-1)!.name).toBe('veyra-autotune-desert-rank1.zip');
      tab.exportWorldDatapack();
      expect(blobs.at(-1)!.name).toMatch(/^veyra-autotune-world-\d+\.zip$/);

      tab.guardOtherResult('terrain');
      expect(tab.state.goals.filter((row) => row.keep)).toEqual([
        { matcher: 'desert', matcherKind: 'group', targetPercent: Math.floor(best!.achievedMix.desert! * 10) / 10, weight: 1, keep: true },
      ]);
      tab.guardOtherResult('biome');
      expect(tab.state.message).toBe('The last run had no terrain goals to guard.');

      // A complete reset in Tuning puts the baseline back on the map and lets go of the run.
      workbench.completeReset('Tuning reset.');
      expect(shown.at(-1)).toBe(workbench.state.baseline!.sourceStackFingerprint);
      expect(tab.state).toMatchObject({ appliedOverrides: [], baseOverrides: [], baseLabel: '', runBase: undefined, report: undefined, expandedRank: undefined });
    });
  });
});
