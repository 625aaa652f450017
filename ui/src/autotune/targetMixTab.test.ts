import { describe, expect, it } from 'vitest';
import type { NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import { createTuningCatalogFromPreviewStack, type TuningStack } from '../tuning/tuningCatalog';
import type { TuningAppliedChange } from '../tuning/tuningEdits';
import { createAutoTuneLearning, createAutoTuneLearningState } from './autoTuneLearning';
import { appliedOverrideRows, lastTunerRun, safetyEvidence } from './autoTuneMetaTab';
import { createJobClock, type AutoTuneRuntime, type AutoTuneShellContext } from './autoTuneShellContext';
import type { ParameterDiscoveryReport } from './parameterDiscovery';
import { createTargetMixTab, createTargetMixTabState, granularityChoices, runBudget, runGranularity, runRounds, runScanSize } from './targetMixTab';
import { discoveryReportOf, erosionEntry, fakeTargetMixProgram, inMemoryLearningStore, targetMixStack, temperatureEntry, TEMPERATURE } from '../testing/targetMixTesting';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';

function summaryFor(mods: string[] = []): NativeSourceProfileSummary {
  return {
    profileName: 'test',
    runtimeIdentity: { minecraftVersion: '1.21.1', loaderId: 'neoforge', loaderVersion: '21.1.1' },
    inventory: {} as NativeSourceProfileSummary['inventory'],
    previewSources: [
      { key: 'mod_jar:mods/still_life.jar', name: 'Still Life', kind: 'mod_jar', version: '1.0', contentFingerprint: 'sha256:a', namespaces: ['still_life'] },
      { key: 'internal_vanilla:1.21.1', name: 'Minecraft', version: '1.21.1', contentFingerprint: 'sha256:b', namespaces: ['minecraft'] },
      ...mods.map((name) => ({ key: `mod_jar:mods/${name}.jar`, name, kind: 'mod_jar' })),
    ],
    warnings: [],
  };
}

function harness(options: { learning?: 'available' | 'disabled'; discovery?: ParameterDiscoveryReport | null; baseline?: TuningStack | null; mods?: string[] } = {}) {
  const program = fakeTargetMixProgram();
  const store = inMemoryLearningStore();
  let now = 1_700_000_000_000;
  const stacks: { working?: TuningStack; baseline?: TuningStack; applied?: TuningStack } = {};
  const baseline = options.baseline === null ? undefined : (options.baseline ?? targetMixStack());
  stacks.baseline = baseline;
  stacks.working = baseline;
  const applied: Array<{ stack: TuningStack; changes: TuningAppliedChange[] }> = [];
  const downloads: Array<{ name: string; value: unknown }> = [];
  const blobs: Array<{ name: string; blob: Blob }> = [];
  const calls = { raiseGeneration: 0, clearDraft: 0 };
  const runtime: AutoTuneRuntime = {
    uploadPreviewStackPayload: (revision, stack) => program.uploadPreviewStackPayload(revision, stack),
    scanRegionMetrics: (request) => program.scanRegionMetrics(request),
    storage: { getItem: () => null, setItem: () => {}, removeItem: () => {} },
    writeClipboard: async () => {},
    now: () => (now += 1000),
    setInterval: () => 'interval',
    clearInterval: () => {},
    setTimeout: () => 'timeout',
    clearTimeout: () => {},
    random32: () => 7,
  };
  const context: AutoTuneShellContext = {
    session: () => ({ seed: '0', dimension: 'minecraft:overworld', minecraftVersion: '1_21_1' }),
    sourceProfile: () => (options.baseline === null ? { status: 'vanilla', snapshot: {} } : { status: 'restored', snapshot: { sourcePath: '/instances/test' } }),
    previewHeightLimit: () => 320,
    raiseGeneration: () => void (calls.raiseGeneration += 1),
    tuningPayload: () => stacks.working,
    baselineTuningPayload: () => stacks.baseline,
    appliedTuningPayload: () => stacks.applied,
    tuningWorkbench: () => (stacks.baseline ? createTuningCatalogFromPreviewStack(stacks.baseline) : undefined),
    selectedTuningResourceKey: () => '',
    sourceProfileSummary: () => summaryFor(options.mods),
    applySeedToMap: () => {},
    loadTuningWorkbench: async () => {},
    clearTuningSliderDraft: () => void (calls.clearDraft += 1),
    applyTuningChangesToLive: (stack, changes) => {
      applied.push({ stack, changes });
      stacks.applied = stack;
      return stack;
    },
    downloadJsonFile: (name, value) => void downloads.push({ name, value }),
    loadProfileStack: async () => targetMixStack(),
    tuningLabelsChanged: () => {},
  };
  const available = options.learning !== 'disabled';
  const commands = {
    loadLearningKnowledge: available ? store.loadKnowledge : () => Promise.reject(new Error(DISABLED)),
    upsertLearningHint: () => Promise.reject(new Error(DISABLED)),
    deleteLearningHint: () => Promise.reject(new Error(DISABLED)),
    forgetLearningProfile: () => Promise.reject(new Error(DISABLED)),
  };
  const state = createTargetMixTabState();
  const learning = createAutoTuneLearning(
    { sourceProfileSummary: context.sourceProfileSummary, goalRows: () => state.goals, tunerRunning: () => state.running, randomUuid: () => 'u' },
    runtime,
    createAutoTuneLearningState(),
    commands,
  );
  const discovery = options.discovery === null ? undefined : (options.discovery ?? discoveryReportOf([temperatureEntry(), erosionEntry()]));
  const tab = createTargetMixTab(
    {
      context,
      runtime,
      clock: createJobClock(runtime, { startedAt: undefined, elapsed: '' }),
      learning,
      commands: {
        loadLearningKnowledge: commands.loadLearningKnowledge,
        recordLearningRun: (profile, run) => store.recordRun(profile, run),
        recordLearningObservation: (observation) => store.recordObservation(observation),
        finishLearningRun: (completion) => store.finishRun(completion),
      },
      discoveryReport: () => discovery,
      downloadBlob: (name, blob) => void blobs.push({ name, blob }),
    },
    state,
  );
  state.goals = [{ matcher: 'desert', matcherKind: 'group', targetPercent: 30, weight: 1 }];
  state.budget = 12;
  state.sourcePriority = ['still_life', 'minecraft'];
  return { tab, state, program, store, stacks, applied, downloads, blobs, calls };
}

describe('run settings', () => {
  it.each<[string, (value: number) => number, number, number]>([
    ['budget 0', runBudget, 0, 30],
    ['budget 9000', runBudget, 9000, 5000],
    ['budget 2', runBudget, 2, 3],
    ['rounds 0', runRounds, 0, 2],
    ['rounds 50', runRounds, 50, 20],
    ['granularity 0', runGranularity, 0, 50],
    ['granularity 0.001', runGranularity, 0.001, 0.005],
    ['scan size 100', runScanSize, 100, 256],
    ['scan size 0', runScanSize, 0, 1024],
    ['scan size 99999', runScanSize, 99999, 8192],
  ])('%s', (_name, limit, value, expected) => {
    expect(limit(value)).toBe(expected);
  });

  it('the granularity list adds a value that is none of its choices, sorted descending', () => {
    expect(granularityChoices(50)).toEqual([50, 5, 2, 1, 0.5, 0.1, 0.05, 0.01, 0.005]);
    expect(granularityChoices(1)).toEqual([5, 2, 1, 0.5, 0.1, 0.05, 0.01, 0.005]);
  });
});

describe('Tune current seed', () => {
  it('with learning unavailable it stops with the learning message and uploads nothing', async () => {
    const { tab, state, program, calls } = harness({ learning: 'disabled' });
    await tab.tune();
    expect(state.message).toBe(`Learning is required for Target-Mix tuning: Learning unavailable: ${DISABLED}`);
    expect(program.uploads).toEqual([]);
    expect(state.running).toBe(false);
    expect(calls.raiseGeneration).toBe(1);
  });

  it.each([
    ['without a discovery report', { discovery: null }, 'Run Parameter Discovery first - the tuner only moves controls discovery cleared as relevant and safe.'],
    ['without a stack', { baseline: null }, 'Load a source profile first.'],
  ])('%s it says what is missing', async (_name, options, message) => {
    const { tab, state, program } = harness(options as Parameters<typeof harness>[0]);
    await tab.tune();
    expect(state.message).toBe(message);
    expect(program.uploads).toEqual([]);
  });

  it('a budget of 0 runs with 30 and a scan size of 100 measures 256 blocks', async () => {
    const { tab, state, program, store } = harness();
    state.budget = 0;
    state.scanSize = 100;
    await tab.tune();
    expect(program.requests[0]).toMatchObject({ minBlockX: -128, maxBlockX: 128, gridSize: 64 });
    expect(store.runs[0]!.run.scanRegion).toEqual({ id: 'target-mix', label: 'Target mix sample region', centerX: 0, centerZ: 0, size: 256, gridSize: 64 });
    expect(state.report!.evaluations).toBeLessThanOrEqual(30);
    expect(state.report!.evaluations).toBeGreaterThan(12);
    expect(state.message).toMatch(/^Best configuration scores \d+% vs baseline \d+% after \d+ evaluations\.$/);
    expect(state.history).toHaveLength(1);
    expect(state.history[0]).toMatchObject({ goalsText: 'desert 30%', id: state.report!.jobId });
  });
});

describe('a run that fails or is cancelled', () => {
  it('a failing store says where the run failed and closes it', async () => {
    const { tab, state, store } = harness();
    store.recordObservation = () => Promise.reject({ message: 'disk full', code: 'SQLITE_FULL' });
    await tab.tune();
    expect(state.message).toMatch(/^Tuning failed during tuning at density_function\|still_life:temperature\|\/argument1 value [-\d.]+: disk full$/);
    expect(store.completions).toEqual([expect.objectContaining({ status: 'failed', failure: { message: 'disk full', code: 'SQLITE_FULL' } })]);
    expect(state.running).toBe(false);
    expect(state.progress).toBeUndefined();
  });

  it('Cancel stops after the current evaluation and keeps the partial results', async () => {
    const { tab, state, program, store } = harness();
    const scan = program.scanRegionMetrics;
    program.scanRegionMetrics = async (request) => {
      // The third measurement is under way (two scans done) when the user cancels.
      if (program.requests.length === 2) tab.cancel();
      return scan(request);
    };
    await tab.tune();
    expect(state.report!.status).toBe('cancelled');
    expect(state.message).toBe('Tuning cancelled after 3 evaluations. Partial results kept.');
    expect(store.completions.map((c) => c.status)).toEqual(['cancelled']);
  });
});

describe('candidate actions', () => {
  async function tuned(options: Parameters<typeof harness>[0] = {}) {
    const h = harness(options);
    await h.tab.tune();
    expect(h.state.report!.candidates.length).toBeGreaterThan(0);
    return h;
  }

  it('Apply to tuning pushes the scored stack and its changes against the baseline to the live preview', async () => {
    const { tab, state, applied, calls } = await tuned();
    const best = state.report!.candidates[0]!;
    await tab.applyCandidate(best);
    expect(calls.clearDraft).toBe(1);
    const value = best.overrides.find((o) => o.resource === TEMPERATURE)?.value;
    expect((applied[0]!.stack.densityFunctions[TEMPERATURE] as { argument1: number }).argument1).toBe(value ?? 0.4);
    expect(state.appliedOverrides).toEqual(best.overrides);
    expect(state.message).toBe(
      `${best.overrides.length} overrides applied and pushed to the live preview (${applied[0]!.changes.length} tracked changes visible in Tuning, incl. Biome Source climate bands).`,
    );
  });

  it("a finished run and an applied candidate fill the Meta tab's card, contract and override rows", async () => {
    const { tab, state, store } = await tuned();
    const best = state.report!.candidates[0]!;
    await tab.applyCandidate(best);
    expect(lastTunerRun(state.report)).toMatchObject({ status: 'Complete', evaluations: state.report!.evaluations, learningSamples: `0 + ${store.observations.length}` });
    expect(lastTunerRun(state.report).bestCandidate).toMatch(/^\d+%, \d+ overrides$/);
    expect(safetyEvidence(state.report).phaseStops).toEqual([
      expect.stringMatching(/^prior\/primary \d+$/),
      expect.stringMatching(/^adaptive \d+\/\d+$/),
      expect.stringMatching(/^interaction \d+\/\d+$/),
      expect.stringMatching(/^final validation \d+\/\d+$/),
    ]);
    expect(safetyEvidence(state.report).warnings).toContain('Profile learning is local and exact-match only; raw observations remain the authoritative data.');
    expect(appliedOverrideRows(state.appliedOverrides)).toHaveLength(best.overrides.length);
  });

  it('Set as base stacks the next run on the candidate; Clear base and history entries set it again', async () => {
    const { tab, state, program } = await tuned();
    const best = state.report!.candidates[0]!;
    tab.setBase(best);
    expect(state.baseLabel).toBe(`rank 1 (${Math.round(best.score * 100)}%, ${best.overrides.length} overrides)`);
    expect(state.message).toBe(`Base set to ${state.baseLabel}. The next tune builds on top of it - adjust source priority (e.g. move Lithosphere first) and run again.`);
    const before = program.uploads.length;
    await tab.tune();
    expect(program.uploads.length).toBeGreaterThan(before);
    expect(state.report!.warnings.length).toBeGreaterThan(0);
    expect(state.history).toHaveLength(2);
    tab.clearBase();
    expect(state).toMatchObject({ baseOverrides: [], message: 'Base overrides cleared; the next tune starts from the unmodified stack.' });
    tab.setBaseFromHistory(state.history[1]!);
    expect(state.baseOverrides).toEqual(state.history[1]!.overrides);
    expect(state.message).toBe(`Base set to history run ${state.history[1]!.timeLabel} (${Math.round(state.history[1]!.bestScore * 100)}%). The next tune stacks on top.`);
  });

  it('Datapack downloads the candidate as a tuned pack; Export datapack downloads the applied stack', async () => {
    const { tab, state, blobs } = await tuned();
    const best = state.report!.candidates[0]!;
    tab.exportCandidateDatapack(best);
    expect(blobs[0]!.name).toBe('veyra-autotune-desert-rank1.zip');
    expect(blobs[0]!.blob.type).toBe('application/zip');
    expect(state.message).toBe('Datapack exported (rank 1, safe resource overrides only). Enable it when creating a NEW world and keep the same mods installed.');
    // A stored (uncompressed) ZIP: the pack's name is readable in its bytes.
    expect(new TextDecoder().decode(await blobs[0]!.blob.arrayBuffer())).toContain('VEYRA AutoTune desert');

    state.dimensionOverride = true;
    tab.exportWorldDatapack();
    expect(blobs[1]!.name).toMatch(/^veyra-autotune-world-\d+\.zip$/);
    expect(state.message).toBe('Datapack .zip exported (experimental dimension replacement). Enable it when creating a NEW world with the same mods installed.');
  });

  it('without a run snapshot a candidate cannot be applied or exported', async () => {
    const { tab, state } = harness();
    const candidate = { overrides: [], score: 0, biomeShiftL1: 0, achievedMix: {}, explanations: [], dangerSignals: [], rejected: false, rank: 1 };
    await tab.applyCandidate(candidate);
    expect(state.message).toBe('This candidate has no scored run snapshot. Run the tuner again before applying it.');
    tab.exportCandidateDatapack(candidate);
    expect(state.message).toBe('Load a source profile first - datapack export needs the tuned preview stack.');
  });

  it('guarding the other tuner turns its achieved shares into keep rows, rounded down to one decimal', () => {
    const { tab, state } = harness();
    tab.guardOtherResult('biome');
    expect(state.message).toBe('No completed run to guard yet - finish a tune first.');
    const candidate = { overrides: [], score: 0.5, biomeShiftL1: 0, achievedMix: { mountain: 37.46, desert: 12.34, swamp: 3 }, explanations: [], dangerSignals: [], rejected: false, rank: 1 };
    state.report = {
      goals: [
        { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 40 },
        { matcher: 'desert', matcherKind: 'group', targetPercent: 30, weight: 2 },
        { matcher: 'swamp', matcherKind: 'group', targetPercent: 0, forbid: true },
      ],
      candidates: [candidate],
    } as never;
    tab.guardOtherResult('biome');
    expect(state.goals.at(-1)).toEqual({ matcher: 'mountain', matcherKind: 'terrain', targetPercent: 37.4, weight: 1, keep: true });
    expect(state.message).toBe("1 keep >= guard row(s) set from the last run's achieved mix. They defend the previous result while this tuner reshapes its own goals.");
    tab.guardOtherResult('terrain');
    expect(state.goals.filter((row) => row.keep)).toEqual([
      { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 37.4, weight: 1, keep: true },
      { matcher: 'desert', matcherKind: 'group', targetPercent: 12.3, weight: 2, keep: true },
    ]);
    // A second guard updates the existing row instead of adding one.
    candidate.achievedMix.desert = 20;
    tab.guardOtherResult('terrain');
    expect(state.goals.filter((row) => row.keep && row.matcher === 'desert')).toEqual([{ matcher: 'desert', matcherKind: 'group', targetPercent: 20, weight: 2, keep: true }]);
    state.report = { goals: [{ matcher: 'desert', targetPercent: 30 }], candidates: [candidate] } as never;
    tab.guardOtherResult('biome');
    expect(state.message).toBe('The last run had no terrain goals to guard.');
  });
});

describe('goal rows and sources', () => {
  it('changing a row to "Exact biome" snaps to a stack biome, or keeps its text when the stack names none', () => {
    const { tab, state } = harness();
    tab.setGoalKind(0, 'biome');
    expect(state.goals[0]).toMatchObject({ matcherKind: 'biome', matcher: 'minecraft:desert' });
    tab.setGoalKind(0, 'terrain');
    expect(state.goals[0]).toMatchObject({ matcherKind: 'terrain', matcher: 'ocean' });

    const bare = harness({ baseline: { ...targetMixStack(), biomeSourceJson: { type: 'minecraft:multi_noise', preset: 'minecraft:overworld' } } });
    bare.state.goals = [{ matcher: 'desert', matcherKind: 'group', targetPercent: 30 }];
    bare.tab.setGoalKind(0, 'biome');
    expect(bare.state.goals[0]).toMatchObject({ matcherKind: 'biome', matcher: 'desert' });
  });

  it('forbid and keep exclude each other; rows and intents are added with their defaults', () => {
    const { tab, state } = harness();
    tab.setGoalKeep(0, true);
    tab.setGoalForbid(0, true);
    expect(state.goals[0]).toMatchObject({ forbid: true, keep: false });
    tab.setGoalKeep(0, true);
    expect(state.goals[0]).toMatchObject({ forbid: false, keep: true });
    tab.addGoal();
    tab.addBucketRow();
    tab.addIntent();
    expect(state.goals.slice(1)).toEqual([
      { matcher: 'plains', matcherKind: 'token', targetPercent: 10, weight: 1 },
      { matcher: 'ocean', matcherKind: 'terrain', targetPercent: 30, weight: 1 },
    ]);
    expect(state.intents).toEqual([{ property: 'mountains', direction: 'more', strength: 'moderate', weight: 1 }]);
  });

  it('a vanilla biome source lists its climate bands first and minecraft last; an owner "still_life" hides the vanilla bands token', () => {
    const vanilla = harness();
    expect(vanilla.tab.sourceTokens()).toEqual(['biome_source', 'still_life', 'minecraft']);
    expect(vanilla.tab.sourceLabel('biome_source')).toBe('Climate bands (vanilla biome source)');

    const owned = targetMixStack();
    owned.biomeSourceJson = { biomes: [{ biome: 'still_life:dunes', parameters: {} }, { biome: 'minecraft:plains', parameters: {} }] };
    const overhaul = harness({ baseline: owned });
    expect(overhaul.tab.sourceTokens()).toEqual(['still_life']);
    expect(overhaul.tab.sourceLabel('still_life')).toBe('still_life (incl. its climate bands)');
    expect(overhaul.tab.sourceToggleDisabled('minecraft')).toBe(true);
  });

  it('the learning hints offer the known controls of the prioritised sources; vanilla ones only while vanilla owns the biome source', () => {
    const vanilla = harness();
    expect(vanilla.tab.hintResources()).toEqual(['minecraft:overworld/erosion', 'still_life:temperature']);
    vanilla.state.sourcePriority = ['still_life'];
    expect(vanilla.tab.hintResources()).toEqual(['still_life:temperature']);

    const owned = targetMixStack();
    owned.biomeSourceJson = { biomes: [{ biome: 'still_life:dunes', parameters: {} }] };
    expect(harness({ baseline: owned }).tab.hintResources()).toEqual(['still_life:temperature']);
    expect(harness({ discovery: null }).tab.hintResources()).toEqual([]);
  });

  it('checking appends, unchecking removes, and the arrows swap neighbours', () => {
    const { tab, state } = harness();
    state.sourcePriority = ['still_life', 'lithosphere'];
    tab.toggleSource('biome_source');
    tab.moveSource('biome_source', -1);
    expect(state.sourcePriority).toEqual(['still_life', 'biome_source', 'lithosphere']);
    tab.moveSource('still_life', -1);
    tab.toggleSource('lithosphere');
    expect(state.sourcePriority).toEqual(['still_life', 'biome_source']);
  });

  it('a TerraBlender or Biolith mod disables climate bands unless forced', async () => {
    const { tab, state, store } = harness({ mods: ['TerraBlender-neoforge'] });
    expect(tab.bandMods()).toEqual(['TerraBlender-neoforge']);
    expect(tab.bandsDisabled()).toBe(true);
    await tab.tune();
    expect(state.report!.warnings).toContain('Climate band controls are disabled because the runtime biome injector replaces biome-source bands in-game.');
    state.forceBands = true;
    expect(tab.bandsDisabled()).toBe(false);
    expect(store.completions.map((c) => c.status)).toEqual(['completed']);
  });
});
