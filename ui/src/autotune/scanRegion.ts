/**
 * The square regions AutoTune measures and the one way a region becomes a region metrics request,
 * shared by every experiment so that two measurements of the same region are comparable.
 */
import type { RegionMetricsRequest } from '../bridge/nativeRenderClient';

export interface AutoTuneScanRegion {
  id: string;
  label: string;
  centerX: number;
  centerZ: number;
  /** Edge length in blocks. */
  size: number;
  /** Samples per axis. */
  gridSize: number;
  /** Weight when several regions are aggregated; 1 when absent. */
  weight?: number;
}

export const AUTOTUNE_TOP_BIOMES = 16;
export const AUTOTUNE_DEFAULT_SEA_LEVEL = 63;

export interface ScanRegionLevels {
  seaLevel?: number;
  levelMinY?: number | null;
  levelMaxY?: number | null;
}

export function scanRegionMetricsRequest(revision: string, region: AutoTuneScanRegion, levels: ScanRegionLevels = {}): RegionMetricsRequest {
  const half = Math.max(1, Math.floor(region.size / 2));
  return {
    revision,
    minBlockX: Math.floor(region.centerX - half),
    minBlockZ: Math.floor(region.centerZ - half),
    maxBlockX: Math.ceil(region.centerX + half),
    maxBlockZ: Math.ceil(region.centerZ + half),
    gridSize: region.gridSize,
    topN: AUTOTUNE_TOP_BIOMES,
    seaLevel: levels.seaLevel ?? AUTOTUNE_DEFAULT_SEA_LEVEL,
    levelMinY: levels.levelMinY ?? null,
    levelMaxY: levels.levelMaxY ?? null,
  };
}
