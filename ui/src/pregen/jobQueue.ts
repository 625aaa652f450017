/**
 * The one queue of every managed world's jobs, and the rules that change it. Each operation
 * returns a new queue and leaves its input as it was, so the store can save before it adopts.
 */
import { chunkKey, enumerateChunkSelection } from './chunkSelection';
import { isFinishedStatus, isWaitingStatus, type PregenJobStatus, type PregenJobV2 } from './job';
import { jsonCopy } from '../shared/jsonCopy';

export const PREGEN_QUEUE_SCHEMA = 'veyra-relief-lab.pregen-queue.v2';

export interface PregenQueueV2 {
  schema: string;
  jobs: PregenJobV2[];
}

export function createQueue(): PregenQueueV2 {
  return { schema: PREGEN_QUEUE_SCHEMA, jobs: [] };
}

function findJob(queue: PregenQueueV2, jobId: string): PregenJobV2 {
  const job = queue.jobs.find((candidate) => candidate.jobId === jobId);
  if (!job) throw new Error(`Unknown pregen job: ${jobId}`);
  return job;
}

function replaceJob(queue: PregenQueueV2, jobId: string, change: Partial<PregenJobV2>): PregenQueueV2 {
  return { ...queue, jobs: queue.jobs.map((job) => (job.jobId === jobId ? { ...job, ...change } : job)) };
}

export function enqueueJob(queue: PregenQueueV2, job: PregenJobV2): PregenQueueV2 {
  if (queue.jobs.some((candidate) => candidate.jobId === job.jobId)) throw new Error(`Duplicate job id: ${job.jobId}`);
  return { ...queue, jobs: [...queue.jobs, job] };
}

/** At most one active job per managed world. */
export function setJobStatus(queue: PregenQueueV2, jobId: string, status: PregenJobStatus): PregenQueueV2 {
  const job = findJob(queue, jobId);
  if (status === 'active') {
    const busy = queue.jobs.some((other) => other.jobId !== jobId && other.profileId === job.profileId && other.status === 'active');
    if (busy) throw new Error(`Managed world ${job.profileId} already has an active job.`);
  }
  return replaceJob(queue, jobId, { status });
}

export function removeJob(queue: PregenQueueV2, jobId: string): PregenQueueV2 {
  const job = findJob(queue, jobId);
  if (!isFinishedStatus(job.status)) throw new Error('Only finished jobs can be removed from the queue.');
  return { ...queue, jobs: queue.jobs.filter((candidate) => candidate.jobId !== jobId) };
}

export function removeFinishedJobs(queue: PregenQueueV2): PregenQueueV2 {
  return { ...queue, jobs: queue.jobs.filter((job) => !isFinishedStatus(job.status)) };
}

export function reprioritizeQueuedJob(queue: PregenQueueV2, jobId: string, priority: number): PregenQueueV2 {
  if (!Number.isFinite(priority)) throw new Error('Pregen priority must be finite.');
  const job = findJob(queue, jobId);
  if (!isWaitingStatus(job.status)) throw new Error('Only waiting jobs may be reordered.');
  return replaceJob(queue, jobId, { priority });
}

export function duplicateQueuedJob(queue: PregenQueueV2, jobId: string, newJobId: string, createdAt: number): PregenQueueV2 {
  const job = findJob(queue, jobId);
  return enqueueJob(queue, { ...jsonCopy(job), jobId: newJobId, createdAt, status: 'queued' });
}

const STATUS_RANK: Record<PregenJobStatus, number> = { active: 0, paused: 1, queued: 2, completed: 3, failed: 3, aborted: 3 };

function statusRank(status: PregenJobStatus): number {
  return STATUS_RANK[status] ?? 3;
}

const collator = new Intl.Collator();

/** Display order: running, then paused, then queued, finished last; higher priority, then older, first. */
export function orderedJobs(queue: PregenQueueV2): PregenJobV2[] {
  return [...queue.jobs].sort(
    (a, b) =>
      statusRank(a.status) - statusRank(b.status) ||
      b.priority - a.priority ||
      a.createdAt - b.createdAt ||
      collator.compare(a.jobId, b.jobId),
  );
}

export type ChunkWorkOperation = 'generate' | 'reset';

/** One chunk that waiting or running jobs will touch, with what it needs and who asks. */
export interface QueuedChunkWork {
  profileId: string;
  dimensionId: string;
  chunkKey: string;
  operations: ChunkWorkOperation[];
  ownerJobIds: string[];
}

function operationSteps(job: PregenJobV2): ChunkWorkOperation[] {
  return job.operation === 'reset_then_generate' ? ['reset', 'generate'] : [job.operation];
}

/** Every chunk of the jobs once, ordered by world, dimension, then row (z) and column (x). */
export function buildWorkGraph(jobs: readonly PregenJobV2[]): QueuedChunkWork[] {
  const ordered = [...jobs].sort((a, b) => a.createdAt - b.createdAt || collator.compare(a.jobId, b.jobId));
  const seen = new Set<string>();
  const rows = new Map<string, QueuedChunkWork & { x: number; z: number }>();
  for (const job of ordered) {
    if (seen.has(job.jobId)) throw new Error(`Duplicate job id: ${job.jobId}`);
    seen.add(job.jobId);
    const steps = operationSteps(job);
    for (const chunk of enumerateChunkSelection(job.selection)) {
      const key = chunkKey(chunk);
      const rowKey = `${job.profileId}\u0000${job.dimensionId}\u0000${key}`;
      let row = rows.get(rowKey);
      if (!row) {
        row = { profileId: job.profileId, dimensionId: job.dimensionId, chunkKey: key, operations: [], ownerJobIds: [], x: chunk.x, z: chunk.z };
        rows.set(rowKey, row);
      }
      if (!row.ownerJobIds.includes(job.jobId)) row.ownerJobIds.push(job.jobId);
      for (const step of steps) {
        if (row.operations[row.operations.length - 1] !== step) row.operations.push(step);
      }
    }
  }
  return [...rows.values()]
    .sort(
      (a, b) =>
        collator.compare(a.profileId, b.profileId) || collator.compare(a.dimensionId, b.dimensionId) || a.z - b.z || a.x - b.x,
    )
    .map(({ x: _x, z: _z, ...row }) => ({ ...row, ownerJobIds: [...row.ownerJobIds].sort(codeUnitOrder) }));
}

function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
