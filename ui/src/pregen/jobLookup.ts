import type { PregenControllerSnapshot } from './controllerStore';
import type { PregenJobV2 } from './job';

/** The queued job with this id, if the snapshot still holds it. */
export function findJob(snapshot: PregenControllerSnapshot, jobId: string): PregenJobV2 | undefined {
  return snapshot.queue.jobs.find((job) => job.jobId === jobId);
}
