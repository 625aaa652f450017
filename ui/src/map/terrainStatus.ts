/**
 * Flatness status of the rendered tiles: "waiting" until the map sends its terrain summary for
 * the current revision, then "Flat" or "Varied" with the surface range.
 */
import type { TerrainVariationSummary } from './tileGeometry';

export type TerrainStatus =
  | { status: 'waiting'; revision: string }
  | { status: 'ready'; revision: string; isFlat: boolean; surfaceRange: number; terrainRange: number };

export function createInitialTerrainStatus(): TerrainStatus {
  return { status: 'waiting', revision: '' };
}

export function createPendingTerrainStatus(revision: string): TerrainStatus {
  return { status: 'waiting', revision };
}

export function createReadyTerrainStatus(summary: TerrainVariationSummary, revision: string): TerrainStatus {
  return {
    status: 'ready',
    revision,
    isFlat: summary.isFlat,
    surfaceRange: summary.surfaceRange,
    terrainRange: summary.terrainRange,
  };
}

export function formatTerrainStatus(status: TerrainStatus): string {
  if (status.status === 'waiting') return 'Waiting';
  return status.isFlat ? 'Flat' : 'Varied';
}

export function formatSurfaceVariation(status: TerrainStatus): string {
  if (status.status === 'waiting') return '--';
  return `${status.surfaceRange.toFixed(1)} Y`;
}
