import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { FakePregenNative, OVERWORLD, testJob, testProfile } from '../testing/fakePregenNative';
import type { PregenJobStatus } from './job';
import { createPregenWorkspace } from './pregenWorkspace';
import { createRunControl, type PregenQueueAction, TELEMETRY_PERIOD_MS } from './runControl';

const scopes: ReturnType<typeof effectScope>[] = [];
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop();
  vi.useRealTimers();
});

const NOW = 1_700_000_000_000;

async function started(fake: FakePregenNative) {
  const scope = effectScope();
  scopes.push(scope);
  const { workspace, run } = scope.run(() => {
    const workspace = createPregenWorkspace({ client: fake.client(), events: { beginMapSelection() {}, useCurrentViewport() {}, syncMapWorld() {} }, now: () => NOW });
    return { workspace, run: createRunControl(workspace) };
  })!;
  await workspace.startUp();
  return { workspace, run, state: workspace.state, fake };
}

/** A stored world and queue whose server runs, so start-up leaves active jobs active. */
function worldWith(jobs: unknown[]) {
  return new FakePregenNative()
    .storeProfile(testProfile())
    .storeQueue(jobs)
    .on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, running: true, pid: 1 }));
}

function statusOf(state: { snapshot: { queue: { jobs: { jobId: string; status: string }[] } } }, jobId: string) {
  return state.snapshot.queue.jobs.find((job) => job.jobId === jobId)?.status;
}

/** Lets every pending reply and the watchers after it run. */
async function settle() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

describe('the run request', () => {
  it('asks for "START <profileId>" and the EULA when it is not accepted, then accepts it, stages and launches', async () => {
    const { run, workspace, state, fake } = await started(
      worldWith([testJob('job-1')]).on('read_pregen_eula_state', () => ({ accepted: false, path: '/srv/server/eula.txt' })),
    );
    await run.requestRun('job-1');
    expect(state.confirmation).toMatchObject({
      kind: 'start',
      title: 'Start pregeneration for World world-1?',
      message: '9 chunks in minecraft:overworld. The configured server runtime will be launched.',
      phrase: 'START world-1',
      confirmLabel: 'Start',
      danger: false,
      requireEula: true,
    });
    await workspace.confirmAction({ eulaAccepted: true });
    expect(fake.commands()).toEqual([
      'read_pregen_eula_state',
      'accept_pregen_eula',
      'stage_managed_pregen_job',
      'launch_managed_pregen_runner',
      // The Live tab's first read: whether the server runs, and its status document.
      'managed_pregen_runner_status',
      'read_managed_pregen_status',
    ]);
    const staged = fake.argsOf('stage_managed_pregen_job')[0]!.job as Record<string, unknown>;
    expect(Object.keys(staged)).toEqual(['schema', 'jobId', 'profileId', 'profileFingerprint', 'dimensionId', 'operation', 'stopServerOnComplete', 'resourceLimits', 'chunks']);
    expect((staged.chunks as unknown[]).slice(0, 2)).toEqual([{ x: -1, z: -1 }, { x: 0, z: -1 }]);
    expect(statusOf(state, 'job-1')).toBe('active');
    expect(state.message).toBe('Runner started with PID 4242.');
    expect(state.tab).toBe('live');
  });

  it('for a large reset job: "RESET <profileId>", the large-operation words and the backup note', async () => {
    const job = testJob('job-1', 'queued', { operation: 'reset', selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 300 } });
    const { run, state } = await started(worldWith([job]));
    await run.requestRun('job-1');
    expect(state.confirmation).toMatchObject({
      kind: 'reset',
      title: 'Reset and run for World world-1?',
      message: '361,201 chunks in minecraft:overworld. This is a large operation and may use substantial time and disk space. Terrain, entities, and POI data are backed up before reset.',
      phrase: 'RESET world-1',
      confirmLabel: 'Reset and run',
      danger: true,
      requireEula: false,
    });
  });

  it('opens no dialog when the EULA cannot be read', async () => {
    const { run, state } = await started(
      worldWith([testJob('job-1')]).on('read_pregen_eula_state', () => {
        throw new Error('Server folder is missing.');
      }),
    );
    await run.requestRun('job-1');
    expect(state.confirmation).toBeNull();
    expect(state.message).toBe('Server folder is missing.');
  });

  it('a reset job resets "reset-<jobId>" with the typed overrides, completes and launches nothing', async () => {
    const { run, state, fake } = await started(worldWith([testJob('job-1', 'queued', { operation: 'reset' })]));
    state.form.overrideIds = ' spawn , ,border';
    await run.execute('job-1');
    expect(fake.commands()).toEqual(['reset_managed_world_chunks']);
    expect(fake.argsOf('reset_managed_world_chunks')[0]).toMatchObject({ operationId: 'reset-job-1', dimensionId: OVERWORLD, protectionOverrideIds: ['spawn', 'border'] });
    expect(statusOf(state, 'job-1')).toBe('completed');
    expect(state.message).toBe('Reset job job-1 completed with a restorable backup.');
  });

  it('a reset-then-generate job resets, then stages a job of operation "generate"', async () => {
    const { run, fake } = await started(worldWith([testJob('job-1', 'queued', { operation: 'reset_then_generate' })]));
    await run.execute('job-1');
    expect(fake.commands()).toEqual(['reset_managed_world_chunks', 'stage_managed_pregen_job', 'launch_managed_pregen_runner', 'managed_pregen_runner_status', 'read_managed_pregen_status']);
    expect((fake.argsOf('stage_managed_pregen_job')[0]!.job as { operation: string }).operation).toBe('generate');
  });

  it('refuses a job too large for one request from its count, before listing, resetting or staging', async () => {
    // 78 million chunks: far beyond the bridge's limit, and too many to list.
    const job = testJob('job-big', 'queued', { operation: 'reset_then_generate', selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 4420 } });
    const { run, state, fake } = await started(worldWith([job]));
    await run.execute('job-big');
    expect(state.message).toBe(
      'job-big is too large to hand to the program in one request: its 78,163,281 chunks need up to 1640 MB, the limit is 256 MB. Split the area into smaller jobs.',
    );
    expect(fake.commands()).toEqual([]);
    expect(statusOf(state, 'job-big')).toBe('queued');
  });

  it('refuses a job of a world that is no longer stored', async () => {
    const { run, state, fake } = await started(new FakePregenNative().storeQueue([testJob('job-1')]));
    await run.execute('job-1');
    expect(state.message).toBe('Managed world world-1 is no longer available.');
    expect(fake.commands()).toEqual([]);
  });

  it('a failed launch leaves the staged job and the queue job as they were', async () => {
    const { run, state, fake } = await started(
      worldWith([testJob('job-1')])
        .on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, running: false, pid: null }))
        .on('launch_managed_pregen_runner', () => {
          throw new Error('could not launch managed server: No such file or directory');
        }),
    );
    await run.execute('job-1');
    // After the failure the world is asked whether something holds it: nothing does.
    expect(fake.commands()).toEqual(['stage_managed_pregen_job', 'launch_managed_pregen_runner', 'managed_pregen_runner_status', 'inspect_managed_world_lock']);
    expect(statusOf(state, 'job-1')).toBe('queued');
    expect(state.message).toBe('could not launch managed server: No such file or directory');
    expect(state.busy).toBe(false);
  });

  describe('a step refused because the world is held says what holds it and what to do', () => {
    const LOCKED = 'managed world appears to be running; session.lock is held';
    const refuse = () => {
      throw new Error(LOCKED);
    };
    it.each([
      [
        'its server started from this page',
        { running: true, pid: 7 },
        { held: true, pid: 7 },
        `${LOCKED}. Its server (PID 7) still runs: stop it with Graceful Stop in the Live tab, then try again.`,
      ],
      [
        'a process the system names',
        { running: false, pid: null },
        { held: true, pid: 4711 },
        `${LOCKED}. Process 4711 holds it: a server started before this run of VRL, or a game that has the world open. Stop that server (type stop in its console, or end process 4711) or close the game, then try again.`,
      ],
      [
        'a process the system does not name',
        { running: false, pid: null },
        { held: true, pid: null },
        `${LOCKED}. Another program holds it: a server started before this run of VRL, or a game that has the world open. Stop that server (type stop in its console) or close the game, then try again.`,
      ],
      ['nothing any more', { running: false, pid: null }, { held: false, pid: null }, LOCKED],
    ])('%s', async (_name, runner, lock, message) => {
      for (const [step, operation] of [
        ['stage_managed_pregen_job', 'generate'],
        ['launch_managed_pregen_runner', 'generate'],
        ['reset_managed_world_chunks', 'reset'],
      ] as const) {
        const { run, state } = await started(
          worldWith([testJob('job-1', 'queued', { operation })])
            .on(step, refuse)
            .on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, ...runner }))
            .on('inspect_managed_world_lock', () => lock),
        );
        await run.execute('job-1');
        expect(state.message, step).toBe(message);
        expect(statusOf(state, 'job-1')).toBe('queued');
      }
    });
  });
});

describe('queue actions', () => {
  const refuse = () => {
    throw new Error('runner refused');
  };
  it.each<[PregenQueueAction, PregenJobStatus, PregenJobStatus | undefined, string[], string]>([
    ['pause', 'active', 'paused', ['control_managed_pregen_runner'], 'Pause applied to job-1.'],
    ['abort', 'active', 'aborted', ['control_managed_pregen_runner'], 'Cancel applied to job-1.'],
    ['pause', 'queued', 'paused', [], 'Pause applied to job-1.'],
    ['resume', 'paused', 'active', ['control_managed_pregen_runner'], 'Resume applied to job-1.'],
    ['resume', 'active', 'active', [], 'Resume applied to job-1.'],
    ['resume', 'queued', 'queued', [], 'Resume applied to job-1.'],
    ['abort', 'failed', 'aborted', [], 'Cancel applied to job-1.'],
    ['remove', 'completed', undefined, [], 'Removed from the list applied to job-1.'],
    ['raise', 'queued', 'queued', [], 'Higher priority applied to job-1.'],
  ])('%s on a %s job makes it %s', async (action, from, to, commands, message) => {
    const { run, workspace, state, fake } = await started(worldWith([testJob('job-1', from)]));
    const startUp = fake.commands().length;
    await run.queueAction('job-1', action);
    if (action === 'abort') await workspace.confirmAction({ eulaAccepted: false });
    expect(statusOf(state, 'job-1')).toBe(to);
    expect(fake.commands().slice(startUp)).toEqual(commands);
    expect(state.message).toBe(message);
  });

  it.each([
    ['raise', 1],
    ['lower', -1],
  ] as const)('%s changes the priority by one', async (action, priority) => {
    const { run, fake } = await started(worldWith([testJob('job-1'), testJob('job-2')]));
    await run.queueAction('job-1', action);
    expect(fake.storedJobs()[0]!.priority).toBe(priority);
  });

  it('the refusals of the queue reach the status line', async () => {
    const { run, state } = await started(worldWith([testJob('job-1', 'queued'), testJob('job-2', 'active')]));
    await run.queueAction('job-1', 'remove');
    expect(state.message).toBe('Only finished jobs can be removed from the queue.');
    await run.queueAction('job-2', 'raise');
    expect(state.message).toBe('Only waiting jobs may be reordered.');
  });

  it('duplicates with "<jobId>-copy-<t>"', async () => {
    const { run, state } = await started(worldWith([testJob('job-1', 'completed')]));
    await run.queueAction('job-1', 'duplicate');
    expect(state.snapshot.queue.jobs.map((job) => [job.jobId, job.status, job.createdAt])).toEqual([
      ['job-1', 'completed', 1000],
      [`job-1-copy-${NOW}`, 'queued', NOW],
    ]);
    expect(state.message).toBe('Duplicate applied to job-1.');
  });

  it('asks before cancelling; closing the dialog runs nothing', async () => {
    const { run, workspace, state, fake } = await started(worldWith([testJob('job-1', 'active')]));
    await run.queueAction('job-1', 'abort');
    expect(state.confirmation).toMatchObject({ kind: 'cancel', title: 'Cancel job-1?', message: 'The runner will stop this job and retain its checkpoint.', confirmLabel: 'Cancel job', danger: true });
    expect(state.confirmation!.phrase).toBeUndefined();
    workspace.closeConfirmation();
    expect(fake.commands()).not.toContain('control_managed_pregen_runner');
    expect(statusOf(state, 'job-1')).toBe('active');
  });

  it('a resume the runner refuses queues the job again and says why', async () => {
    const { run, state } = await started(worldWith([testJob('job-1', 'paused')]).on('control_managed_pregen_runner', refuse));
    await run.queueAction('job-1', 'resume');
    expect(statusOf(state, 'job-1')).toBe('queued');
    expect(state.message).toBe('Resume applied to job-1: it is queued again because the runner refused to resume it (runner refused). Start it to run it.');
  });

  describe('when the control fails', () => {
    it.each([
      ['pause', 'paused', 'Pause applied to job-1: its server had stopped, so the runner was not told.'],
      ['abort', 'aborted', 'Cancel applied to job-1: its server had stopped, so the runner was not told.'],
    ] as const)('%s of an active job whose server is gone sets it %s', async (action, to, message) => {
      const { run, workspace, state, fake } = await started(worldWith([testJob('job-1', 'active')]));
      // The server died after start-up.
      fake.on('control_managed_pregen_runner', refuse).on('managed_pregen_runner_status', () => ({ profileId: 'world-1', running: false, pid: null }));
      await run.queueAction('job-1', action);
      if (action === 'abort') await workspace.confirmAction({ eulaAccepted: false });
      expect(statusOf(state, 'job-1')).toBe(to);
      expect(state.message).toBe(message);
    });

    it.each([
      ['the server still runs', () => ({ profileId: 'world-1', running: true, pid: 1 })],
      [
        'the status cannot be read',
        () => {
          throw new Error('status unreadable');
        },
      ],
    ])('leaves the job active when %s', async (_name, status) => {
      const { run, state, fake } = await started(worldWith([testJob('job-1', 'active')]));
      fake.on('control_managed_pregen_runner', refuse).on('managed_pregen_runner_status', status);
      await run.queueAction('job-1', 'pause');
      expect(statusOf(state, 'job-1')).toBe('active');
      expect(state.message).toBe('runner refused');
    });
  });

  it('Graceful Stop leaves the job active', async () => {
    const { run, state, fake } = await started(worldWith([testJob('job-1', 'active')]));
    await run.stopRunner();
    expect(fake.commands()).toContain('stop_managed_pregen_runner');
    expect(state.message).toBe('Graceful server stop requested.');
    expect(statusOf(state, 'job-1')).toBe('active');
  });
});

describe('telemetry', () => {
  function running(status: () => unknown) {
    return worldWith([testJob('job-1', 'active'), testJob('job-2', 'queued')]).on('read_managed_pregen_status', status);
  }
  const reads = (fake: FakePregenNative) => fake.argsOf('read_managed_pregen_status').length;

  it('reads at once and every 1.5 s only while the Live tab shows an active job', async () => {
    vi.useFakeTimers();
    const fake = running(() => ({ jobId: 'job-1', state: 'running', generated: 3 }));
    const { workspace, state } = await started(fake);
    expect(reads(fake)).toBe(0);
    workspace.selectTab('live');
    await settle();
    expect(reads(fake)).toBe(1);
    expect(state.telemetry).toEqual({ jobId: 'job-1', state: 'running', generated: 3 });
    await vi.advanceTimersByTimeAsync(2 * TELEMETRY_PERIOD_MS);
    expect(reads(fake)).toBe(3);
    workspace.selectTab('queue');
    await vi.advanceTimersByTimeAsync(5 * TELEMETRY_PERIOD_MS);
    expect(reads(fake)).toBe(3);
  });

  it('marks the job completed when its status says so, then stops; no other job starts', async () => {
    vi.useFakeTimers();
    const fake = running(() => ({ jobId: 'job-1', state: 'completed' }));
    const { workspace, state } = await started(fake);
    workspace.selectTab('live');
    await settle();
    expect(statusOf(state, 'job-1')).toBe('completed');
    expect(statusOf(state, 'job-2')).toBe('queued');
    await vi.advanceTimersByTimeAsync(5 * TELEMETRY_PERIOD_MS);
    expect(reads(fake)).toBe(1);
    expect(fake.commands()).not.toContain('launch_managed_pregen_runner');
  });

  it.each([
    ['a job not in the queue', { jobId: 'job-9', state: 'completed' }, 'queued'],
    ['a queued job', { jobId: 'job-2', state: 'completed' }, 'completed'],
  ])('a completed status for %s', async (_name, document, job2) => {
    const { run, state } = await started(running(() => document));
    await run.refreshTelemetry();
    expect(statusOf(state, 'job-2')).toBe(job2);
    expect(statusOf(state, 'job-1')).toBe('active');
  });

  it('writes the same failure once, keeps the last telemetry, and writes it again after a good read', async () => {
    let fail = false;
    const { run, state, workspace } = await started(
      running(() => {
        if (fail) throw new Error('Pregen status document is not valid JSON.');
        return { jobId: 'job-1', state: 'running' };
      }),
    );
    await run.refreshTelemetry();
    fail = true;
    const shown: string[] = [];
    for (let i = 0; i < 5; i += 1) {
      await run.refreshTelemetry();
      shown.push(state.message);
      workspace.setMessage('something else');
    }
    expect(shown).toEqual(['Pregen status document is not valid JSON.', 'something else', 'something else', 'something else', 'something else']);
    expect(state.telemetry).toEqual({ jobId: 'job-1', state: 'running' });
    fail = false;
    await run.refreshTelemetry();
    fail = true;
    await run.refreshTelemetry();
    expect(state.message).toBe('Pregen status document is not valid JSON.');
  });

  it('keeps the telemetry object through reads that change nothing, and replaces it on a change', async () => {
    let generated = 3;
    const { run, state } = await started(running(() => ({ jobId: 'job-1', state: 'running', generated })));
    await run.refreshTelemetry();
    const first = state.telemetry;
    await run.refreshTelemetry();
    expect(state.telemetry).toBe(first);
    generated = 4;
    await run.refreshTelemetry();
    expect(state.telemetry).not.toBe(first);
    expect(state.telemetry).toEqual({ jobId: 'job-1', state: 'running', generated: 4 });
  });

  it('a null status is an empty telemetry object', async () => {
    const { run, state } = await started(running(() => null));
    await run.refreshTelemetry();
    expect(state.telemetry).toEqual({});
  });
});

describe("the world's server", () => {
  const stopped = ({ profileId }: Record<string, unknown>) => ({ profileId, running: false, pid: null });

  it('a server that ends under its active job is seen by the next read of the Live tab', async () => {
    vi.useFakeTimers();
    const fake = worldWith([testJob('job-1', 'active')]).on('read_managed_pregen_status', () => ({ jobId: 'job-1', state: 'running', generated: 5, total: 9 }));
    const { workspace, state } = await started(fake);
    workspace.selectTab('live');
    await settle();
    expect(state.server).toEqual({ profileId: 'world-1', server: { kind: 'ours', pid: 1 } });
    // Killed from outside: the runner sees its end, and nothing holds the world.
    fake.on('managed_pregen_runner_status', stopped);
    await vi.advanceTimersByTimeAsync(TELEMETRY_PERIOD_MS);
    expect(state.server).toEqual({ profileId: 'world-1', server: { kind: 'none' } });
    // The job stays active, and the reads go on.
    expect(statusOf(state, 'job-1')).toBe('active');
    const reads = fake.argsOf('read_managed_pregen_status').length;
    await vi.advanceTimersByTimeAsync(TELEMETRY_PERIOD_MS);
    expect(fake.argsOf('read_managed_pregen_status').length).toBe(reads + 1);
  });

  it('Refresh telemetry also asks whether the server still runs', async () => {
    const fake = worldWith([testJob('job-1', 'active')]);
    const { run, state } = await started(fake);
    fake.on('managed_pregen_runner_status', stopped);
    await run.refreshTelemetry();
    expect(state.server.server).toEqual({ kind: 'none' });
  });

  it('a server left up after its job is watched from the Queue and Live tabs until it stops, and Graceful Stop reaches it', async () => {
    vi.useFakeTimers();
    const fake = worldWith([testJob('job-1', 'aborted')]);
    const { workspace, run, state } = await started(fake);
    await workspace.selectProfile('world-1');
    workspace.selectTab('queue');
    await settle();
    expect(state.server).toEqual({ profileId: 'world-1', server: { kind: 'ours', pid: 1 } });
    await run.stopRunner();
    expect(fake.argsOf('stop_managed_pregen_runner')).toEqual([{ profileId: 'world-1' }]);
    expect(state.message).toBe('Graceful server stop requested.');
    fake.on('managed_pregen_runner_status', stopped);
    await vi.advanceTimersByTimeAsync(TELEMETRY_PERIOD_MS);
    expect(state.server.server).toEqual({ kind: 'none' });
    // Known to be stopped, with no job active: nothing more to watch.
    const asked = fake.argsOf('managed_pregen_runner_status').length;
    await vi.advanceTimersByTimeAsync(5 * TELEMETRY_PERIOD_MS);
    expect(fake.argsOf('managed_pregen_runner_status').length).toBe(asked);
    expect(fake.argsOf('read_managed_pregen_status')).toEqual([]);
  });

  it('with no world in the form, the server of a job started from the Queue is watched after the job completes, and Graceful Stop reaches it', async () => {
    vi.useFakeTimers();
    let runs = true;
    const fake = new FakePregenNative()
      .storeProfile(testProfile())
      .storeQueue([testJob('job-1')])
      .on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, running: runs, pid: runs ? 4242 : null }))
      .on('read_managed_pregen_status', () => ({ jobId: 'job-1', state: 'completed' }));
    const { run, state } = await started(fake);
    expect(state.form.profileId).toBe('');
    await run.execute('job-1');
    await settle();
    expect(statusOf(state, 'job-1')).toBe('completed');
    expect(state.server).toMatchObject({ profileId: 'world-1', server: { kind: 'ours', pid: 4242 } });
    await run.stopRunner();
    expect(fake.argsOf('stop_managed_pregen_runner')).toEqual([{ profileId: 'world-1' }]);
    expect(state.message).toBe('Graceful server stop requested.');
    runs = false;
    await vi.advanceTimersByTimeAsync(TELEMETRY_PERIOD_MS);
    expect(state.server).toEqual({ profileId: 'world-1', server: { kind: 'none' } });
    // Stopped, and no world left to watch: the questions end.
    const asked = fake.argsOf('managed_pregen_runner_status').length;
    await vi.advanceTimersByTimeAsync(5 * TELEMETRY_PERIOD_MS);
    expect(fake.argsOf('managed_pregen_runner_status').length).toBe(asked);
  });

  it('Graceful Stop with no server of this page shown says that nothing was stopped', async () => {
    const { run, state, fake } = await started(new FakePregenNative().storeProfile(testProfile()));
    await run.stopRunner();
    expect(fake.commands()).not.toContain('stop_managed_pregen_runner');
    expect(state.message).toBe('No server started by this run of VRL is shown, so nothing was stopped.');
  });

  it('a refusal of Graceful Stop is said', async () => {
    const fake = worldWith([testJob('job-1', 'active')]).on('stop_managed_pregen_runner', () => {
      throw new Error('Broken pipe (os error 32)');
    });
    const { run, state } = await started(fake);
    await run.stopRunner();
    expect(state.message).toBe('Broken pipe (os error 32)');
  });

  describe('the start-up line of a job whose world a server from before this run holds', () => {
    const HELD =
      "job-1 stays active because its world is still held. Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.";
    function heldWorld() {
      return new FakePregenNative()
        .storeProfile(testProfile())
        .storeQueue([testJob('job-1', 'active')])
        .on('inspect_managed_world_lock', () => ({ held: true, pid: 4711 }));
    }

    it('gives way to the completion the Live tab reads, and stays so once the server stops', async () => {
      vi.useFakeTimers();
      const fake = heldWorld().on('read_managed_pregen_status', () => ({ jobId: 'job-1', state: 'completed' }));
      const { workspace, state } = await started(fake);
      expect(state.message).toBe(HELD);
      workspace.selectTab('live');
      await settle();
      expect(statusOf(state, 'job-1')).toBe('completed');
      expect(state.message).toBe('job-1 completed.');
      fake.on('inspect_managed_world_lock', () => ({ held: false, pid: null }));
      workspace.selectTab('queue');
      await vi.advanceTimersByTimeAsync(TELEMETRY_PERIOD_MS);
      expect(state.server.server).toEqual({ kind: 'none' });
      expect(state.message).toBe('job-1 completed.');
    });

    it('says so when the server lets the world go under the active job', async () => {
      const fake = heldWorld().on('read_managed_pregen_status', () => ({ jobId: 'job-1', state: 'running' }));
      const { run, state } = await started(fake);
      await run.refreshTelemetry();
      await settle();
      expect(state.message).toBe(HELD);
      fake.on('inspect_managed_world_lock', () => ({ held: false, pid: null }));
      await run.refreshTelemetry();
      await settle();
      expect(state.message).toBe('The server that held the world of job-1 stopped. Start the job to run it again, or cancel it.');
    });

    it('is no longer followed once another message replaced it', async () => {
      const fake = heldWorld().on('read_managed_pregen_status', () => ({ jobId: 'job-1', state: 'completed' }));
      const { run, workspace, state } = await started(fake);
      workspace.setMessage('Target area cleared.');
      await settle();
      await run.refreshTelemetry();
      await settle();
      expect(statusOf(state, 'job-1')).toBe('completed');
      expect(state.message).toBe('Target area cleared.');
    });
  });

  it('a launch marks the server as started now, so an older status document is not its progress', async () => {
    const { run, state } = await started(worldWith([testJob('job-1')]));
    await run.execute('job-1');
    expect(state.server).toEqual({ profileId: 'world-1', server: { kind: 'ours', pid: 4242 }, startedAt: NOW });
  });

  it.each([
    ['pause', 'paused', 'Pause'],
    ['abort', 'aborted', 'Cancel'],
  ] as const)('%s of an active job whose server this run did not start says the server was not told and how to stop it', async (action, to, label) => {
    const { run, workspace, state, fake } = await started(worldWith([testJob('job-1', 'active')]));
    fake
      .on('control_managed_pregen_runner', () => {
        throw new Error('managed runner was not started by VRL');
      })
      .on('managed_pregen_runner_status', stopped)
      .on('inspect_managed_world_lock', () => ({ held: true, pid: 4711 }));
    await run.queueAction('job-1', action);
    if (action === 'abort') await workspace.confirmAction({ eulaAccepted: false });
    expect(statusOf(state, 'job-1')).toBe(to);
    expect(state.message).toBe(
      `${label} applied to job-1, but its server could not be told: it was not started by this run of VRL. Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.`,
    );
  });
});
