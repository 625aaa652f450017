import { afterEach, describe, expect, it } from 'vitest';
import { clearRuntimeTuningLabels, resolveTuningResourceLabel, resolveTuningSettingLabel } from '../tuning/tuningLabels';
import { elapsedLabel } from './autoTuneShellContext';
import { AUTOTUNE_TAB_STORAGE_KEY } from './autoTuneWorkspace';
import { createTestWorkspace, testStack } from '../testing/autoTuneTesting';
import { DISCOVERY_STORAGE_KEY, NOT_A_DISCOVERY_REPORT } from './discoveryKnownSet';
import type { ParameterDiscoveryProgress } from './parameterDiscovery';
import { discoveryPhaseMessage } from './parameterDiscoveryTab';
import { ALIAS_LABELS_STORAGE_KEY } from './worldgenAliases';

afterEach(() => clearRuntimeTuningLabels());

describe('tabs', () => {
  it.each([
    [undefined, 'meta'],
    ['tuning', 'meta'],
    ['seeds', 'seeds'],
    ['discovery', 'discovery'],
  ])('a stored tab %s opens %s', (stored, tab) => {
    const { workspace } = createTestWorkspace({ storage: stored ? { [AUTOTUNE_TAB_STORAGE_KEY]: stored } : {} });
    expect(workspace.states.frame.tab).toBe(tab);
  });

  it('selecting a tab stores it, and a failing storage does not stop it', () => {
    const test = createTestWorkspace();
    test.workspace.selectTab('discovery');
    expect(test.items.get(AUTOTUNE_TAB_STORAGE_KEY)).toBe('discovery');
    const failing = createTestWorkspace({ failingStorage: true });
    failing.workspace.selectTab('seeds');
    expect(failing.workspace.states.frame.tab).toBe('seeds');
  });
});

describe('without a base stack', () => {
  it('every job says a source profile must be loaded and nothing is uploaded', async () => {
    const { workspace, uploads, calls } = createTestWorkspace();
    await workspace.seeds.scan();
    expect(workspace.states.seeds.message).toBe('Load a source profile first - the seed scanner needs the native preview stack.');
    await workspace.discovery.discover();
    expect(workspace.states.discovery.message).toBe('Load a source profile first - discovery sweeps the native preview stack.');
    await workspace.discovery.autoAssignAliases();
    expect(workspace.states.discovery.message).toBe('Load a source profile first - alias assignment walks the loaded tuning stack.');
    expect(workspace.discovery.estimate()).toBe('Load a source profile to estimate the sweep size.');
    expect(uploads).toEqual([]);
    expect(calls.loadProfileStack).toBe(0);
    expect(workspace.states.seeds.running || workspace.states.discovery.running).toBe(false);
    expect(workspace.states.frame.clock.startedAt).toBeUndefined();
  });

  it('a restored profile gives its preview stack when the Tuning workspace has none', async () => {
    const { workspace, uploads, calls } = createTestWorkspace({ profileRestored: true });
    workspace.states.seeds.seedText = '5';
    await workspace.seeds.scan();
    expect(calls.loadProfileStack).toBe(1);
    expect(uploads.map((u) => [u.revision.replace(/\d{13}/, 'T'), u.stack.seed])).toEqual([['autotune-seed:autotune-T:0', '5']]);
  });
});

describe('Seed Discovery tab', () => {
  const stacks = { baseline: testStack() };

  it('a blank box draws the counted seeds and writes them back, one per line', async () => {
    const { workspace, uploads } = createTestWorkspace({ stacks, random: [0, 5, 0, 6] });
    workspace.states.seeds.randomCountText = '2';
    await workspace.seeds.scan();
    expect(workspace.states.seeds.seedText).toBe('5\n6');
    expect(uploads.map((u) => u.stack.seed)).toEqual(['5', '6']);
  });

  it('a random count of "abc" draws 8 seeds', async () => {
    const { workspace, uploads } = createTestWorkspace({ stacks });
    workspace.states.seeds.randomCountText = 'abc';
    await workspace.seeds.scan();
    expect(workspace.states.seeds.seedText.split('\n')).toHaveLength(8);
    expect(uploads).toHaveLength(8);
  });

  it('a finished scan ranks, reports, stops the clock and has the map install its own stack again', async () => {
    const { workspace, calls, downloads, appliedSeeds } = createTestWorkspace({ stacks });
    const activity: Array<string | undefined> = [];
    workspace.states.seeds.seedText = '1 2 3';
    const running = workspace.seeds.scan();
    activity.push(workspace.activity()?.label);
    await running;
    expect(activity).toEqual(['Seed scan 0/0']);
    expect(workspace.states.seeds.message).toBe(`Scanned 3 seeds for Safe Spawn (Basic). Best seed: ${workspace.states.seeds.report!.results[0]!.seed}.`);
    expect(workspace.activity()).toBeUndefined();
    expect(workspace.states.frame.clock.startedAt).toBeUndefined();
    expect(calls.raiseGeneration).toBe(1);
    expect(workspace.badge('seeds')).toBe('3');
    workspace.seeds.exportReport();
    expect(downloads.map((d) => d.name)).toEqual(['vrl-seed-scan-safe_spawn_basic-1700000000000.json']);
    workspace.seeds.useSeed('2');
    expect(appliedSeeds).toEqual(['2']);
    expect(workspace.states.seeds.message).toBe('Seed 2 applied as map target.');
  });

  it('a cancel finishes the seed being measured and keeps the partial ranking', async () => {
    const messages: string[] = [];
    const test = createTestWorkspace({
      stacks,
      onUpload: () => {
        test.workspace.seeds.cancel();
        messages.push(test.workspace.states.seeds.message);
      },
    });
    const { workspace } = test;
    workspace.states.seeds.seedText = '1 2 3';
    await workspace.seeds.scan();
    expect(messages).toEqual(['Cancelling after the current seed...']);
    expect(workspace.states.seeds.message).toBe('Scan cancelled after 1/3 seeds. Partial ranking kept.');
    expect(workspace.states.seeds.report!.results).toHaveLength(1);
  });
});

describe('the quick strip activity', () => {
  it.each([
    [0, '0:00'],
    [59_999, '0:59'],
    [61_000, '1:01'],
    [600_000, '10:00'],
  ])('%i ms read %s', (ms, label) => {
    expect(elapsedLabel(ms)).toBe(label);
  });

  it('discovery comes first, with its percent', () => {
    const { workspace } = createTestWorkspace();
    workspace.states.seeds.running = true;
    workspace.states.seeds.progress = { jobId: 'j', totalSeeds: 8, completedSeeds: 3, currentSeed: '1', phase: 'scanning' };
    expect(workspace.activity()).toEqual({ label: 'Seed scan 3/8', percent: 38 });
    workspace.states.discovery.running = true;
    workspace.states.discovery.progress = { jobId: 'd', totalControls: 3, completedControls: 1, currentControl: null, phase: 'sweeping' };
    expect(workspace.activity()).toEqual({ label: 'Discovery 1/3', percent: 33 });
  });
});

describe('Parameter Discovery tab', () => {
  const stacks = { baseline: testStack() };

  it('estimates the sweep from the filters and runs it into the stored known set', async () => {
    const { workspace, items, uploads } = createTestWorkspace({ stacks });
    workspace.states.discovery.maxControls = 3;
    expect(workspace.discovery.estimate()).toBe('~7 scans for 3 controls (2 test values each + baseline).');
    workspace.states.discovery.namespace = 'deeper_oceans';
    expect(workspace.discovery.estimate()).toBe('~5 scans for 2 controls (2 test values each + baseline).');
    await workspace.discovery.discover();
    expect(uploads).toHaveLength(5);
    expect(workspace.states.discovery.message).toBe('Discovered 2 controls this run; 2 known in total, 0 with measurable impact.');
    expect(JSON.parse(items.get(DISCOVERY_STORAGE_KEY)!).controls).toHaveLength(2);
  });

  it.each<[ParameterDiscoveryProgress['phase'], string | undefined]>([
    ['baseline', 'Measuring the baseline stack before sweeping 3 controls...'],
    ['sweeping', 'Sweeping 3 controls against the baseline...'],
    ['done', undefined],
    ['cancelled', undefined],
  ])('the message of the phase %s', (phase, message) => {
    expect(discoveryPhaseMessage({ jobId: 'd', totalControls: 3, completedControls: 1, currentControl: 'c', phase })).toBe(message);
  });

  it('the message line says which phase runs, and a cancel says so until the run ends', async () => {
    const said: string[] = [];
    const { workspace } = createTestWorkspace({
      stacks,
      onUpload: (revision) => {
        said.push(`${revision.replace(/\d{13}/, 'T')} ${workspace.states.discovery.message}`);
        if (revision.endsWith(':1:0')) workspace.discovery.cancel();
      },
    });
    workspace.states.discovery.maxControls = 3;
    await workspace.discovery.discover();
    expect(said).toEqual([
      'autotune-discovery:discovery-T:baseline Measuring the baseline stack before sweeping 3 controls...',
      'autotune-discovery:discovery-T:0:0 Sweeping 3 controls against the baseline...',
      'autotune-discovery:discovery-T:0:1 Sweeping 3 controls against the baseline...',
      'autotune-discovery:discovery-T:1:0 Sweeping 3 controls against the baseline...',
      'autotune-discovery:discovery-T:1:1 Cancelling after the current control...',
    ]);
    expect(workspace.states.discovery.message).toBe('Discovery cancelled after 2/3 controls. Partial results merged (2 total known).');
  });

  it('an import that is not a report keeps the known set; a report merges in', () => {
    const { workspace } = createTestWorkspace();
    workspace.discovery.importReport('seeds.json', JSON.stringify({ schema: 'veyra-relief-lab-next.seed-scan-report.v1' }));
    expect(workspace.states.discovery.message).toBe(`Import failed: ${NOT_A_DISCOVERY_REPORT}`);
    expect(workspace.states.discovery.knownSet).toBeUndefined();
    const control = { resourceKey: 'noise:minecraft:erosion', kind: 'noise', settingKey: 'firstOctave', impact: 'subtle', impactScore: 0.02, safety: 'safe', relevance: [], samples: [] };
    workspace.discovery.importReport('known.json', JSON.stringify({ schema: 'veyra-relief-lab-next.parameter-discovery.v1', controls: [control] }));
    expect(workspace.states.discovery.message).toBe('Imported 1 controls from known.json; 1 known in total.');
  });

  it('failing storage or clipboard changes only the message', async () => {
    const { workspace } = createTestWorkspace({ stacks, failingStorage: true, clipboard: () => Promise.reject(new Error('denied')) });
    workspace.states.discovery.maxControls = 1;
    await workspace.discovery.discover();
    expect(workspace.states.discovery.knownSet!.controls).toHaveLength(1);
    await workspace.discovery.copyLabelsPatch();
    expect(workspace.states.discovery.message).toBe('Clipboard unavailable; use Export JSON instead.');
    await workspace.discovery.autoAssignAliases();
    expect(workspace.states.discovery.message).toMatch(/^Auto-assigned 1 function aliases and 3 parameter aliases \(en\)/);
  });

  it('restores the known set of the last session', () => {
    const stored = { schema: 'veyra-relief-lab-next.parameter-discovery.v1', sourceStackFingerprint: '0123456789abcdefXYZ', controls: [] };
    const { workspace } = createTestWorkspace({ storage: { [DISCOVERY_STORAGE_KEY]: JSON.stringify(stored) } });
    expect(workspace.states.discovery.message).toBe(
      '0 discovered controls restored from the last session (fingerprint 0123456789abcdef...). Re-run discovery after changing sources.',
    );
  });
});

describe('alias assignment', () => {
  it('labels the tuning stack, persists the labels and brings them back at the next start', async () => {
    const first = createTestWorkspace({ stacks: { working: testStack() } });
    await first.workspace.discovery.autoAssignAliases();
    expect(first.workspace.states.discovery.message).toBe(
      'Auto-assigned 1 function aliases and 3 parameter aliases (en); persisted for future sessions. Curated data files keep priority.',
    );
    expect(first.calls.labelsChanged).toBe(1);
    expect(first.workspace.states.frame.labelsRevision).toBe(1);
    expect(resolveTuningSettingLabel('noise:minecraft:erosion', 'firstOctave', 'firstOctave')).toBe('Pattern Scale');

    clearRuntimeTuningLabels();
    const stored = first.items.get(ALIAS_LABELS_STORAGE_KEY)!;
    createTestWorkspace({ storage: { [ALIAS_LABELS_STORAGE_KEY]: stored } });
    const erosion = { kind: 'noise', id: 'minecraft:erosion', namespace: 'minecraft', title: 'erosion', categoryId: 'noise' } as const;
    expect(resolveTuningResourceLabel(erosion, 'noise:minecraft:erosion')).toBe('Erosion Zones');
  });
});

describe('tuner badges and status', () => {
  const terrainRow = { matcher: 'ocean', matcherKind: 'terrain' as const, targetPercent: 30, weight: 1 };
  const intent = { property: 'mountains' as const, direction: 'more' as const };
  const run = { id: 'mix-1', timeLabel: '10:00:00', bestScore: 0.5, goalsText: 'desert 80%', overrides: [] };

  it.each([
    ['the defaults', {}, { meta: 'info', biome: '3', terrain: '0', status: 'Needs discovery' }],
    ['an intent and a terrain row', { intents: [intent], extraGoals: [terrainRow] }, { meta: 'info', biome: '3', terrain: '2', status: 'Needs discovery' }],
    ['a discovery report and two runs', { discovery: true, history: [run, { ...run, id: 'mix-2' }] }, { meta: '2 runs', biome: '3', terrain: '0', status: 'Ready' }],
    ['a run going', { discovery: true, running: true, history: [run] }, { meta: '1 runs', biome: 'running', terrain: 'running', status: 'Running' }],
  ])('with %s', (_name, given: { intents?: (typeof intent)[]; extraGoals?: (typeof terrainRow)[]; discovery?: boolean; running?: boolean; history?: (typeof run)[] }, shown) => {
    const { workspace } = createTestWorkspace();
    const tuner = workspace.states.targetMix!;
    tuner.intents = given.intents ?? [];
    tuner.goals = [...tuner.goals, ...(given.extraGoals ?? [])];
    tuner.running = given.running ?? false;
    tuner.history = given.history ?? [];
    if (given.discovery) workspace.discovery.importReport('known.json', JSON.stringify({ schema: 'veyra-relief-lab-next.parameter-discovery.v1', controls: [] }));
    const status = (tab: 'biome' | 'terrain') => workspace.summary(tab).find((entry) => entry.label === 'Status')!.value;
    expect({ meta: workspace.badge('meta'), biome: workspace.badge('biome'), terrain: workspace.badge('terrain'), status: status('biome') }).toEqual(shown);
    expect(status('terrain')).toBe(shown.status);
  });
});
