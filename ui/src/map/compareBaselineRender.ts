/**
 * The comparison's baseline render, run beside every main render run for the same generation
 * and visible jobs: install the isolated baseline stack under its own revision (once per
 * signature), sample the same tiles on the "compare" layer into the baseline cache (coarse
 * first) and report progress. The main run asks for the difference statistics once its own
 * tiles are final too: the baseline often ends first (its tiles cached, only the install to wait
 * for), and statistics taken then would miss current tiles still on their way.
 * Baseline tiles keep the main jobs' keys, so the two caches pair by key. Framework-free: the
 * map controller hands in the native calls, the caches and the paint callbacks.
 */
import type { CompareDifferenceStats, CompareVisualOverlay } from './compareOverlay';
import { computeCompareDifferenceStats } from './compareOverlay';
import { isStaleSamplerRefusal } from '../bridge/nativeRenderClient';
import { applyPreviewMapTarget, type NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import type { RenderSession, TileJob, TileResult, ViewportQuartBounds } from '../render/renderSession';
import { type BaselineProgress, coarsePassGrid, NO_BASELINE_PROGRESS, shouldRunCoarsePass } from './mapRenderProgress';
import type { TileCache } from './tileCache';
import { targetTilesForJobs } from './tileGeometry';
import { createVisibleTileJobs } from './tileGrid';
import { runTileRenderQueue } from './tileRenderQueue';
import type { CaveViewMode, PreviewHeightLimit } from '../render/previewStackPayload';
import type { RenderCacheSettings } from '../render/renderQuality';
import { expectedStackLevel, OVERWORLD_LEVEL, type PreviewStackLevel } from '../render/stackLevel';

/** What the main run knows of its grid, for the baseline's coarse pass and concurrency. */
export interface BaselinePlan {
  session: RenderSession;
  revision: string;
  bounds: ViewportQuartBounds;
  tileSampleSize: number;
  stepQuart: number;
  caveView: CaveViewMode;
  yLevel: number;
  previewHeightLimit: PreviewHeightLimit;
  mapViewMode: string;
  maxConcurrentJobs: number;
  cache?: Partial<RenderCacheSettings>;
}

export interface CompareBaselinePorts {
  overlay(): CompareVisualOverlay | undefined;
  baselineStack(): NativeSourceProfilePreviewStackPayload | null | undefined;
  isCurrent(generation: number): boolean;
  setCurrentRenderRun(layer: string, runId: number, revision: string): Promise<void>;
  /** Answers the installed stack's level. */
  installStack(revision: string, payload: NativeSourceProfilePreviewStackPayload): Promise<PreviewStackLevel>;
  sampleTile(job: TileJob): Promise<TileResult>;
  cache: TileCache;
  /** The main cache: current target tiles for the statistics. */
  mainCache: Pick<TileCache, 'get'>;
  clearPicture(): void;
  scheduleFramePaint(): void;
  /** Paints the baseline from its cache and repaints the pins. */
  paintBaseline(): void;
  emitStats(stats: CompareDifferenceStats | undefined): void;
  warn?(message: string, error?: unknown): void;
}

export function baselineRevisionFor(currentRevision: string, stack: { sourceStackFingerprint?: string } | null | undefined, overlay: CompareVisualOverlay | undefined): string {
  const fingerprint = stack?.sourceStackFingerprint || overlay?.baselineSourceStackFingerprint || 'none';
  return `${currentRevision}:baseline:${fingerprint}`;
}

export class CompareBaselineRender {
  progress: BaselineProgress = { ...NO_BASELINE_PROGRESS };
  jobs: TileJob[] = [];
  /** The level the baseline paints with: its installed stack's. */
  level: Readonly<PreviewStackLevel> = OVERWORLD_LEVEL;
  private uploaded: string | undefined;
  /** The generation whose render ran to its end: the only one whose statistics may be reported. */
  private finishedGeneration: number | undefined;

  constructor(private readonly ports: CompareBaselinePorts) {}

  /** The baseline stack changed: nothing cached belongs to it any more. */
  reset(): void {
    this.ports.cache.clear();
    this.uploaded = undefined;
    this.progress = { ...NO_BASELINE_PROGRESS };
    this.jobs = [];
    this.ports.clearPicture();
    this.ports.emitStats(undefined);
  }

  /** Forgets the progress (the picture stays until the next paint decides). */
  forgetProgress(): void {
    this.progress = { ...NO_BASELINE_PROGRESS };
    this.jobs = [];
  }

  /** The baseline target tiles of the current jobs. */
  targetTiles(): TileResult[] {
    return targetTilesForJobs(this.jobs, this.ports.cache);
  }

  async render(generation: number, mainJobs: readonly TileJob[], plan: BaselinePlan): Promise<BaselineProgress> {
    const { ports } = this;
    const overlay = ports.overlay();
    const stack = ports.baselineStack();
    if (!overlay?.active || !stack || mainJobs.length === 0) {
      this.forgetProgress();
      ports.clearPicture();
      ports.emitStats(undefined);
      return { ...NO_BASELINE_PROGRESS };
    }
    const revision = baselineRevisionFor(plan.revision, stack, overlay);
    await ports.setCurrentRenderRun('compare', generation, revision).catch(() => undefined);
    const payload = applyPreviewMapTarget(stack, {
      mapViewMode: plan.mapViewMode,
      yLevel: plan.yLevel,
      previewHeightLimit: plan.previewHeightLimit,
    });
    const signature = `${revision}|${plan.mapViewMode}|${plan.yLevel}|${plan.previewHeightLimit}`;
    if (this.uploaded !== signature) {
      this.level = expectedStackLevel(stack.dimension);
      this.level = await ports.installStack(revision, payload);
      this.uploaded = signature;
    }
    if (!ports.isCurrent(generation)) return this.progress;

    const concurrency = Math.max(1, Math.min(2, plan.maxConcurrentJobs));
    const cache = ports.cache;
    const key = (job: TileJob) => job.sampleKey ?? job.tileKey;
    this.jobs = mainJobs.map((job) => ({ ...job, revision, renderLayer: 'compare', renderRunId: generation }));
    cache.resizeForVisibleTileCount(this.jobs.length, plan.cache);
    const missing = () => this.jobs.filter((job) => !cache.has(key(job)));
    const count = (failed = 0, dropped = 0): BaselineProgress => {
      const target = this.jobs.length - missing().length;
      return {
        visibleTiles: this.jobs.length,
        targetTiles: target,
        fallbackTiles: 0,
        queuedTiles: this.jobs.length - target,
        failedTiles: failed,
        droppedStaleTiles: dropped,
        complete: target === this.jobs.length && failed === 0 && dropped === 0,
      };
    };
    this.progress = count();
    const todo = missing();
    const isCurrent = (g: number) => ports.isCurrent(g);

    if (shouldRunCoarsePass(todo.length, plan.tileSampleSize)) {
      const grid = coarsePassGrid(plan.tileSampleSize, plan.stepQuart);
      const coarse = createVisibleTileJobs(plan.session, revision, plan.bounds, grid.tileSize, grid.stepQuart, {
        caveView: plan.caveView,
        yLevel: plan.yLevel,
        previewHeightLimit: plan.previewHeightLimit,
        renderLayer: 'compare',
        renderRunId: generation,
        surfaceAccuracy: grid.surfaceAccuracy,
        computeTerrain: grid.computeTerrain,
      }).filter((job) => !cache.has(key(job)));
      await runTileRenderQueue({
        generation,
        jobs: coarse,
        maxConcurrentJobs: concurrency,
        isCurrentGeneration: isCurrent,
        sample: (job) => ports.sampleTile(job),
        onTile: (tile) => {
          cache.set(tile);
          ports.scheduleFramePaint();
        },
        isDroppedError: isStaleSamplerRefusal,
      });
      if (!ports.isCurrent(generation)) return this.progress;
    }

    let firstFailure: unknown;
    const summary = await runTileRenderQueue({
      generation,
      jobs: todo,
      maxConcurrentJobs: concurrency,
      isCurrentGeneration: isCurrent,
      sample: (job) => ports.sampleTile(job),
      onTile: (tile) => {
        cache.set(tile);
        this.progress = count();
        ports.scheduleFramePaint();
      },
      onFailure: (error) => {
        firstFailure ??= error;
      },
      isDroppedError: isStaleSamplerRefusal,
    });
    if (summary.failed > 0) ports.warn?.(`compare baseline sampler: ${summary.failed}/${todo.length} tiles failed`, firstFailure);
    if (!ports.isCurrent(generation)) return this.progress;

    this.progress = count(summary.failed, summary.droppedStale);
    ports.paintBaseline();
    this.finishedGeneration = generation;
    return this.progress;
  }

  /**
   * Emits the statistics of the current target tiles against the baseline ones; called by the
   * main run once its tiles are final and this generation's render has ended. A render that
   * stopped early has already emitted nothing, or belongs to a superseded run.
   */
  reportStats(generation: number, mainJobs: readonly TileJob[], previewHeightLimit: PreviewHeightLimit): void {
    const { ports } = this;
    if (!ports.isCurrent(generation) || this.finishedGeneration !== generation) return;
    const overlay = ports.overlay();
    const currentTiles = targetTilesForJobs(mainJobs, ports.mainCache);
    ports.emitStats(
      !overlay?.active || currentTiles.length === 0
        ? undefined
        : computeCompareDifferenceStats({
            currentTiles,
            baselineTiles: this.targetTiles(),
            filter: overlay.differenceFilter,
            clipHeight: previewHeightLimit - 1,
          }),
    );
  }
}
