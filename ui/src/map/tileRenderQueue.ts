/**
 * Bounded worker pool that sends tile jobs to the native sampler. Workers are asynchronous loops
 * on the UI thread sharing one cursor; work of a superseded render generation is dropped (not
 * requested, not cached, not counted as failed), and single failures never stop the others.
 * Queues that run side by side share request slots, so together they keep the sampler exactly
 * as busy as one queue would. Also holds the two decisions the render pipeline takes after a
 * queue has run.
 */
import type { TileJob, TileResult } from '../render/renderSession';

export interface TileRenderQueueSummary {
  generation: number;
  scheduled: number;
  completed: number;
  failed: number;
  droppedStale: number;
}

export interface TileRenderQueueOptions {
  generation: number;
  jobs: readonly TileJob[];
  maxConcurrentJobs: number;
  isCurrentGeneration: (generation: number) => boolean;
  sample: (job: TileJob) => Promise<TileResult>;
  onTile: (tile: TileResult, job: TileJob) => void;
  onFailure?: (error: unknown, job: TileJob) => void;
  isDroppedError?: (error: unknown) => boolean;
}

/** At most `limit` requests out at once across the queues sharing the slots, granted in asking order. */
export interface RequestSlots {
  run<T>(request: () => Promise<T>): Promise<T>;
}

export function createRequestSlots(limit: number): RequestSlots {
  let free = Math.max(1, Math.floor(limit) || 1);
  const waiting: Array<() => void> = [];
  return {
    async run(request) {
      if (free > 0) free -= 1;
      else await new Promise<void>((resolve) => waiting.push(resolve));
      try {
        return await request();
      } finally {
        // A freed slot passes straight to the longest waiter.
        const next = waiting.shift();
        if (next) next();
        else free += 1;
      }
    },
  };
}

export async function runTileRenderQueue(options: TileRenderQueueOptions): Promise<TileRenderQueueSummary> {
  const { generation, jobs } = options;
  const summary: TileRenderQueueSummary = { generation, scheduled: jobs.length, completed: 0, failed: 0, droppedStale: 0 };
  const workers = Math.min(Math.max(1, Math.floor(options.maxConcurrentJobs) || 0), jobs.length);
  let cursor = 0;

  const settleFailure = (error: unknown, job: TileJob) => {
    if (!options.isCurrentGeneration(generation) || options.isDroppedError?.(error)) {
      summary.droppedStale += 1;
      return;
    }
    summary.failed += 1;
    options.onFailure?.(error, job);
  };

  async function worker(): Promise<void> {
    while (cursor < jobs.length) {
      const job = jobs[cursor++];
      if (!options.isCurrentGeneration(generation)) {
        summary.droppedStale += 1;
        continue;
      }
      let tile: TileResult;
      try {
        tile = await options.sample(job);
      } catch (error) {
        settleFailure(error, job);
        continue;
      }
      if (!options.isCurrentGeneration(generation)) {
        summary.droppedStale += 1;
        continue;
      }
      try {
        options.onTile(tile, job);
        summary.completed += 1;
      } catch (error) {
        settleFailure(error, job);
      }
    }
  }

  await Promise.all(Array.from({ length: workers }, () => worker()));
  return summary;
}

export interface TileRenderOutcome {
  visibleJobs: number;
  /** Visible jobs already cached before the queue ran. */
  cachedVisibleJobs: number;
  /** Whether cached tiles of an earlier render cover the viewport. */
  hasPreviousCoverage: boolean;
  missingJobs: number;
  summary: Pick<TileRenderQueueSummary, 'completed' | 'failed' | 'droppedStale'>;
}

/** Every missing tile of a fresh view failed: the run counts as failed. */
export function shouldDegradeTileRender(outcome: TileRenderOutcome): boolean {
  return (
    outcome.visibleJobs > 0 &&
    outcome.cachedVisibleJobs === 0 &&
    !outcome.hasPreviousCoverage &&
    outcome.missingJobs > 0 &&
    outcome.summary.failed === outcome.missingJobs
  );
}

export interface MissingTilesOutcome {
  visibleJobs: number;
  hasPreviousCoverage: boolean;
  /** Visible jobs still not cached after the queue. */
  remainingMissing: number;
  summary: Pick<TileRenderQueueSummary, 'completed' | 'failed' | 'droppedStale'>;
}

/** Keep the progressive mixed-detail picture rather than painting only the finished target tiles. */
export function shouldPreserveCanvasForMissingTiles(outcome: MissingTilesOutcome): boolean {
  const attempted = outcome.summary.completed + outcome.summary.failed + outcome.summary.droppedStale;
  return outcome.visibleJobs > 0 && outcome.hasPreviousCoverage && outcome.remainingMissing > 0 && attempted > 0;
}
