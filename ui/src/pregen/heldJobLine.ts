/**
 * The status line that start-up writes for an active job whose world a server from before this
 * run of the program still holds. It says how things stand, so it follows the job and its world
 * until another message replaces it: once the job completes or the server lets the world go, it
 * says that instead.
 */
import type { PregenJobV2 } from './job';
import { outsideHolderText, type WorldServerState } from './worldServer';

export function heldJobLine(jobId: string, pid: number | null): string {
  return `${jobId} stays active because its world is still held. ${outsideHolderText(pid)}`;
}

/** The line for the job and its world's server as they are now; undefined while nothing known changes it. */
export function heldJobLineNow(jobId: string, job: PregenJobV2 | undefined, world: WorldServerState): string | undefined {
  if (job?.status === 'completed') return `${jobId} completed.`;
  if (job?.status !== 'active') return `${jobId} is no longer active.`;
  if (world.profileId !== job.profileId) return undefined;
  switch (world.server.kind) {
    case 'outside':
      return heldJobLine(jobId, world.server.pid);
    case 'none':
      return `The server that held the world of ${jobId} stopped. Start the job to run it again, or cancel it.`;
    case 'ours':
      return `${jobId} runs on the server this page started (PID ${world.server.pid}).`;
    case 'unknown':
      return undefined;
  }
}
