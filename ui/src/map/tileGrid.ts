/**
 * Tile grid: turns a viewport, a tile size and a sample spacing into the ordered list of tile
 * jobs with stable keys. Tiles are aligned to multiples of their span, so a world position gets
 * the same tile key at the same level of detail whatever the viewport; jobs come nearest to the
 * viewport's centre first, so the sampler fills the screen from the middle outwards.
 */
import type { CaveViewMode, PreviewHeightLimit } from '../render/previewStackPayload';
import type {
  RenderSession,
  SurfaceAccuracy,
  TileJob,
  TileSampleFields,
  ViewportQuartBounds,
} from '../render/renderSession';

/** "minX:minZ:tileSize:stepQuart", each number in its shortest round-trip form. */
export function tileKeyForBounds(bounds: Pick<ViewportQuartBounds, 'minX' | 'minZ'>, tileSize: number, stepQuart: number): string {
  return `${String(bounds.minX)}:${String(bounds.minZ)}:${String(tileSize)}:${String(stepQuart)}`;
}

/** The tile key plus the sampled variant: accuracy, terrain, cave view, y level and height limit. */
export function tileSampleCacheKey(job: Pick<TileJob, 'tileKey'> & TileSampleFields): string {
  return [
    job.tileKey,
    `surfq:${job.surfaceAccuracy ?? 'exact'}`,
    `terr:${job.computeTerrain === false ? 0 : 1}`,
    `cave:${job.caveView ?? 'off'}`,
    `y:${job.yLevel ?? 'surface'}`,
    `height:${job.previewHeightLimit ?? 512}`,
  ].join('::');
}

/**
 * Whether a tile asks for the terrain value: always in a cave view, whose picture is made of it
 * (open where it is negative at the view's Y); in the surface view as the level's policy says.
 */
export function tileComputesTerrain(policyComputesTerrain: boolean | undefined, caveView: CaveViewMode | undefined): boolean | undefined {
  return caveView !== undefined && caveView !== 'off' ? true : policyComputesTerrain;
}

export interface VisibleTileJobOptions {
  surfaceAccuracy?: SurfaceAccuracy;
  computeTerrain?: boolean;
  caveView?: CaveViewMode;
  yLevel?: number;
  previewHeightLimit?: PreviewHeightLimit;
  renderLayer?: string;
  renderRunId?: number;
}

const tileKeyCollator = new Intl.Collator();

export function createVisibleTileJobs(
  session: Pick<RenderSession, 'id'>,
  revision: string,
  viewport: ViewportQuartBounds,
  tileSize: number,
  stepQuart: number,
  options: VisibleTileJobOptions = {},
): TileJob[] {
  const span = tileSize * stepQuart;
  if (!(span > 0) || !Number.isFinite(span)) return [];
  const startX = Math.floor(viewport.minX / span) * span;
  const startZ = Math.floor(viewport.minZ / span) * span;
  const endX = Math.floor((viewport.maxX - 0.000001) / span) * span;
  const endZ = Math.floor((viewport.maxZ - 0.000001) / span) * span;
  const centerX = (viewport.minX + viewport.maxX) / 2;
  const centerZ = (viewport.minZ + viewport.maxZ) / 2;
  const jobs: Array<{ job: TileJob; distance: number }> = [];
  for (let x = startX; x <= endX + span / 2; x += span) {
    for (let z = startZ; z <= endZ + span / 2; z += span) {
      const boundsQuart = { minX: x, minZ: z, maxX: x + span, maxZ: z + span };
      const job: TileJob = {
        sessionId: session.id,
        revision,
        tileKey: tileKeyForBounds(boundsQuart, tileSize, stepQuart),
        boundsQuart,
        tileSize,
        priority: 'visible',
      };
      if (options.surfaceAccuracy !== undefined) job.surfaceAccuracy = options.surfaceAccuracy;
      const computeTerrain = tileComputesTerrain(options.computeTerrain, options.caveView);
      if (computeTerrain !== undefined) job.computeTerrain = computeTerrain;
      if (options.caveView !== undefined) job.caveView = options.caveView;
      if (options.yLevel !== undefined) job.yLevel = options.yLevel;
      if (options.previewHeightLimit !== undefined) job.previewHeightLimit = options.previewHeightLimit;
      if (options.renderLayer !== undefined) job.renderLayer = options.renderLayer;
      if (options.renderRunId !== undefined) job.renderRunId = options.renderRunId;
      job.sampleKey = tileSampleCacheKey(job);
      const dx = x + span / 2 - centerX;
      const dz = z + span / 2 - centerZ;
      jobs.push({ job, distance: dx * dx + dz * dz });
    }
  }
  jobs.sort((a, b) => a.distance - b.distance || tileKeyCollator.compare(a.job.tileKey, b.job.tileKey));
  return jobs.map((entry) => entry.job);
}

export function filterCachedTileJobs(jobs: readonly TileJob[], isCached: (job: TileJob) => boolean): TileJob[] {
  return jobs.filter((job) => !isCached(job));
}
