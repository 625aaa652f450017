/** The Pregen workspace's start-up: the stored worlds and queue, and the jobs a shutdown interrupted. */
import { watch, type ComputedRef } from 'vue';
import { heldJobLine, heldJobLineNow } from './heldJobLine';
import type { PregenJobV2 } from './job';
import { findJob } from './jobLookup';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { observeWorldServer, type WorldServer } from './worldServer';
import { errorText } from '../shared/errorText';

function worldCountMessage(count: number): string {
  if (count === 0) return 'No managed world configured. Add one to start planning.';
  return `${count} managed ${count === 1 ? 'world' : 'worlds'} available. Select one to begin.`;
}

export interface WorkspaceStartUpParts {
  activeJob: ComputedRef<PregenJobV2 | undefined>;
  selectProfile(profileId: string): Promise<void>;
}

export function createWorkspaceStartUp(context: PregenWorkspaceContext, parts: WorkspaceStartUpParts) {
  const { state, client, store, setMessage, takeSnapshot } = context;

  /** The held job's line while the status line still shows it (see heldJobLine.ts). */
  let held: { jobId: string; text: string } | undefined;

  // The line follows its job and the server of its world, until another message replaces it.
  watch(
    () => [state.snapshot, state.server, state.message] as const,
    () => {
      if (held === undefined) return;
      if (state.message !== held.text) {
        held = undefined;
        return;
      }
      const job = findJob(state.snapshot, held.jobId);
      const next = heldJobLineNow(held.jobId, job, state.server);
      if (next === undefined || next === held.text) return;
      held = job?.status === 'active' ? { jobId: held.jobId, text: next } : undefined;
      setMessage(next);
    },
  );

  /** What runs a world's server now; a failed question counts as nothing running. */
  async function serverAtStartUp(profileId: string): Promise<WorldServer> {
    try {
      return await observeWorldServer(client, profileId);
    } catch {
      return { kind: 'none' };
    }
  }

  /**
   * An active job whose server is gone is paused. One whose world is still held by a server this
   * run of the program did not start stays active, so its progress and the way to stop it show;
   * the world of the first active job left is selected again.
   */
  async function startUp() {
    try {
      const ids = await client.listPregenControllerDocuments('managed_world');
      await store.hydrate(ids, []);
      const first = store.snapshot();
      const references = Object.values(first.profiles).flatMap((p) =>
        p.dimensions.map((dimension) => ({ profileId: p.profileId, dimensionId: dimension.dimensionId })),
      );
      await store.hydrate(ids, references);
      takeSnapshot();
      setMessage(worldCountMessage(ids.length));
      let startUpLine: { text: string; heldJobId?: string } | undefined;
      for (const job of state.snapshot.queue.jobs) {
        if (job.status !== 'active') continue;
        const server = await serverAtStartUp(job.profileId);
        if (server.kind === 'ours') continue;
        if (server.kind === 'outside') {
          startUpLine = { text: heldJobLine(job.jobId, server.pid), heldJobId: job.jobId };
          continue;
        }
        await store.setJobStatus(job.jobId, 'paused');
        startUpLine = { text: `${job.jobId} was interrupted by a previous shutdown and is now paused. Resume it from the Queue.` };
      }
      takeSnapshot();
      if (startUpLine !== undefined) setMessage(startUpLine.text);
      const active = parts.activeJob.value;
      if (active && Object.hasOwn(state.snapshot.profiles, active.profileId)) {
        await parts.selectProfile(active.profileId);
        if (startUpLine !== undefined) setMessage(startUpLine.text);
      }
      if (startUpLine?.heldJobId !== undefined) held = { jobId: startUpLine.heldJobId, text: startUpLine.text };
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  return { startUp };
}
