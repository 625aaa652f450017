/**
 * The Pregen workspace's run control: Start with its confirmation, the execution (reset, staging,
 * launch), the queue actions, the graceful stop and the reading of the companion mod's status
 * while the Live tab is shown. Nothing here starts a job by itself.
 */
import { markRaw, onScopeDispose, watch } from 'vue';
import { enumerateChunkSelection, formatChunkCount, isSelectionLarge } from './chunkSelection';
import type { PregenJobStatus, PregenJobV2 } from './job';
import { assertJobFitsBridge } from './jobRequestSize';
import { assertProfileAcceptsJob } from './managedWorldProfile';
import type { PregenWorkspace } from './pregenWorkspace';
import { buildRuntimeJob } from './runtimeJob';
import { observeWorldServer, onManagedWorld, outsideHolderText, UNKNOWN_SERVER, type WorldServer } from './worldServer';
import { errorText } from '../shared/errorText';

export type PregenQueueAction = 'pause' | 'resume' | 'duplicate' | 'abort' | 'raise' | 'lower' | 'remove';

export const TELEMETRY_PERIOD_MS = 1500;

const ACTION_LABELS: Record<PregenQueueAction, string> = {
  pause: 'Pause',
  resume: 'Resume',
  duplicate: 'Duplicate',
  abort: 'Cancel',
  raise: 'Higher priority',
  lower: 'Lower priority',
  remove: 'Removed from the list',
};

export interface RunControlTimers {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const GLOBAL_TIMERS: RunControlTimers = {
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

/** The protection zone ids typed in the form, comma separated. */
export function overrideIdsOf(text: string): string[] {
  return text
    .split(',')
    .map((id) => id.trim())
    .filter((id) => id !== '');
}

/** Two answers about a server are the same when their kind and process are. */
function serverKey(server: WorldServer): string {
  return server.kind === 'ours' || server.kind === 'outside' ? `${server.kind}:${server.pid}` : server.kind;
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export function createRunControl(workspace: PregenWorkspace, timers: RunControlTimers = GLOBAL_TIMERS) {
  const { state, client, store, guard, setMessage, takeSnapshot } = workspace;

  function findJob(jobId: string): PregenJobV2 | undefined {
    return state.snapshot.queue.jobs.find((job) => job.jobId === jobId);
  }

  function worldNameOf(profileId: string): string {
    return Object.hasOwn(state.snapshot.profiles, profileId) ? state.snapshot.profiles[profileId]!.displayName : profileId;
  }

  /** Counts the launches of this page, so an answer about the server from before one is dropped. */
  let serverLaunches = 0;

  // ---- Start --------------------------------------------------------------------------------------
  async function requestRun(jobId: string) {
    const job = findJob(jobId);
    if (!job) return;
    const destructive = job.operation !== 'generate';
    let accepted: boolean;
    try {
      accepted = (await client.readPregenEulaState(job.profileId)).accepted;
    } catch (error) {
      setMessage(errorText(error));
      return;
    }
    const name = worldNameOf(job.profileId);
    const large = isSelectionLarge(job.selection) ? 'This is a large operation and may use substantial time and disk space. ' : '';
    const tail = destructive ? 'Terrain, entities, and POI data are backed up before reset.' : 'The configured server runtime will be launched.';
    workspace.openConfirmation({
      kind: destructive ? 'reset' : 'start',
      title: destructive ? `Reset and run for ${name}?` : `Start pregeneration for ${name}?`,
      message: `${formatChunkCount(job.chunkCount)} chunks in ${job.dimensionId}. ${large}${tail}`,
      phrase: `${destructive ? 'RESET' : 'START'} ${job.profileId}`,
      confirmLabel: destructive ? 'Reset and run' : 'Start',
      danger: destructive,
      requireEula: !accepted,
      action: async (consent) => {
        if (!accepted) await client.acceptPregenEula(job.profileId, consent.eulaAccepted);
        await execute(jobId);
      },
    });
  }

  function execute(jobId: string) {
    return guard.run(async () => {
      const job = findJob(jobId);
      if (!job) return;
      const profile = Object.hasOwn(state.snapshot.profiles, job.profileId) ? state.snapshot.profiles[job.profileId] : undefined;
      if (!profile) throw new Error(`Managed world ${job.profileId} is no longer available.`);
      assertProfileAcceptsJob(profile, job.dimensionId, job.profileFingerprint);
      const overrides = overrideIdsOf(state.form.overrideIds);
      assertJobFitsBridge(job, overrides);
      const chunks = enumerateChunkSelection(job.selection);
      // The steps that need the world free say, when they fail on a held world, what holds it.
      const onWorld = <T>(step: () => Promise<T>) => onManagedWorld(client, job.profileId, step);
      if (job.operation !== 'generate') {
        await onWorld(() => client.resetManagedWorldChunks(job.profileId, job.dimensionId, `reset-${jobId}`, chunks, overrides));
        if (job.operation === 'reset') {
          await store.setJobStatus(jobId, 'completed');
          takeSnapshot();
          setMessage(`Reset job ${jobId} completed with a restorable backup.`);
          return;
        }
      }
      await onWorld(() => client.stageManagedPregenJob(job.profileId, buildRuntimeJob(job, chunks)));
      const startedAt = workspace.now();
      const launched = await onWorld(() => client.launchManagedPregenRunner(job.profileId));
      serverLaunches += 1;
      state.server = { profileId: job.profileId, server: { kind: 'ours', pid: launched.pid ?? 0 }, startedAt };
      await store.setJobStatus(jobId, 'active');
      takeSnapshot();
      setMessage(`Runner started with PID ${launched.pid}.`);
      state.tab = 'live';
    });
  }

  // ---- queue actions ------------------------------------------------------------------------------
  function queueAction(jobId: string, action: PregenQueueAction) {
    const job = findJob(jobId);
    if (!job) return Promise.resolve();
    if (action !== 'abort') return applyAction(jobId, action);
    workspace.openConfirmation({
      kind: 'cancel',
      title: `Cancel ${jobId}?`,
      message: job.status === 'active' ? 'The runner will stop this job and retain its checkpoint.' : 'The queued job will be cancelled.',
      confirmLabel: 'Cancel job',
      danger: true,
      action: () => applyAction(jobId, 'abort'),
    });
    return Promise.resolve();
  }

  /**
   * Tells the runner; when that fails because the server is gone, the job takes the status it
   * would have taken at start-up, and the status line says so. Answers that text, or nothing.
   */
  async function controlActive(job: PregenJobV2, command: 'pause' | 'cancel', target: PregenJobStatus): Promise<string | undefined> {
    try {
      await client.controlManagedPregenRunner(job.profileId, job.jobId, command);
    } catch (failure) {
      let server;
      try {
        server = await observeWorldServer(client, job.profileId);
      } catch {
        throw failure;
      }
      if (server.kind === 'ours') throw failure;
      await store.setJobStatus(job.jobId, target);
      const label = ACTION_LABELS[command === 'pause' ? 'pause' : 'abort'];
      if (server.kind === 'outside') {
        return `${label} applied to ${job.jobId}, but its server could not be told: it was not started by this run of VRL. ${outsideHolderText(server.pid)}`;
      }
      return `${label} applied to ${job.jobId}: its server had stopped, so the runner was not told.`;
    }
    await store.setJobStatus(job.jobId, target);
    return undefined;
  }

  /** A runner that refuses the resume leaves the job queued, to be started again. */
  async function resume(job: PregenJobV2): Promise<string | undefined> {
    try {
      await client.controlManagedPregenRunner(job.profileId, job.jobId, 'resume');
      await store.setJobStatus(job.jobId, 'active');
      return undefined;
    } catch (failure) {
      await store.setJobStatus(job.jobId, 'queued');
      return `Resume applied to ${job.jobId}: it is queued again because the runner refused to resume it (${errorText(failure)}). Start it to run it.`;
    }
  }

  function applyAction(jobId: string, action: PregenQueueAction) {
    return guard.run(async () => {
      const job = findJob(jobId);
      if (!job) return;
      let note: string | undefined;
      if (action === 'remove') await store.remove(jobId);
      else if (action === 'raise' || action === 'lower') await store.reprioritize(jobId, job.priority + (action === 'raise' ? 1 : -1));
      else if ((action === 'pause' || action === 'abort') && job.status === 'active') {
        note = await controlActive(job, action === 'pause' ? 'pause' : 'cancel', action === 'pause' ? 'paused' : 'aborted');
      } else if (action === 'pause') await store.setJobStatus(jobId, 'paused');
      else if (action === 'resume') {
        if (job.status === 'paused') note = await resume(job);
      } else if (action === 'abort') await store.setJobStatus(jobId, 'aborted');
      else {
        const t = workspace.now();
        await store.duplicate(jobId, `${jobId}-copy-${t}`, t);
      }
      takeSnapshot();
      setMessage(note ?? `${ACTION_LABELS[action]} applied to ${jobId}.`);
    });
  }

  // ---- the world's server ---------------------------------------------------------------------------

  /** The active job's world, else the selected one. */
  function watchedProfileId(): string {
    return workspace.activeJob.value?.profileId ?? state.form.profileId;
  }

  /** Asks what runs the watched world; an answer that cannot be read leaves it unknown. */
  async function observeServer() {
    const profileId = watchedProfileId();
    if (profileId === '') {
      state.server = UNKNOWN_SERVER;
      return;
    }
    const launches = serverLaunches;
    let server;
    try {
      server = await observeWorldServer(client, profileId);
    } catch {
      server = { kind: 'unknown' as const };
    }
    // An answer asked for before a launch of this page is older than the server it launched.
    if (launches !== serverLaunches) return;
    const known = state.server;
    // The same answer changes nothing; the same server keeps the time this page started it.
    if (known.profileId === profileId && serverKey(known.server) === serverKey(server)) return;
    state.server = { profileId, server };
  }

  /** "stop" to the server this page started for the watched world, whether or not a job is active. */
  function stopRunner() {
    const profileId = watchedProfileId();
    if (profileId === '') return Promise.resolve();
    return guard.run(async () => {
      await client.stopManagedPregenRunner(profileId);
      setMessage('Graceful server stop requested.');
    });
  }

  // ---- telemetry ----------------------------------------------------------------------------------
  let telemetryText = '';

  async function readTelemetry() {
    const profileId = workspace.activeJob.value?.profileId ?? state.form.profileId;
    if (profileId === '') return;
    try {
      const reply = await client.readManagedPregenStatus(profileId);
      const document = typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? reply : {};
      // A read that changes nothing keeps the object, so the Live panel is not drawn again.
      const text = JSON.stringify(document);
      if (text !== telemetryText) {
        telemetryText = text;
        state.telemetry = markRaw(document);
      }
      const jobId = textOf(document.jobId);
      const job = findJob(jobId);
      if (job && textOf(document.state) === 'completed' && job.status !== 'completed') {
        await store.setJobStatus(jobId, 'completed');
        takeSnapshot();
      }
      state.lastTelemetryError = '';
    } catch (error) {
      const message = errorText(error);
      if (message === state.lastTelemetryError) return;
      setMessage(message);
      state.lastTelemetryError = message;
    }
  }

  /** One read of the companion mod's status document, and of what runs its world. */
  async function refreshTelemetry() {
    await Promise.all([observeServer(), readTelemetry()]);
  }

  let timer: unknown;
  let serverTimer: unknown;

  function stopPolling() {
    if (timer !== undefined) timers.clearInterval(timer);
    timer = undefined;
    stopServerPolling();
  }

  function stopServerPolling() {
    if (serverTimer !== undefined) timers.clearInterval(serverTimer);
    serverTimer = undefined;
  }

  const liveJob = () => state.tab === 'live' && workspace.activeJob.value !== undefined;

  // While the Live tab shows an active job: the status document and the server, at once and every
  // period. Every new snapshot counts as a change of the active job while one exists.
  watch(
    () => [state.tab, workspace.activeJob.value, state.snapshot] as const,
    () => {
      if (timer !== undefined) timers.clearInterval(timer);
      timer = undefined;
      if (!liveJob()) return;
      void refreshTelemetry();
      timer = timers.setInterval(() => void refreshTelemetry(), TELEMETRY_PERIOD_MS);
    },
    { immediate: true },
  );

  // Otherwise, while the Live or Queue tab shows a world whose server runs or has not been asked
  // about: the server alone, so a server left up after its job shows until it stops.
  watch(
    () => [state.tab, workspace.activeJob.value, watchedProfileId(), `${state.server.profileId}/${serverKey(state.server.server)}`] as const,
    ([tab, active, profileId]) => {
      stopServerPolling();
      if (liveJob() || (tab !== 'live' && tab !== 'queue') || profileId === '') return;
      const known = state.server;
      const unsettled = known.profileId !== profileId || known.server.kind !== 'none';
      if (active === undefined && !unsettled) return;
      void observeServer();
      serverTimer = timers.setInterval(() => void observeServer(), TELEMETRY_PERIOD_MS);
    },
    { immediate: true },
  );
  onScopeDispose(stopPolling);

  return { requestRun, execute, queueAction, stopRunner, refreshTelemetry, observeServer, stopPolling };
}
