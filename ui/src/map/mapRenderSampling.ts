/**
 * A render run's native sampling: each request waits for one of the run's slots and is timed into
 * the run's statistics, and the quick coarse pass over fresh areas shares those slots with the
 * full-detail queue behind it.
 */
import { isStaleSamplerRefusal } from '../bridge/nativeRenderClient';
import type { RenderQualityPolicy } from '../render/renderQuality';
import type { RenderSession, TileJob, TileResult, TimedTileResult } from '../render/renderSession';
import { coarsePassGrid, type MapRenderDiagnostics, shouldRunCoarsePass } from './mapRenderProgress';
import { jobsMissingFrom, type MapRenderPlan } from './mapRenderPlan';
import type { TileCache } from './tileCache';
import { createVisibleTileJobs } from './tileGrid';
import { createRequestSlots, runTileRenderQueue } from './tileRenderQueue';

export interface TimedSamplerPorts {
  concurrency: number;
  diagnostics: MapRenderDiagnostics;
  sampleTile(job: TileJob): Promise<TimedTileResult>;
  now(): number;
  /** The statistics changed. */
  touch(): void;
}

/** Samples a job once a request slot is free, adding its times and the active count to the run's statistics. */
export function createTimedSampler(ports: TimedSamplerPorts): (job: TileJob) => Promise<TileResult> {
  const d = ports.diagnostics;
  const slots = createRequestSlots(ports.concurrency);
  return (job) =>
    slots.run(async () => {
      d.activeJobs += 1;
      ports.touch();
      const start = ports.now();
      try {
        const { tile, timing } = await ports.sampleTile(job);
        d.nativeTileMsTotal += ports.now() - start;
        d.nativeInvokeMsTotal += timing.invokeMs;
        d.decodeMsTotal += timing.decodeMs;
        d.nativeTileSamples += 1;
        return tile;
      } finally {
        d.activeJobs -= 1;
        ports.touch();
      }
    });
}

export interface CoarsePassInput {
  generation: number;
  session: RenderSession;
  revision: string;
  plan: MapRenderPlan;
  policy: RenderQualityPolicy;
  /** How many full-detail tiles are missing. */
  missingTiles: number;
  concurrency: number;
  sample(job: TileJob): Promise<TileResult>;
  memoryCache: TileCache;
  isCurrent(generation: number): boolean;
  scheduleRepaint(): void;
  setProgressive(on: boolean): void;
  flushRepaint(): void;
}

/**
 * Fills the fresh areas of the view with coarse tiles, repainting at most once per frame; settles
 * at once when no coarse pass is due. The full-detail queue starts beside it and takes each request
 * slot a coarse tile frees.
 */
export function startCoarsePass(input: CoarsePassInput): Promise<void> {
  const { generation, plan, policy, memoryCache } = input;
  if (!shouldRunCoarsePass(input.missingTiles, policy.tileSampleSize)) return Promise.resolve();
  const grid = coarsePassGrid(policy.tileSampleSize, plan.stepQuart);
  const coarseJobs = jobsMissingFrom(
    createVisibleTileJobs(input.session, input.revision, plan.bounds, grid.tileSize, grid.stepQuart, {
      ...plan.jobOptions,
      surfaceAccuracy: grid.surfaceAccuracy,
      computeTerrain: grid.computeTerrain,
    }),
    memoryCache,
  );
  if (coarseJobs.length === 0) return Promise.resolve();
  return runTileRenderQueue({
    generation,
    jobs: coarseJobs,
    maxConcurrentJobs: input.concurrency,
    isCurrentGeneration: (g) => input.isCurrent(g),
    sample: input.sample,
    onTile: (tile) => {
      memoryCache.set(tile);
      input.scheduleRepaint();
    },
    isDroppedError: isStaleSamplerRefusal,
  }).then(() => {
    if (!input.isCurrent(generation)) return;
    input.setProgressive(true);
    input.flushRepaint();
  });
}
