/**
 * The Queue tab's actions on a job: pause, resume, duplicate, cancel (after a confirmation),
 * priority and removal. An active job's runner is told; a runner that is gone is not waited for.
 */
import type { PregenJobStatus, PregenJobV2 } from './job';
import { findJob } from './jobLookup';
import type { PregenConfirmationRequest, PregenWorkspaceContext } from './pregenWorkspaceState';
import { observeWorldServer, outsideHolderText } from './worldServer';
import { errorText } from '../shared/errorText';

export type PregenQueueAction = 'pause' | 'resume' | 'duplicate' | 'abort' | 'raise' | 'lower' | 'remove';

const ACTION_LABELS: Record<PregenQueueAction, string> = {
  pause: 'Pause',
  resume: 'Resume',
  duplicate: 'Duplicate',
  abort: 'Cancel',
  raise: 'Higher priority',
  lower: 'Lower priority',
  remove: 'Removed from the list',
};

export function createJobQueueActions(context: PregenWorkspaceContext, openConfirmation: (request: PregenConfirmationRequest) => void) {
  const { state, client, store, guard, setMessage, takeSnapshot } = context;

  function queueAction(jobId: string, action: PregenQueueAction) {
    const job = findJob(state.snapshot, jobId);
    if (!job) return Promise.resolve();
    if (action !== 'abort') return applyAction(jobId, action);
    openConfirmation({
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
      const job = findJob(state.snapshot, jobId);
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
        const t = context.now();
        await store.duplicate(jobId, `${jobId}-copy-${t}`, t);
      }
      takeSnapshot();
      setMessage(note ?? `${ACTION_LABELS[action]} applied to ${jobId}.`);
    });
  }

  return { queueAction };
}
