/**
 * What a render run of the 2D map asks for, worked out from its inputs before anything is sent:
 * the run's first statistics, the tile grid over the view at the level's step, the plan the
 * comparison baseline renders with, and the source kind the stack upload is expected to report.
 */
import { caveViewForMapViewMode, type CaveViewMode } from '../render/previewStackPayload';
import type { PreviewStackSourceKind, UploadSourceProfileState } from '../render/previewStackUpload';
import {
  type LiveRenderQuality,
  type RenderQualityPolicy,
  type RenderSettingsState,
  stepQuartForViewport,
} from '../render/renderQuality';
import type { RenderSession, TileJob, ViewportQuartBounds } from '../render/renderSession';
import type { BaselinePlan } from './compareBaselineRender';
import { createInitialMapRenderDiagnostics, type MapRenderDiagnostics } from './mapRenderProgress';
import type { TileCache } from './tileCache';
import { createVisibleTileJobs, tileComputesTerrain, type VisibleTileJobOptions } from './tileGrid';
import { type CanvasViewportSize, type MapViewportState, viewportStateToQuartBounds } from './viewport';

/** The run's inputs the plan is made of. */
export interface MapRenderPlanInputs {
  session: RenderSession;
  sourceProfile: UploadSourceProfileState;
  revision: string;
  viewport: MapViewportState;
  canvasSize: CanvasViewportSize;
}

export interface MapRenderPlan {
  caveView: CaveViewMode;
  yLevel: number;
  stepQuart: number;
  bounds: ViewportQuartBounds;
  /** What every job of the run shares, whatever its grid (the coarse pass has its own). */
  jobOptions: VisibleTileJobOptions;
  /** The full-detail tiles over the view. */
  jobs: TileJob[];
  baselinePlan: BaselinePlan;
  /** The stored tiles are read under this kind's keys while the upload is out. */
  expectedKind: PreviewStackSourceKind;
}

/** The statistics a run starts with: its level's sampling choices, nothing counted yet. */
export function startingMapRenderDiagnostics(
  generation: number,
  level: LiveRenderQuality,
  policy: RenderQualityPolicy,
  settings: RenderSettingsState,
  mapViewMode: unknown,
): MapRenderDiagnostics {
  const d = createInitialMapRenderDiagnostics();
  Object.assign(d, {
    renderRunId: generation,
    quality: level,
    tileSampleSize: policy.tileSampleSize,
    surfaceAccuracy: policy.surfaceAccuracy,
    computeTerrain: tileComputesTerrain(policy.computeTerrain, caveViewForMapViewMode(mapViewMode)) === true,
    previewHeightLimit: settings.previewHeightLimit,
    sampleStepBlocks: policy.sampleStepBlocks,
  });
  return d;
}

export function planMapRender(
  generation: number,
  inputs: MapRenderPlanInputs,
  settings: RenderSettingsState,
  level: LiveRenderQuality,
  policy: RenderQualityPolicy,
): MapRenderPlan {
  const snapshot = inputs.sourceProfile.snapshot;
  const caveView = caveViewForMapViewMode(snapshot.mapViewMode);
  const yLevel = snapshot.yLevel;
  const stepQuart = stepQuartForViewport(level, inputs.viewport.quartPerPixel, settings);
  const bounds = viewportStateToQuartBounds(inputs.viewport, inputs.canvasSize);
  const jobOptions = {
    caveView,
    yLevel,
    previewHeightLimit: settings.previewHeightLimit,
    renderLayer: 'main',
    renderRunId: generation,
  };
  const jobs = createVisibleTileJobs(inputs.session, inputs.revision, bounds, policy.tileSampleSize, stepQuart, {
    ...jobOptions,
    surfaceAccuracy: policy.surfaceAccuracy,
    computeTerrain: policy.computeTerrain,
  });
  const baselinePlan: BaselinePlan = {
    session: inputs.session,
    revision: inputs.revision,
    bounds,
    tileSampleSize: policy.tileSampleSize,
    stepQuart,
    caveView,
    yLevel,
    previewHeightLimit: settings.previewHeightLimit,
    mapViewMode: snapshot.mapViewMode,
    maxConcurrentJobs: policy.maxConcurrentJobs,
    cache: settings.cache,
  };
  const expectedKind: PreviewStackSourceKind =
    inputs.sourceProfile.status !== 'restored' || !snapshot.sourcePath ? 'vanilla' : 'profile';
  return { caveView, yLevel, stepQuart, bounds, jobOptions, jobs, baselinePlan, expectedKind };
}

/** The run's jobs whose tiles the memory cache does not hold (now: it lets tiles go as others arrive). */
export function jobsMissingFrom(jobs: readonly TileJob[], memoryCache: Pick<TileCache, 'has'>): TileJob[] {
  return jobs.filter((job) => !memoryCache.has(tileCacheKey(job)));
}

export function tileCacheKey(job: TileJob): string {
  return job.sampleKey ?? job.tileKey;
}
