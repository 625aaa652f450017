import { afterEach, describe, expect, it } from 'vitest';
import { effectScope } from 'vue';
import { FakePregenNative, FINGERPRINT, OVERWORLD, SHA, testJob, testProfile } from '../testing/fakePregenNative';
import type { PregenJobStatus } from './job';
import { createPregenWorkspace, type PregenWorkspaceEvents } from './pregenWorkspace';
import type { PregenSelectionDelivery } from './selectionDelivery';

const scopes: ReturnType<typeof effectScope>[] = [];
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop();
});

function open(fake: FakePregenNative) {
  const raised: [string, ...unknown[]][] = [];
  const events: PregenWorkspaceEvents = {
    beginMapSelection: (request) => raised.push(['begin', request]),
    useCurrentViewport: (request) => raised.push(['viewport', request]),
    syncMapWorld: (seed, dimension) => raised.push(['sync', seed, dimension]),
  };
  const scope = effectScope();
  scopes.push(scope);
  const workspace = scope.run(() => createPregenWorkspace({ client: fake.client(), events, now: () => 1_700_000_000_000 }))!;
  return { workspace, state: workspace.state, raised };
}

/** A started workspace with world-1 selected and verified. */
async function readyWorld(fake = new FakePregenNative().storeProfile(testProfile())) {
  const opened = open(fake);
  await opened.workspace.startUp();
  await opened.workspace.selectProfile('world-1');
  return { ...opened, fake };
}

function delivery(change: Partial<PregenSelectionDelivery> = {}): PregenSelectionDelivery {
  return {
    profileId: 'world-1',
    profileFingerprint: FINGERPRINT,
    dimensionId: OVERWORLD,
    selection: { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 199, z: 99 } },
    returnTab: 'plan',
    revision: 1,
    ...change,
  };
}

describe('start-up', () => {
  it.each([
    [[], 'No managed world configured. Add one to start planning.'],
    [['world-1'], '1 managed world available. Select one to begin.'],
    [['world-1', 'world-2'], '2 managed worlds available. Select one to begin.'],
  ])('with the stored worlds %j says %s', async (ids, message) => {
    const fake = new FakePregenNative();
    for (const id of ids) fake.storeProfile(testProfile(id));
    const { workspace, state } = open(fake);
    expect(state.message).toBe('Pregen planner ready.');
    await workspace.startUp();
    expect(state.message).toBe(message);
    expect(workspace.profiles.value.map((p) => p.profileId)).toEqual(ids);
  });

  it('pauses an active job whose runner is gone and keeps one whose runner still runs', async () => {
    const fake = new FakePregenNative()
      .storeProfile(testProfile('world-1'))
      .storeProfile(testProfile('world-2'))
      .storeQueue([testJob('job-gone', 'active'), testJob('job-live', 'active', { profileId: 'world-2' })])
      .on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, running: profileId === 'world-2', pid: 7 }));
    const { workspace, state } = open(fake);
    await workspace.startUp();
    expect(state.snapshot.queue.jobs.map((job) => [job.jobId, job.status])).toEqual([
      ['job-gone', 'paused'],
      ['job-live', 'active'],
    ]);
    expect(state.message).toBe('job-gone was interrupted by a previous shutdown and is now paused. Resume it from the Queue.');
    expect(fake.storedJobs().map((job) => job.status)).toEqual(['paused', 'active']);
  });

  it('keeps active the job whose world a server from before this run still holds, says how to stop it, and selects its world', async () => {
    const fake = new FakePregenNative()
      .storeProfile(testProfile('world-1'))
      .storeProfile(testProfile('world-2'))
      .storeQueue([testJob('job-held', 'active', { profileId: 'world-2' })])
      .on('inspect_managed_world_lock', () => ({ held: true, pid: 4711 }));
    const { workspace, state } = open(fake);
    await workspace.startUp();
    expect(state.snapshot.queue.jobs.map((job) => [job.jobId, job.status])).toEqual([['job-held', 'active']]);
    expect(state.message).toBe(
      "job-held stays active because its world is still held. Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.",
    );
    // The cards name the world again, checked as a selection would.
    expect(state.form.profileId).toBe('world-2');
    expect(workspace.worldName.value).toBe('World world-2');
    expect(workspace.runtimeStatus.value).toBe('Ready');
  });

  it('hydrates the ledgers of every dimension of every stored world', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile());
    const { workspace } = open(fake);
    await workspace.startUp();
    const ledgers = fake.argsOf('load_pregen_controller_document').filter((args) => args.kind === 'ledger');
    expect(ledgers.map((args) => args.documentId)).toEqual(['world-1_minecraft_overworld', 'world-1_minecraft_the_nether']);
  });

  it('ends with the store\'s message when a stored world is invalid, showing no world', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile('world-1', { serverRoot: 'relative' }));
    const { workspace, state } = open(fake);
    await workspace.startUp();
    expect(state.message).toMatch(/^Stored managed world profile is invalid: /);
    expect(workspace.profiles.value).toEqual([]);
  });
});

describe('selecting and verifying a managed world', () => {
  it('fills the form from the stored world, checks world and runtime, and syncs the map to its seed', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile()).on('inspect_managed_world_root', () => ({ fingerprint: FINGERPRINT, seed: '8611159317257361621' }));
    const { state, raised, workspace } = await readyWorld(fake);
    expect(state.form).toMatchObject({
      profileId: 'world-1',
      displayName: 'World world-1',
      worldRoot: '/srv/server/world-1',
      dimensionId: OVERWORLD,
      launchArgsFile: 'args.txt',
      maxHeapMiB: 2048,
      runtimeSha256: SHA,
      worldSeed: '8611159317257361621',
    });
    expect(state.worldVerified && state.runtimeVerified).toBe(true);
    expect(workspace.runtimeStatus.value).toBe('Ready');
    expect(state.message).toBe('World world-1 is ready (seed 8611159317257361621). Choose a target area.');
    expect(raised).toEqual([['sync', '8611159317257361621', OVERWORLD]]);
    // The seed read differs from the stored one while the identity agrees: stored again.
    expect((fake.documents.get('managed_world/world-1') as { worldSeed: string }).worldSeed).toBe('8611159317257361621');
  });

  it('keeps a changed world out of the queue though every readiness item passes', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile()).on('inspect_managed_world_root', () => ({ fingerprint: 'e'.repeat(64), seed: '99' }));
    const { state, workspace } = await readyWorld(fake);
    workspace.markAreaEdited();
    expect(state.message).toBe('World world-1: the world changed since setup. Open World setup and save it again.');
    expect(workspace.readiness.value.map((item) => item.state)).toEqual(['pass', 'pass', 'pass', 'pass']);
    expect(workspace.canQueue.value).toBe(false);
    // Fingerprints disagree: the stored seed stays.
    expect((fake.documents.get('managed_world/world-1') as { worldSeed: string }).worldSeed).toBe('42');
  });

  it('fails the runtime check of a world stored without a runtime before any command', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile('world-1', { runtime: undefined }));
    const { state } = await readyWorld(fake);
    expect(state.form.runtimeArtifact).toBe('');
    expect(state.message).toBe('Server root and runtime artifact are required.');
    expect(state.worldVerified).toBe(true);
    expect(state.runtimeVerified).toBe(false);
    expect(fake.commands()).not.toContain('inspect_runtime_artifact');
  });

  it('drops the replies of a world selected before when another was selected meanwhile', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile('world-1')).storeProfile(testProfile('world-2'));
    let release: (value: unknown) => void = () => undefined;
    fake.on('inspect_managed_world_root', ({ worldRoot }) =>
      worldRoot === '/srv/server/world-1'
        ? new Promise((resolve) => (release = resolve)).then(() => ({ fingerprint: FINGERPRINT, seed: '111' }))
        : { fingerprint: FINGERPRINT, seed: '222' },
    );
    const { workspace, state } = open(fake);
    await workspace.startUp();
    const first = workspace.selectProfile('world-1');
    await workspace.selectProfile('world-2');
    release(undefined);
    await first;
    expect(state.form.profileId).toBe('world-2');
    expect(state.form.worldSeed).toBe('222');
    expect(state.message).toBe('World world-2 is ready (seed 222). Choose a target area.');
    expect(fake.argsOf('inspect_runtime_artifact')).toHaveLength(1);
  });

  it('resets to the blank form for the empty entry', async () => {
    const { workspace, state } = await readyWorld();
    await workspace.selectProfile('');
    expect(state.form.profileId).toBe('');
    expect(state.form.displayName).toBe('');
    expect(state.form.dimensionId).toBe(OVERWORLD);
    expect(state.message).toBe('Select a managed world before choosing an area.');
    expect(workspace.runtimeStatus.value).toBe('Needs setup');
  });
});

describe('form watchers', () => {
  it('a new world folder clears the identity, the check and the area', async () => {
    const { workspace, state } = await readyWorld();
    workspace.markAreaEdited();
    state.form.worldRoot = '/srv/other/world';
    expect(state.worldVerified).toBe(false);
    expect(state.form.fingerprint).toBe('');
    expect(state.areaSelected).toBe(false);
    expect(state.message).toBe('World folder changed. Verify the world and review the target area again.');
    expect(state.runtimeVerified).toBe(true);
  });

  it.each(['serverRoot', 'runtimeArtifact'] as const)('a changed %s clears the runtime check', async (field) => {
    const { state } = await readyWorld();
    state.form[field] = '/elsewhere';
    expect(state.runtimeVerified).toBe(false);
    expect(state.form.runtimeSha256).toBe('');
    expect(state.worldVerified).toBe(true);
  });
});

describe('the area', () => {
  it('switching the shape keeps the coordinates: the 197-chunk circle becomes the 81-chunk rectangle', async () => {
    const { workspace } = await readyWorld();
    workspace.markAreaEdited();
    expect(workspace.count.value).toBe(197);
    workspace.setShape('rectangle');
    expect(workspace.count.value).toBe(81);
  });

  it('reads a cleared or half-typed field as 0 and never fails', async () => {
    const { workspace, state } = await readyWorld();
    workspace.markAreaEdited();
    state.form.radius = '';
    expect(workspace.count.value).toBe(1);
    state.form.radius = '-';
    state.form.centerX = 'e';
    expect(workspace.summary.value.detail).toBe('Center chunk 0, 0');
  });

  it('marks a large area with a warning that does not block', async () => {
    const { workspace, state } = await readyWorld();
    workspace.markAreaEdited();
    state.form.radius = 300;
    expect(workspace.readiness.value[3]).toEqual({ label: 'Area selected and valid', state: 'warning', detail: 'Large operation requires confirmation when started' });
    expect(workspace.canQueue.value).toBe(true);
  });

  it('asks the shell to draw only for a verified world', async () => {
    const fake = new FakePregenNative().storeProfile(testProfile()).on('inspect_managed_world_root', () => {
      throw new Error('level.dat is missing');
    });
    const { workspace, state, raised } = await readyWorld(fake);
    workspace.beginMapSelection('plan');
    expect(state.message).toBe('Verify the managed world before drawing an area.');
    workspace.useCurrentViewport();
    expect(state.message).toBe('Verify the managed world before using the map viewport.');
    expect(raised).toEqual([]);
  });

  it('raises the drawing with the area when one is selected', async () => {
    const { workspace, raised } = await readyWorld();
    workspace.markAreaEdited();
    workspace.beginMapSelection('chunks');
    workspace.useCurrentViewport();
    expect(raised.slice(1)).toEqual([
      ['begin', { profileId: 'world-1', profileFingerprint: FINGERPRINT, dimensionId: OVERWORLD, selection: { kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: 8 }, shape: 'circle', returnTab: 'chunks', worldSeed: '42' }],
      ['viewport', { profileId: 'world-1', profileFingerprint: FINGERPRINT, dimensionId: OVERWORLD, shape: 'circle', returnTab: 'plan', worldSeed: '42' }],
    ]);
  });

  it('changing the dimension takes its folders, clears the area and syncs the map', async () => {
    const { workspace, state, raised } = await readyWorld();
    workspace.markAreaEdited();
    workspace.selectDimension('minecraft:the_nether');
    expect(state.form.regionRoot).toBe('DIM-1/region');
    expect(state.areaSelected).toBe(false);
    expect(state.message).toBe('Area cleared for minecraft:the_nether.');
    expect(raised.at(-1)).toEqual(['sync', '42', 'minecraft:the_nether']);
  });
});

describe('map deliveries', () => {
  it('applies one for this world: the area, the count, the return tab', async () => {
    const { workspace, state } = await readyWorld();
    workspace.receiveDelivery(delivery({ returnTab: 'chunks' }));
    expect(state.form).toMatchObject({ shape: 'rectangle', centerX: 0, centerZ: 0, toX: 199, toZ: 99 });
    expect(state.areaSelected).toBe(true);
    expect(state.tab).toBe('chunks');
    expect(state.message).toBe('20,000 chunks selected on the map.');
  });

  it.each([
    ['another world', { profileId: 'world-2' }],
    ['another fingerprint', { profileFingerprint: 'e'.repeat(64) }],
    ['another dimension', { dimensionId: 'minecraft:the_end' }],
  ])('does not apply one for %s', async (_name, change) => {
    const { workspace, state } = await readyWorld();
    workspace.receiveDelivery(delivery({ ...change, returnTab: 'chunks' }));
    expect(state.message).toBe('Map area was not applied because the managed world or dimension changed.');
    expect(state.areaSelected).toBe(false);
    expect(state.tab).toBe('plan');
  });

  it('shows a note, keeps the area and switches tab for a delivery without a selection', async () => {
    const { workspace, state } = await readyWorld();
    workspace.markAreaEdited();
    workspace.selectTab('queue');
    workspace.receiveDelivery(delivery({ selection: null, note: 'The map shows another seed.' }));
    expect(state.message).toBe('The map shows another seed.');
    expect(state.form.shape).toBe('circle');
    expect(state.areaSelected).toBe(true);
    expect(state.tab).toBe('plan');
    workspace.receiveDelivery(delivery({ selection: null, revision: 2 }));
    expect(state.message).toBe('Map area selection cancelled.');
  });
});

describe('enqueue', () => {
  it('refuses custom limits outside the protocol bounds and adds nothing', async () => {
    const { workspace, state, fake } = await readyWorld();
    workspace.markAreaEdited();
    state.form.resources = 'custom';
    state.form.customWorkers = 257;
    await workspace.enqueue();
    expect(state.message).toBe('Pregen runtime limits are outside the protocol bounds.');
    expect(state.snapshot.queue.jobs).toEqual([]);
    expect(fake.documents.has('queue/controller')).toBe(false);
    expect(state.busy).toBe(false);
  });

  it('adds a job with the preset\'s limits and shows the queue', async () => {
    const { workspace, state } = await readyWorld();
    workspace.markAreaEdited();
    state.form.resources = 'high_throughput';
    state.form.priority = 3;
    await workspace.enqueue();
    expect(state.snapshot.queue.jobs).toMatchObject([
      {
        jobId: 'job-1700000000000',
        operation: 'generate',
        chunkCount: 197,
        priority: 3,
        createdAt: 1_700_000_000_000,
        resourceProfile: 'high_throughput',
        resourceLimits: { maxWorkers: 50, chunksPerTick: 4, minTicksBetweenBatches: 0 },
        status: 'queued',
      },
    ]);
    expect(state.message).toBe('job-1700000000000 added to the queue (197 chunks).');
    expect(state.tab).toBe('queue');
    expect(workspace.queueSummary.value).toBe('1 waiting');
  });

  it.each([
    [[], '0 waiting'],
    [['queued', 'paused'], '1 waiting · 1 paused'],
    [['queued', 'queued', 'aborted', 'completed'], '2 waiting'],
    [['paused', 'paused'], '0 waiting · 2 paused'],
  ])('counts the jobs %j as "%s"', async (statuses, summary) => {
    const fake = new FakePregenNative().storeProfile(testProfile()).storeQueue(statuses.map((status, i) => testJob(`job-${i}`, status as PregenJobStatus)));
    const { workspace } = open(fake);
    await workspace.startUp();
    expect(workspace.queueSummary.value).toBe(summary);
  });

  it('is ignored without an area', async () => {
    const { workspace, state } = await readyWorld();
    await workspace.enqueue();
    expect(state.snapshot.queue.jobs).toEqual([]);
  });
});

describe('the confirmation', () => {
  it('takes the request, closes the dialog and runs its action inside the guard with the consent', async () => {
    const { workspace, state } = await readyWorld();
    const seen: unknown[] = [];
    workspace.openConfirmation({
      kind: 'start',
      title: 't',
      message: 'm',
      confirmLabel: 'Go',
      action: (consent) => {
        seen.push([consent, state.busy, state.confirmation]);
      },
    });
    await workspace.confirmAction({ eulaAccepted: true });
    expect(seen).toEqual([[{ eulaAccepted: true }, true, null]]);
    expect(state.busy).toBe(false);
  });
});
