import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  averagePerSample,
  coarsePassGrid,
  createInitialMapRenderDiagnostics,
  createMapRenderProgress,
  finalRunPhase,
  formatMapRenderProgressLabel,
  hitRatePercent,
  idleMapRenderProgress,
  mapRenderProgressPercent,
  renderPerformanceReadoutItems,
  shortenDensityFunctionId,
  shouldRunCoarsePass,
  shouldTreatVisibleRenderComplete,
} from './mapRenderProgress';
import { MapRenderScheduler } from './mapRenderScheduler';
import { expectedStackLevel } from '../render/stackLevel';
import { createVisibleTileJobs } from './tileGrid';

describe('progress record', () => {
  const base = { revision: 'r:1', generation: 1, quality: 'high' };

  it('rounds counts, defaults completed to the target and derives coverage', () => {
    expect(createMapRenderProgress({ ...base, phase: 'rendering', visibleTiles: 8, targetTiles: 6.4, queuedTiles: Number.NaN, failedTiles: -2 })).toEqual({
      ...base,
      phase: 'rendering',
      visibleTiles: 8,
      queuedTiles: 0,
      targetTiles: 6,
      completedTiles: 6,
      failedTiles: 0,
      droppedStaleTiles: 0,
      fallbackTiles: 0,
      targetCoverage: 0.75,
    });
  });

  it.each([
    ['complete', 1],
    ['error', 0],
  ] as const)('without visible tiles in phase %s has coverage %d', (phase, coverage) => {
    expect(createMapRenderProgress({ ...base, phase }).targetCoverage).toBe(coverage);
  });

  it('adds the compare baseline so completion covers both layers', () => {
    const progress = createMapRenderProgress({
      ...base,
      phase: 'complete',
      visibleTiles: 4,
      targetTiles: 4,
      baseline: { visibleTiles: 4, targetTiles: 3, fallbackTiles: 1, queuedTiles: 0, failedTiles: 1, droppedStaleTiles: 0, complete: false },
    });
    expect(progress).toMatchObject({ visibleTiles: 8, targetTiles: 7, completedTiles: 7, failedTiles: 1, fallbackTiles: 1 });
    expect(shouldTreatVisibleRenderComplete(progress)).toBe(false);
  });

  it.each([
    [{ phase: 'complete', visibleTiles: 4, targetTiles: 4 }, true],
    [{ phase: 'partial', visibleTiles: 4, targetTiles: 4 }, false],
    [{ phase: 'complete', visibleTiles: 4, targetTiles: 3 }, false],
    [{ phase: 'complete', visibleTiles: 4, targetTiles: 4, droppedStaleTiles: 1 }, false],
    [{ phase: 'complete', visibleTiles: 4, targetTiles: 4, queuedTiles: 1 }, false],
  ] as const)('completion of %j: %s', (counts, expected) => {
    expect(shouldTreatVisibleRenderComplete(createMapRenderProgress({ ...base, ...counts }))).toBe(expected);
  });

  it.each([
    [{ targetCoverage: 1, remainingMissing: 0, failed: 0, dropped: 0, compareActive: false, baselineComplete: false }, 'complete'],
    [{ targetCoverage: 1, remainingMissing: 0, failed: 0, dropped: 1, compareActive: false, baselineComplete: true }, 'partial'],
    [{ targetCoverage: 1, remainingMissing: 0, failed: 0, dropped: 0, compareActive: true, baselineComplete: false }, 'partial'],
    [{ targetCoverage: 0.99, remainingMissing: 0, failed: 0, dropped: 0, compareActive: false, baselineComplete: true }, 'partial'],
  ])('run end %j is %s', (input, phase) => {
    expect(finalRunPhase(input)).toBe(phase);
  });
});

describe('coarse pass', () => {
  it.each([
    [3, 96, true],
    [2, 96, false],
    [10, 64, false],
    [3, 256, true],
  ])('%d missing jobs at tile size %d: %s', (missing, size, expected) => {
    expect(shouldRunCoarsePass(missing, size)).toBe(expected);
  });

  it('covers exactly the squares of the target tiles with a sixteenth of the samples', () => {
    const viewport = { minX: -300, minZ: -200, maxX: 300, maxZ: 200 };
    const fine = createVisibleTileJobs({ id: 's' }, 'r', viewport, 96, 1.5);
    const grid = coarsePassGrid(96, 1.5);
    expect(grid).toEqual({ tileSize: 24, stepQuart: 6, surfaceAccuracy: 'estimate', computeTerrain: false });
    const coarse = createVisibleTileJobs({ id: 's' }, 'r', viewport, grid.tileSize, grid.stepQuart);
    const squares = (jobs: typeof fine) => jobs.map((j) => JSON.stringify(j.boundsQuart)).sort();
    expect(squares(coarse)).toEqual(squares(fine));
  });
});

describe('diagnostics display', () => {
  it.each([
    ['', '--'],
    ['<none>', '<none>'],
    ['minecraft:overworld/depth', 'minecraft:overworld/depth'],
    ['mod:a/b/c/d', 'mod:c/d'],
    ['plain', ':plain'],
    ['averyveryverylongnamespace:x/yyyyyyyyyyyy/zzzzzzzzzzzz', '...space:yyyyyyyyyyyy/zzzzzzzzzzzz'],
  ])('shortens %j to %j', (id, short) => {
    expect(shortenDensityFunctionId(id)).toBe(short);
  });

  it('averages and rates only with samples', () => {
    expect(averagePerSample(30, 4)).toBe(7.5);
    expect(averagePerSample(30, 0)).toBeUndefined();
    expect(averagePerSample(Number.NaN, 3)).toBeUndefined();
    expect(hitRatePercent(2, 1)).toBe(67);
    expect(hitRatePercent(0, 0)).toBeUndefined();
  });

  it('lists the readout items, optional ones only when non-zero', () => {
    const d = {
      ...createInitialMapRenderDiagnostics(),
      quality: 'high',
      completed: 5,
      queuedJobs: 3,
      visibleTiles: 8,
      tileSampleSize: 256,
      stepQuart: 0.5625,
      surfaceAccuracy: 'local' as const,
      computeTerrain: false,
      previewHeightLimit: 2032,
      renderRunId: 7,
      sampleStepBlocks: 2.25,
      targetCoverage: 0.625,
      fallbackTiles: 2,
      persistentMisses: 4,
      nativeTileMsTotal: 90,
      nativeTileSamples: 4,
      sourceKind: 'vanilla' as const,
      sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
      surfaceDensityFunctionId: '<none>',
      terrainDensityFunctionId: 'minecraft:vrl_next/default_terrain',
      stackUploadStatus: 'uploaded' as const,
      stackUploadMs: 12.4,
    };
    // A stack as tall as the highest limit.
    const stackLevel = { minY: -64, maxY: 2032 };
    const items = renderPerformanceReadoutItems({ diagnostics: d, stackLevel, rasterWidth: 320, lastPaintRasterHits: 1, lastPaintRasterMisses: 2 });
    expect(items.map((i) => i.text)).toEqual([
      'high', '5/3', 'vis 8', 'q 0', 'tile 256', 'step 0.56', 'surfq local', 'cave off', 'Y 320', 'height 2031', 'terr off', 'run 7',
      '2.25b', '320px', 'coverage 63% target / 2 fallback', 'disk 0/4', 'native 22.5ms', 'rast now 1/2', 'vanilla', 'surf <none>',
      'terr minecraft:vrl_next/default_terrain', 'uploaded 12ms',
    ]);
    expect(items.find((i) => i.text === 'vanilla')?.title).toBe('vanilla:1.21.1:minecraft:overworld');
  });
});

describe('the readout\'s Y and height', () => {
  it.each([
    // dimension, view, limit, Y of the run, readout: the heights the stack is searched between.
    ['minecraft:overworld', 'surface', 320, 320, ['Y 320', 'height 319']],
    ['minecraft:overworld', 'surface', 512, 512, ['Y 320', 'height 319']],
    ['minecraft:the_nether', 'surface', 320, 320, ['Y 128', 'height 127']],
    ['minecraft:the_end', 'surface', 2032, 2032, ['Y 128', 'height 127']],
    ['minecraft:the_nether', 'cave-full', 320, 20, ['Y 20', 'height 127']],
  ] as const)('in %s, %s view, height limit %i, Y %i: %j', (dimension, _view, previewHeightLimit, yLevel, expected) => {
    const d = { ...createInitialMapRenderDiagnostics(), previewHeightLimit, yLevel };
    const items = renderPerformanceReadoutItems({
      diagnostics: d,
      stackLevel: expectedStackLevel(dimension),
      rasterWidth: 256,
      lastPaintRasterHits: 0,
      lastPaintRasterMisses: 0,
    }).map((i) => i.text);
    expect(items.slice(8, 10)).toEqual(expected);
  });
});

describe('MapRenderScheduler', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(nativeReady = true) {
    const runs: number[] = [];
    const markers: number[] = [];
    const gates: Array<() => void> = [];
    const settledChanges: boolean[] = [];
    const scheduler: MapRenderScheduler = new MapRenderScheduler({
      runRender: (generation) => {
        runs.push(generation);
        return new Promise<void>((resolve) => gates.push(resolve));
      },
      sendMarker: async (generation) => void markers.push(generation),
      isNativeReady: () => nativeReady,
      onSettledChange: (settled) => settledChanges.push(settled),
    });
    const finishRun = async () => {
      gates.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    };
    return { scheduler, runs, markers, finishRun, settledChanges };
  }

  it('is settled only with no run in flight or wanted and no timer waiting, and tells each change once', async () => {
    const { scheduler, finishRun, settledChanges } = setup();
    expect(scheduler.settled).toBe(true);
    scheduler.scheduleRender();
    scheduler.scheduleRender();
    expect(scheduler.settled).toBe(false);
    await finishRun();
    expect(scheduler.settled).toBe(false); // the second request runs now
    await finishRun();
    expect(scheduler.settled).toBe(true);
    expect(settledChanges).toEqual([false, true]);

    // A drag: throttled renders, then the refinement 250 ms after the last input.
    scheduler.setInteracting(true);
    scheduler.scheduleInteractiveRenderThrottled();
    scheduler.scheduleIdleRefinement();
    expect(scheduler.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(180);
    await finishRun();
    expect(scheduler.settled).toBe(false); // the refinement is still to come
    await vi.advanceTimersByTimeAsync(70);
    expect(scheduler.settled).toBe(false);
    await finishRun();
    expect(scheduler.settled).toBe(true);
    expect(settledChanges).toEqual([false, true, false, true]);

    scheduler.scheduleIdleRefinement();
    scheduler.dispose();
    expect(scheduler.settled).toBe(true);
  });

  it('runs two requests made during a run as one further run for the newest generation', async () => {
    const { scheduler, runs, finishRun } = setup();
    scheduler.scheduleRender();
    scheduler.scheduleRender();
    scheduler.scheduleRender();
    expect(runs).toEqual([1]);
    await finishRun();
    expect(runs).toEqual([1, 3]);
    await finishRun();
    expect(runs).toEqual([1, 3]);
    expect(scheduler.isRunInFlight).toBe(false);
  });

  it('sends markers in generation order and none without native rendering', async () => {
    const ready = setup();
    ready.scheduler.scheduleRender();
    ready.scheduler.scheduleRender();
    await vi.advanceTimersByTimeAsync(0);
    expect(ready.markers).toEqual([1, 2]);
    await expect(ready.scheduler.markerFor(2)).resolves.toBeUndefined();
    const off = setup(false);
    off.scheduler.scheduleRender();
    await vi.advanceTimersByTimeAsync(0);
    expect(off.markers).toEqual([]);
  });

  it('renders a continuous drag at most every 180 ms and refines 250 ms after the last input', async () => {
    const { scheduler, runs, finishRun } = setup();
    scheduler.setInteracting(true);
    for (let t = 0; t < 400; t += 20) {
      scheduler.scheduleInteractiveRenderThrottled();
      await vi.advanceTimersByTimeAsync(20);
      if (runs.length > 0 && scheduler.isRunInFlight) await finishRun();
    }
    // Input for 400 ms: throttle timers fired at 180 and 360 ms; the one started at 360 is still pending.
    expect(runs.length).toBe(2);
    expect(scheduler.interacting).toBe(true);
    scheduler.scheduleIdleRefinement();
    await vi.advanceTimersByTimeAsync(200);
    expect(runs.length).toBe(3);
    expect(scheduler.interacting).toBe(true);
    await finishRun();
    await vi.advanceTimersByTimeAsync(49);
    expect(runs.length).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(scheduler.interacting).toBe(false);
    expect(runs.length).toBe(4);
    expect(runs[3]).toBe(scheduler.generation);
  });

  it('starts no run while the interactive timer is pending, even for a normal request', async () => {
    const { scheduler, runs } = setup();
    scheduler.scheduleInteractiveRenderThrottled();
    scheduler.scheduleRender();
    expect(runs).toEqual([]);
    await vi.advanceTimersByTimeAsync(180);
    expect(runs).toEqual([2]);
    expect(scheduler.isCurrent(2)).toBe(true);
  });

  it('drops pending work and timers on dispose', async () => {
    const { scheduler, runs } = setup();
    scheduler.scheduleInteractiveRenderThrottled();
    scheduler.scheduleIdleRefinement();
    scheduler.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(runs).toEqual([]);
  });
});

describe('percent and label', () => {
  it('describes map progress the way the quick strip shows it', () => {
    const p = { ...idleMapRenderProgress('r:2', 2, 'medium'), phase: 'rendering' as const, targetCoverage: 0.456, targetTiles: 12, visibleTiles: 20 };
    expect(formatMapRenderProgressLabel(p)).toBe('Rendering medium (46% target, 12/20)');
    expect(mapRenderProgressPercent({ ...p, phase: 'uploading', visibleTiles: 0 })).toBe(5);
    expect(formatMapRenderProgressLabel({ ...p, phase: 'complete', completedTiles: 12 })).toBe('Map ready (medium, 12/12 tiles)');
  });
});
