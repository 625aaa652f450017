/**
 * One render run of the 2D map, framework-free: upload the stack (while the run marker is on its
 * way), build the tile grid, take what the memory and persistent caches hold (rasterising the
 * stored tiles while the upload is out), fill fresh areas with a quick coarse pass, sample the
 * missing tiles behind it within the same bounded concurrency while repainting at most once
 * per frame, and decide whether the view is complete. After every wait the run checks that its generation is
 * still current and quietly ends when a newer run owns the map.
 *
 * The map component supplies the ports: its canvas operations, the event emitter and its
 * current inputs. The run keeps the run statistics in `diagnostics`.
 */
import { isStaleSamplerRefusal } from '../bridge/nativeRenderClient';
import {
  type PreviewStackUploadResult,
  type UploadSourceProfileState,
  type PreviewStackSourceKind,
} from '../render/previewStackUpload';
import { type TimedTileResult } from '../render/renderSession';
import { compareBaselineFailureText } from './compareOverlay';
import { type NativeSourceProfilePreviewStackPayload, previewSampleY } from '../render/previewStackPayload';
import type { PreviewStackUploadGate } from '../render/previewStackUploadGate';
import {
  getRenderQualityPolicy,
  internalTilePixels,
  type LiveRenderQuality,
  renderConcurrencyForInteraction,
  type RenderQualityPolicy,
  type RenderSettingsState,
  selectRenderQuality,
} from '../render/renderQuality';
import type { RenderSession, TileJob, TileResult } from '../render/renderSession';
import { expectedStackLevel, type InstalledStackLevel, OVERWORLD_LEVEL, type PreviewStackLevel } from '../render/stackLevel';
import {
  type BaselineProgress,
  createInitialMapRenderDiagnostics,
  createMapRenderProgress,
  finalRunPhase,
  type MapRenderDiagnostics,
  type MapRenderProgress,
  type MapRenderProgressInput,
  NO_BASELINE_PROGRESS,
  shouldTreatVisibleRenderComplete,
} from './mapRenderProgress';
import { mapPersistentTileReadsPaced, type PersistentSampleTileCache, type PersistentSampleTileWriteQueue } from './persistentSampleTileCache';
import { createPersistentSampleTileKey, type PersistentTileKeyContext, sourceContentStamp, stepFromTileKey } from './persistentTileKey';
import type { BaselinePlan } from './compareBaselineRender';
import type { TileCache } from './tileCache';
import {
  createTargetCoverageSummary,
  summarizeTerrainVariation,
  targetTilesForJobs,
  tileTerrainExtents,
  type TerrainVariationSummary,
  tilesOverlappingViewport,
} from './tileGeometry';
import { jobsMissingFrom, type MapRenderPlan, planMapRender, startingMapRenderDiagnostics } from './mapRenderPlan';
import { createTimedSampler, startCoarsePass } from './mapRenderSampling';
import {
  runTileRenderQueue,
  shouldDegradeTileRender,
  shouldPreserveCanvasForMissingTiles,
  type TileRenderQueueSummary,
} from './tileRenderQueue';
import type { CanvasViewportSize, MapViewportState } from './viewport';

export type MapRenderEvent =
  | { name: 'render-progress'; payload: MapRenderProgress }
  | { name: 'first-tile' }
  | { name: 'visible-render-complete' }
  | { name: 'terrain-summary'; payload: TerrainVariationSummary }
  | { name: 'map-error'; payload: unknown }
  /** The current run's baseline render failed: the badge says so in place of the figures. */
  | { name: 'compare-baseline-failure'; payload: string }
  /** The installed stack's sea and height range, once its upload answered. */
  | { name: 'stack-level'; payload: InstalledStackLevel };

export interface MapRenderInputs {
  session: RenderSession;
  sourceProfile: UploadSourceProfileState;
  revision: string;
  nativeReady: boolean;
  renderSettings: RenderSettingsState;
  previewStackOverride?: NativeSourceProfilePreviewStackPayload | null;
  viewport: MapViewportState;
  canvasSize: CanvasViewportSize;
  devicePixelRatio: number;
  compareActive: boolean;
}

export interface MapRenderCanvasPort {
  /** Sizes the canvases for the level's device-pixel cap. */
  resizeCanvas(maxDevicePixelRatio: number): void;
  /** Paints the given tiles at once onto a cleared canvas. */
  paintTiles(tiles: readonly TileResult[]): void;
  /** Paints every cached tile over the view as it is now, at once (what each move of a drag paints). */
  paintCachedView(): void;
  paintFallbackGrid(): void;
  scheduleRepaint(): void;
  cancelRepaint(): void;
  flushRepaint(): void;
  setProgressive(on: boolean): void;
  clearMainRasterCache(): void;
  /** Rasterises tiles ahead of their paint, in the frames while the run waits. */
  prepareRasters?(tiles: readonly TileResult[]): void;
  /** Starts reading the stored rasters of jobs whose samples are about to be read from under `key`. */
  prefetchStoredRasters?(entries: readonly { job: TileJob; key: string }[]): void;
  /** The tile's samples are stored under this persistent key (so its raster may be stored too). */
  tileStored?(tile: TileResult, key: string): void;
  /** Clears the baseline canvas and reports no difference statistics. */
  dropBaselinePicture(): void;
}

export interface MapRenderRunPorts {
  inputs(): MapRenderInputs;
  interacting(): boolean;
  isCurrent(generation: number): boolean;
  markerFor(generation: number): Promise<void>;
  sampleTile(job: TileJob): Promise<TimedTileResult>;
  uploadGate: PreviewStackUploadGate;
  memoryCache: TileCache;
  persistentCache: Pick<PersistentSampleTileCache, 'get'>;
  writeQueue: Pick<PersistentSampleTileWriteQueue, 'enqueue'>;
  canvas: MapRenderCanvasPort;
  emit(event: MapRenderEvent): void;
  /** Renders the compare baseline for the run's jobs; absent when compare is off. */
  renderBaseline?(generation: number, jobs: readonly TileJob[], plan: BaselinePlan): Promise<BaselineProgress>;
  /** The baseline counts so far, added to every progress record while compare is active. */
  baselineSnapshot?(): BaselineProgress;
  /** Compares the two layers once the run's main tiles are final and its baseline render has ended. */
  reportBaselineStats?(generation: number, jobs: readonly TileJob[], plan: BaselinePlan): void;
  diagnosticsChanged?(diagnostics: MapRenderDiagnostics): void;
  warn?(message: string, error?: unknown): void;
  clock?(): number;
}

export class MapRenderRun {
  /** The live level of the latest run; "medium" before the first. */
  currentLevel: LiveRenderQuality = 'medium';
  diagnostics: MapRenderDiagnostics = createInitialMapRenderDiagnostics();
  rasterWidth = 0;
  /** The level the map paints with: the installed stack's, or the one it is expected to have. */
  stackLevel: Readonly<PreviewStackLevel> = OVERWORLD_LEVEL;
  private cachedRevision: string | undefined;

  constructor(private readonly ports: MapRenderRunPorts) {}

  private now(): number {
    return this.ports.clock?.() ?? (typeof performance !== 'undefined' ? performance.now() : Date.now());
  }

  private touch(): void {
    this.ports.diagnosticsChanged?.(this.diagnostics);
  }

  private progress(inputs: MapRenderInputs, generation: number, fields: Omit<MapRenderProgressInput, 'revision' | 'generation' | 'quality'>) {
    const baseline = inputs.compareActive ? (fields.baseline ?? this.ports.baselineSnapshot?.() ?? NO_BASELINE_PROGRESS) : undefined;
    const payload = createMapRenderProgress({ ...fields, baseline, revision: inputs.revision, generation, quality: this.currentLevel });
    this.ports.emit({ name: 'render-progress', payload });
    return payload;
  }

  /**
   * Paints the run's tiles at once. While the user drags, no raster can be made for them and the
   * view has moved on since the run began: the map shows every cached tile over the view instead,
   * until the render after the drag paints its own.
   */
  private paint(tiles: readonly TileResult[]): void {
    if (this.ports.interacting()) this.ports.canvas.paintCachedView();
    else this.ports.canvas.paintTiles(tiles);
  }

  private fail(inputs: MapRenderInputs, generation: number, error: unknown): void {
    const { canvas } = this.ports;
    canvas.setProgressive(false);
    canvas.dropBaselinePicture();
    this.progress(inputs, generation, { phase: 'error' });
    this.ports.emit({ name: 'map-error', payload: error });
    canvas.paintFallbackGrid();
  }

  private baselineFor(generation: number, jobs: readonly TileJob[], inputs: MapRenderInputs, plan: BaselinePlan): Promise<BaselineProgress> {
    if (!inputs.compareActive || !this.ports.renderBaseline) return Promise.resolve(NO_BASELINE_PROGRESS);
    return this.ports.renderBaseline(generation, jobs, plan).catch((error) => {
      // A superseded run's failure must not clear what the current run shows.
      if (this.ports.isCurrent(generation)) {
        this.ports.warn?.('compare baseline stats unavailable', error);
        this.ports.canvas.dropBaselinePicture();
        this.ports.emit({ name: 'compare-baseline-failure', payload: compareBaselineFailureText(error) });
      }
      return { ...NO_BASELINE_PROGRESS, failedTiles: 1, complete: false };
    });
  }

  /** Both layers of the run are final: the statistics compare all of them. */
  private async finishBaseline(generation: number, jobs: readonly TileJob[], inputs: MapRenderInputs, plan: BaselinePlan, baseline: Promise<BaselineProgress>) {
    const done = await baseline;
    if (inputs.compareActive && this.ports.isCurrent(generation)) this.ports.reportBaselineStats?.(generation, jobs, plan);
    return done;
  }

  /** The persistent keys' context for a source kind; none when that kind's tiles are not kept. */
  private async persistentKeyContext(
    inputs: MapRenderInputs,
    sourceKind: PreviewStackSourceKind,
    yLevel: number,
  ): Promise<PersistentTileKeyContext | undefined> {
    const stamp = await sourceContentStamp(sourceKind, inputs.sourceProfile);
    if (stamp === undefined) return undefined;
    return {
      session: inputs.session,
      fallbackPreviewHeightLimit: inputs.renderSettings.previewHeightLimit,
      fallbackYLevel: yLevel,
      // Only a profile stack carries MDF Mode to the sampler; vanilla stacks never do.
      mdfMode: sourceKind === 'profile' && inputs.sourceProfile.snapshot.mdfMode === true,
      sourceContentStamp: stamp,
    };
  }

  /** The stored tiles of the given jobs, paired with their jobs (none where nothing is stored). */
  private async readStoredTiles(
    jobs: readonly TileJob[],
    keyContext: PersistentTileKeyContext,
    inputs: MapRenderInputs,
  ): Promise<{ job: TileJob; tile: TileResult | undefined }[]> {
    const keys = jobs.map((job) => createPersistentSampleTileKey({ ...job, stepQuart: stepFromTileKey(job.tileKey) }, keyContext));
    // Their rasters are read beside them, not after them.
    this.ports.canvas.prefetchStoredRasters?.(jobs.flatMap((job, index) => (keys[index] ? [{ job, key: keys[index] }] : [])));
    const tiles = await mapPersistentTileReadsPaced(jobs, async (job, index) => {
      const key = keys[index];
      if (!key) return undefined;
      const tile = await this.ports.persistentCache.get(key, {
        sessionId: inputs.session.id,
        revision: inputs.revision,
        tileKey: job.tileKey,
        sampleKey: job.sampleKey,
        surfaceAccuracy: job.surfaceAccuracy,
        computeTerrain: job.computeTerrain,
        caveView: job.caveView,
        yLevel: job.yLevel,
        previewHeightLimit: job.previewHeightLimit,
      });
      if (tile) {
        this.ports.canvas.tileStored?.(tile, key);
        // Measured now, while the upload is out, not when the completed view is summarised.
        tileTerrainExtents(tile);
      }
      return tile;
      // All of a view's reads are asked at once: each answer still arrives as a task of its own, so
      // frames come between them, and the database serves them together, not one after another.
    }, jobs.length);
    return jobs.map((job, index) => ({ job, tile: tiles[index] }));
  }

  async run(generation: number): Promise<void> {
    const { ports } = this;
    const { canvas } = ports;
    // Only tile requests need the run marker in place; the upload and the stored-tile reads go ahead meanwhile.
    const marker = ports.markerFor(generation);
    if (!ports.isCurrent(generation)) return;
    const run = this.begin(generation);
    const { inputs, plan } = run;
    if (!inputs.nativeReady) {
      this.progress(inputs, generation, { phase: 'error' });
      canvas.paintFallbackGrid();
      return;
    }
    this.adoptRevision(inputs);
    const early = this.readStoredEarly(run);
    const upload = await this.uploadStack(run);
    if (!upload) return;
    ports.memoryCache.resizeForVisibleTileCount(plan.jobs.length, run.settings.cache);
    const baseline = this.baselineFor(generation, plan.jobs, inputs, plan.baselinePlan);
    // Restore from the persistent cache before any sampling.
    const restored = await this.restoreStoredTiles(run, upload, early);
    if (!restored) return;
    const { keyContext } = restored;
    const missing = jobsMissingFrom(plan.jobs, ports.memoryCache);
    const start = this.showCachedTiles(run, missing);

    if (missing.length === 0) {
      await this.finishFromCache(run, start, baseline);
      return;
    }
    await marker;
    if (!ports.isCurrent(generation)) return;
    const sampled = await this.sampleMissing(run, missing, start, keyContext);
    if (!sampled) return;
    await this.finishSampled(run, missing, start, sampled, baseline);
  }

  /** Chooses the run's level, sizes the canvas for it and plans the run over the view as sized. */
  private begin(generation: number): RunState {
    const { ports } = this;
    const unsized = ports.inputs();
    const settings = unsized.renderSettings;
    const interacting = ports.interacting();
    const level = selectRenderQuality(interacting, settings.manualQuality, unsized.viewport.quartPerPixel);
    this.currentLevel = level;
    const policy = getRenderQualityPolicy(level, settings);
    const concurrency = renderConcurrencyForInteraction(policy.maxConcurrentJobs, interacting);

    ports.canvas.resizeCanvas(policy.maxDevicePixelRatio);
    // Read again after sizing: the view is the one of the size just measured. A resize the page
    // has not reported yet would otherwise leave this run the old view (its tiles covering only
    // the middle of a grown canvas), and the late report would find the canvas already at its
    // size and ask for no new run.
    const inputs = ports.inputs();
    this.rasterWidth = internalTilePixels(256, inputs.devicePixelRatio, level, settings).width;
    const d = startingMapRenderDiagnostics(generation, level, policy, settings, inputs.sourceProfile.snapshot.mapViewMode);
    this.diagnostics = d;
    this.touch();
    return { generation, inputs, settings, policy, concurrency, d, plan: planMapRender(generation, inputs, settings, level, policy) };
  }

  /** A new revision: nothing cached for the old one may be shown. */
  private adoptRevision(inputs: MapRenderInputs): void {
    if (inputs.revision === this.cachedRevision) return;
    const { canvas } = this.ports;
    this.ports.memoryCache.clear();
    canvas.clearMainRasterCache();
    this.ports.uploadGate.reset();
    canvas.cancelRepaint();
    this.cachedRevision = inputs.revision;
    // Stored tiles are rasterised while the upload is out, with the level the stack is expected to have.
    this.stackLevel = expectedStackLevel(inputs.session.dimension);
  }

  /**
   * The stack upload keeps the native side busy for a while; the stored tiles are read meanwhile
   * under the keys of the source kind the upload is expected to report, and rasterised at once,
   * so the first paint only draws them.
   */
  private readStoredEarly({ generation, inputs, plan }: RunState): EarlyStoredRead {
    const earlyJobs = jobsMissingFrom(plan.jobs, this.ports.memoryCache);
    const context = this.persistentKeyContext(inputs, plan.expectedKind, plan.yLevel);
    const read = context.then((keys) => (keys ? this.readStoredTiles(earlyJobs, keys, inputs) : []));
    // Left unread when the upload fails or reports another kind; awaited, they still throw.
    context.catch(() => undefined);
    read.then(
      (stored) => {
        if (!this.ports.isCurrent(generation)) return;
        const tiles = stored.flatMap(({ tile }) => (tile ? [tile] : []));
        if (tiles.length > 0) this.ports.canvas.prepareRasters?.(tiles);
      },
      () => undefined,
    );
    return { context, read };
  }

  /** Uploads the stack (once per revision); none when it failed or a newer run owns the map. */
  private async uploadStack({ generation, inputs, settings, d }: RunState): Promise<PreviewStackUploadResult | undefined> {
    const { ports } = this;
    this.progress(inputs, generation, { phase: 'uploading' });
    let upload: PreviewStackUploadResult;
    const uploadStart = this.now();
    try {
      upload = await ports.uploadGate.ensureUploaded(inputs.revision, {
        session: inputs.session,
        sourceProfile: inputs.sourceProfile,
        previewHeightLimit: settings.previewHeightLimit,
        previewStackOverride: inputs.previewStackOverride,
      });
    } catch (error) {
      if (ports.isCurrent(generation)) this.fail(inputs, generation, error);
      return undefined;
    }
    Object.assign(d, {
      stackUploadMs: this.now() - uploadStart,
      stackUploadStatus: upload.status,
      sourceKind: upload.sourceKind,
      sourceStackFingerprint: upload.sourceStackFingerprint,
      surfaceDensityFunctionId: upload.surfaceDensityFunctionId,
      terrainDensityFunctionId: upload.terrainDensityFunctionId,
      stackFallbackReason: upload.fallbackReason ?? '',
      stackWarnings: upload.stackWarnings ?? [],
    });
    this.touch();
    if (!ports.isCurrent(generation)) return undefined;
    this.stackLevel = upload.level;
    ports.emit({ name: 'stack-level', payload: { dimension: inputs.session.dimension, level: upload.level } });
    return upload;
  }

  /**
   * Puts the stored tiles of the jobs still missing into the memory cache: those read early when
   * the upload reported the expected kind, read anew under the reported kind's keys otherwise.
   * Gives the keys new tiles are stored under (none when the kind's tiles are not kept); nothing
   * when a newer run owns the map.
   */
  private async restoreStoredTiles(
    { generation, inputs, plan, d }: RunState,
    upload: PreviewStackUploadResult,
    early: EarlyStoredRead,
  ): Promise<{ keyContext: PersistentTileKeyContext | undefined } | undefined> {
    const { ports } = this;
    const { memoryCache } = ports;
    const missingNow = () => jobsMissingFrom(plan.jobs, memoryCache);
    const expected = upload.sourceKind === plan.expectedKind;
    const keyContext = expected ? await early.context : await this.persistentKeyContext(inputs, upload.sourceKind, plan.yLevel);
    const read = !keyContext ? undefined : expected ? await early.read : await this.readStoredTiles(missingNow(), keyContext, inputs);
    if (!ports.isCurrent(generation)) return undefined;
    if (!read) return { keyContext };
    // Tiles the memory cache let go of during the upload were not read early.
    const readJobs = new Set(read.map(({ job }) => job));
    const unread = missingNow().filter((job) => !readJobs.has(job));
    if (keyContext && unread.length > 0) read.push(...(await this.readStoredTiles(unread, keyContext, inputs)));
    if (!ports.isCurrent(generation)) return undefined;
    const stillMissing = new Set(missingNow());
    const restored = read.filter(({ job }) => stillMissing.has(job)).map(({ tile }) => tile);
    for (const tile of restored) {
      if (tile) memoryCache.set(tile);
    }
    d.persistentHits = restored.filter(Boolean).length;
    d.persistentMisses = restored.length - d.persistentHits;
    return { keyContext };
  }

  /** Paints what the memory cache holds over the view (progressively, while tiles are missing) and counts it. */
  private showCachedTiles({ inputs, settings, plan, d }: RunState, missing: readonly TileJob[]): CachedStart {
    const { memoryCache, canvas } = this.ports;
    const { jobs, bounds, stepQuart } = plan;
    const cacheHits = jobs.length - missing.length;
    const previous = tilesOverlappingViewport(memoryCache.values(), bounds);
    const targets = targetTilesForJobs(jobs, memoryCache);
    const coverage = createTargetCoverageSummary(targets.length, jobs.length, previous.length);
    if (previous.length > 0) {
      canvas.setProgressive(true);
      this.paint(previous);
    }
    const snapshot = inputs.sourceProfile.snapshot;
    Object.assign(d, {
      visibleTiles: jobs.length,
      stepQuart,
      caveView: plan.caveView,
      // What the view samples from: a surface view starts at the top of the world, whatever Y a cave view left.
      yLevel: previewSampleY({ mapViewMode: snapshot.mapViewMode, yLevel: plan.yLevel, previewHeightLimit: settings.previewHeightLimit }),
      sampleStepBlocks: 4 * stepQuart,
      queuedJobs: missing.length,
      tileCacheHits: cacheHits,
      tileCacheEntries: memoryCache.size,
      tileCacheCapacity: memoryCache.capacity,
      targetCoverage: coverage.targetCoverage,
      fallbackTiles: coverage.fallbackTiles,
    });
    this.touch();
    return { cacheHits, previousTiles: previous.length, targets, coverage };
  }

  /** Every tile of the view was cached: paint them and end once the baseline has. */
  private async finishFromCache({ generation, inputs, plan }: RunState, start: CachedStart, baseline: Promise<BaselineProgress>): Promise<void> {
    const { ports } = this;
    const { jobs } = plan;
    const { targets, coverage } = start;
    ports.canvas.cancelRepaint();
    this.paint(targets);
    const baselineDone = await this.finishBaseline(generation, jobs, inputs, plan.baselinePlan, baseline);
    if (!ports.isCurrent(generation)) return;
    const phase = inputs.compareActive && !baselineDone.complete ? 'partial' : 'complete';
    const progress = this.progress(inputs, generation, {
      phase,
      visibleTiles: jobs.length,
      targetTiles: targets.length,
      completedTiles: targets.length,
      queuedTiles: 0,
      fallbackTiles: coverage.fallbackTiles,
      baseline: inputs.compareActive ? baselineDone : undefined,
    });
    ports.emit({ name: 'terrain-summary', payload: summarizeTerrainVariation(targets) });
    if (jobs.length > 0) ports.emit({ name: 'first-tile' });
    if (shouldTreatVisibleRenderComplete(progress)) ports.emit({ name: 'visible-render-complete' });
  }

  /**
   * Samples the missing tiles behind a coarse pass, storing each and repainting at most once per
   * frame; nothing when a newer run owns the map by the end.
   */
  private async sampleMissing(
    { generation, inputs, policy, concurrency, plan, d }: RunState,
    missing: readonly TileJob[],
    start: CachedStart,
    keyContext: PersistentTileKeyContext | undefined,
  ): Promise<SampledTiles | undefined> {
    const { ports } = this;
    const { canvas, memoryCache } = ports;
    const { jobs, bounds } = plan;
    const sample = createTimedSampler({
      concurrency,
      diagnostics: d,
      sampleTile: (job) => ports.sampleTile(job),
      now: () => this.now(),
      touch: () => this.touch(),
    });
    const isCurrent = (g: number) => ports.isCurrent(g);
    const coarseDone = startCoarsePass({
      generation,
      session: inputs.session,
      revision: inputs.revision,
      plan,
      policy,
      missingTiles: missing.length,
      concurrency,
      sample,
      memoryCache,
      isCurrent,
      scheduleRepaint: () => canvas.scheduleRepaint(),
      setProgressive: (on) => canvas.setProgressive(on),
      flushRepaint: () => canvas.flushRepaint(),
    });

    const initialTargets = start.targets.length;
    this.progress(inputs, generation, {
      phase: 'rendering',
      visibleTiles: jobs.length,
      targetTiles: initialTargets,
      completedTiles: initialTargets,
      queuedTiles: missing.length,
      fallbackTiles: start.coverage.fallbackTiles,
    });

    let firstFailure: unknown;
    const summary = await runTileRenderQueue({
      generation,
      jobs: missing,
      maxConcurrentJobs: concurrency,
      isCurrentGeneration: isCurrent,
      sample,
      onTile: (tile) => {
        memoryCache.set(tile);
        tileTerrainExtents(tile);
        if (keyContext) {
          const key = createPersistentSampleTileKey(tile, keyContext);
          if (key) {
            ports.writeQueue.enqueue(key, tile);
            canvas.tileStored?.(tile, key);
          }
        }
        const targets = targetTilesForJobs(jobs, memoryCache);
        const coverage = createTargetCoverageSummary(targets.length, jobs.length, tilesOverlappingViewport(memoryCache.values(), bounds).length);
        d.completed += 1;
        d.targetCoverage = coverage.targetCoverage;
        d.fallbackTiles = coverage.fallbackTiles;
        this.progress(inputs, generation, {
          phase: 'rendering',
          visibleTiles: jobs.length,
          targetTiles: targets.length,
          completedTiles: targets.length,
          queuedTiles: missing.length - d.completed,
          fallbackTiles: coverage.fallbackTiles,
        });
        canvas.scheduleRepaint();
        ports.emit({ name: 'first-tile' });
      },
      onFailure: (error) => {
        firstFailure ??= error;
      },
      isDroppedError: isStaleSamplerRefusal,
    });
    await coarseDone;

    if (!ports.isCurrent(generation)) {
      canvas.setProgressive(false);
      return undefined;
    }
    d.failed = summary.failed;
    d.droppedStale = summary.droppedStale;
    this.touch();
    return { summary, firstFailure };
  }

  /** Paints the final picture (unless failures would blank what is shown) and reports how complete the view is. */
  private async finishSampled(
    { generation, inputs, plan, d }: RunState,
    missing: readonly TileJob[],
    start: CachedStart,
    { summary, firstFailure }: SampledTiles,
    baseline: Promise<BaselineProgress>,
  ): Promise<void> {
    const { ports } = this;
    const { canvas, memoryCache } = ports;
    const { jobs, bounds } = plan;
    const outcome = { visibleJobs: jobs.length, hasPreviousCoverage: start.previousTiles > 0, summary };
    if (shouldDegradeTileRender({ ...outcome, cachedVisibleJobs: start.cacheHits, missingJobs: missing.length })) {
      this.fail(inputs, generation, firstFailure);
      return;
    }
    if (summary.failed > 0) ports.warn?.(`native sampler: ${summary.failed}/${missing.length} tiles failed`, firstFailure);

    const remaining = jobsMissingFrom(jobs, memoryCache).length;
    const preserve = shouldPreserveCanvasForMissingTiles({ ...outcome, remainingMissing: remaining });
    canvas.flushRepaint();
    const targets = targetTilesForJobs(jobs, memoryCache);
    const coverage = createTargetCoverageSummary(targets.length, jobs.length, tilesOverlappingViewport(memoryCache.values(), bounds).length);
    if (!preserve) this.paint(targets);

    const baselineDone = await this.finishBaseline(generation, jobs, inputs, plan.baselinePlan, baseline);
    canvas.setProgressive(false);
    if (!ports.isCurrent(generation)) return;
    const phase = finalRunPhase({
      targetCoverage: coverage.targetCoverage,
      remainingMissing: remaining,
      failed: summary.failed,
      dropped: summary.droppedStale,
      compareActive: inputs.compareActive,
      baselineComplete: baselineDone.complete,
    });
    const progress = this.progress(inputs, generation, {
      phase,
      visibleTiles: jobs.length,
      targetTiles: targets.length,
      queuedTiles: remaining,
      failedTiles: summary.failed,
      droppedStaleTiles: summary.droppedStale,
      fallbackTiles: coverage.fallbackTiles,
      baseline: inputs.compareActive ? baselineDone : undefined,
    });
    d.targetCoverage = coverage.targetCoverage;
    d.fallbackTiles = coverage.fallbackTiles;
    d.queuedJobs = remaining;
    this.touch();
    if (targets.length > 0) ports.emit({ name: 'first-tile' });
    if (shouldTreatVisibleRenderComplete(progress)) {
      ports.emit({ name: 'terrain-summary', payload: summarizeTerrainVariation(targets) });
      ports.emit({ name: 'visible-render-complete' });
    }
  }
}

/** What one run works with from its start on. */
interface RunState {
  generation: number;
  inputs: MapRenderInputs;
  settings: RenderSettingsState;
  policy: RenderQualityPolicy;
  concurrency: number;
  /** The run's statistics (the run's own object, even once a newer run has replaced `diagnostics`). */
  d: MapRenderDiagnostics;
  plan: MapRenderPlan;
}

/** The stored tiles read while the upload is out. */
interface EarlyStoredRead {
  context: Promise<PersistentTileKeyContext | undefined>;
  read: Promise<{ job: TileJob; tile: TileResult | undefined }[]>;
}

/** The view as the caches left it, before any sampling. */
interface CachedStart {
  cacheHits: number;
  previousTiles: number;
  targets: TileResult[];
  coverage: { targetCoverage: number; fallbackTiles: number };
}

interface SampledTiles {
  summary: TileRenderQueueSummary;
  firstFailure: unknown;
}
