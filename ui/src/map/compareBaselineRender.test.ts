import { describe, expect, it } from 'vitest';
import type { CompareDifferenceStats, CompareVisualOverlay } from './compareOverlay';
import type { NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import { createInitialRenderSession, type TileJob, type TileResult } from '../render/renderSession';
import { OVERWORLD_LEVEL } from '../render/stackLevel';
import { type BaselinePlan, CompareBaselineRender } from './compareBaselineRender';
import { haloTile } from '../testing/testTiles';
import { TileCache } from './tileCache';
import { createVisibleTileJobs } from './tileGrid';

const session = createInitialRenderSession(1_000);
const bounds = { minX: 0, minZ: 0, maxX: 128, maxZ: 64 };
const plan: BaselinePlan = {
  session,
  revision: `${session.id}:1`,
  bounds,
  tileSampleSize: 64,
  stepQuart: 1,
  caveView: 'off',
  yLevel: 320,
  previewHeightLimit: 320,
  mapViewMode: 'surface',
  maxConcurrentJobs: 8,
};
const mainJobs = (generation: number) =>
  createVisibleTileJobs(session, plan.revision, bounds, 64, 1, { previewHeightLimit: 320, yLevel: 320, renderLayer: 'main', renderRunId: generation });
const tileAt = (job: TileJob, height: number): TileResult => haloTile(job.tileKey, 64, () => height, { extra: { sampleKey: job.sampleKey } });

const overlay = { active: true, differenceFilter: 'all', baselineSourceStackFingerprint: 'profile:baseline' } as CompareVisualOverlay;
const stack = { sourceStackFingerprint: 'profile:baseline' } as NativeSourceProfilePreviewStackPayload;

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A baseline render whose native calls the test holds or fails; baseline tiles stand 2 blocks above the current ones. */
function harness(options: { install?: () => Promise<void>; marker?: () => Promise<void> } = {}) {
  let current = 1;
  const stats: Array<CompareDifferenceStats | undefined> = [];
  const installs: string[] = [];
  const mainCache = new TileCache();
  const render = new CompareBaselineRender({
    overlay: () => overlay,
    baselineStack: () => stack,
    isCurrent: (generation) => generation === current,
    setCurrentRenderRun: () => options.marker?.() ?? Promise.resolve(),
    installStack: async (revision) => {
      installs.push(revision);
      await options.install?.();
      return OVERWORLD_LEVEL;
    },
    sampleTile: async (job) => tileAt(job, 72),
    cache: new TileCache(),
    mainCache,
    clearPicture: () => undefined,
    scheduleFramePaint: () => undefined,
    paintBaseline: () => undefined,
    emitStats: (next) => stats.push(next),
  });
  return {
    render,
    stats,
    installs,
    /** The main run's tiles arrive. */
    fillMain: (jobs: readonly TileJob[]) => jobs.forEach((job) => mainCache.set(tileAt(job, 70))),
    startGeneration: () => ++current,
  };
}

describe('CompareBaselineRender statistics', () => {
  it('compares every current tile present when the main run reports, not those present when the baseline ended', async () => {
    const h = harness();
    const jobs = mainJobs(1);
    const progress = await h.render.render(1, jobs, plan);
    expect(progress.complete).toBe(true);
    // The baseline is done before any current tile has arrived: nothing is reported yet.
    expect(h.stats).toEqual([]);
    h.fillMain(jobs);
    h.render.reportStats(1, jobs, plan.previewHeightLimit);
    expect(h.stats).toHaveLength(1);
    expect(h.stats[0]).toMatchObject({ pairedTiles: jobs.length, changedPercent: 100, maxDelta: 2, averageDelta: 2 });
  });

  it('reports nothing for a run without current tiles', async () => {
    const h = harness();
    await h.render.render(1, mainJobs(1), plan);
    h.render.reportStats(1, mainJobs(1), plan.previewHeightLimit);
    expect(h.stats).toEqual([undefined]);
  });

  it.each([
    ['superseded while its stack installs', 'install'],
    ['superseded while its run marker is out', 'marker'],
  ] as const)('leaves a run %s to its successor, which reports', async (_, held) => {
    const gate = deferred();
    let calls = 0;
    const holdFirst = () => (++calls === 1 ? gate.promise : Promise.resolve());
    const h = harness(held === 'install' ? { install: holdFirst } : { marker: holdFirst });
    const first = h.render.render(1, mainJobs(1), plan);
    // A second request is skipped by the scheduler; the third runs.
    h.startGeneration();
    const generation = h.startGeneration();
    gate.resolve();
    await first;
    h.render.reportStats(1, mainJobs(1), plan.previewHeightLimit);
    expect(h.stats).toEqual([]);

    const jobs = mainJobs(generation);
    await h.render.render(generation, jobs, plan);
    h.fillMain(jobs);
    h.render.reportStats(generation, jobs, plan.previewHeightLimit);
    expect(h.stats.at(-1)).toMatchObject({ pairedTiles: jobs.length });
  });

  it('a slow install of a superseded run, ending after the current run reported, neither reports nor blocks the next run', async () => {
    const slow = deferred();
    let calls = 0;
    const h = harness({ install: () => (++calls === 1 ? slow.promise : Promise.resolve()) });
    const first = h.render.render(1, mainJobs(1), plan);
    const generation = h.startGeneration();
    const jobs = mainJobs(generation);
    h.fillMain(jobs);
    await h.render.render(generation, jobs, plan);
    h.render.reportStats(generation, jobs, plan.previewHeightLimit);
    slow.resolve();
    await first;
    h.render.reportStats(1, jobs, plan.previewHeightLimit);
    expect(h.stats).toHaveLength(1);
    expect(h.stats[0]).toMatchObject({ pairedTiles: jobs.length });

    const next = h.startGeneration();
    await h.render.render(next, mainJobs(next), plan);
    h.render.reportStats(next, mainJobs(next), plan.previewHeightLimit);
    expect(h.stats.at(-1)).toMatchObject({ pairedTiles: jobs.length });
  });

  it('a refused install fails the render, and its run reports nothing; a refused run marker is ignored', async () => {
    const refused = harness({ install: () => Promise.reject(new Error('preview stack of 9 bytes exceeds the 1 bytes kept')) });
    await expect(refused.render.render(1, mainJobs(1), plan)).rejects.toThrow('exceeds');
    refused.fillMain(mainJobs(1));
    refused.render.reportStats(1, mainJobs(1), plan.previewHeightLimit);
    expect(refused.stats).toEqual([]);

    const unmarked = harness({ marker: () => Promise.reject(new Error('stale render run')) });
    unmarked.fillMain(mainJobs(1));
    await unmarked.render.render(1, mainJobs(1), plan);
    unmarked.render.reportStats(1, mainJobs(1), plan.previewHeightLimit);
    expect(unmarked.stats.at(-1)).toMatchObject({ pairedTiles: 2 });
  });
});
