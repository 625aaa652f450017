/** The built-in world themes Seed Discovery ranks seeds against. */
import type { AutoTuneObjective, AutoTuneRequiredFilter } from './objectiveScoring';
import type { AutoTuneScanRegion } from './scanRegion';

export const SEED_SCAN_PROFILE_SCHEMA = 'veyra-relief-lab-next.seed-scan-profile.v1';

export interface SeedScanProfile {
  schema: typeof SEED_SCAN_PROFILE_SCHEMA;
  id: string;
  label: string;
  description: string;
  dimension: string;
  previewHeightLimit: number;
  seaLevel: number;
  scanRegions: AutoTuneScanRegion[];
  objectives: AutoTuneObjective[];
  requiredFilters?: AutoTuneRequiredFilter[];
  warnings?: string[];
}

export const SPAWN_REGION: AutoTuneScanRegion = { id: 'spawn', label: 'Estimated spawn area', centerX: 0, centerZ: 0, size: 512, gridSize: 32, weight: 2 };
export const WORLD_REGION: AutoTuneScanRegion = { id: 'world', label: 'Wider world sample', centerX: 0, centerZ: 0, size: 2048, gridSize: 64, weight: 1 };

export const TOKEN_NOTE = 'Theme scoring uses biome ID/token classification; climate/humidity metrics are not available yet.';
export const SPAWN_NOTE = 'Spawn safety is estimated from the scan center, not the in-game spawn search algorithm.';
const FLATLAND_NOTE = 'Flatland-away-from-mountains is approximated until spatial/correlation metrics are available.';

function theme(
  id: string,
  label: string,
  description: string,
  scanRegions: AutoTuneScanRegion[],
  objectives: AutoTuneObjective[],
  warnings: string[],
  requiredFilters?: AutoTuneRequiredFilter[],
): SeedScanProfile {
  const profile: SeedScanProfile = {
    schema: SEED_SCAN_PROFILE_SCHEMA,
    id,
    label,
    description,
    dimension: 'minecraft:overworld',
    previewHeightLimit: 512,
    seaLevel: 63,
    scanRegions,
    objectives,
  };
  if (requiredFilters) profile.requiredFilters = requiredFilters;
  profile.warnings = warnings;
  return profile;
}

export const BUILT_IN_SEED_SCAN_PROFILES: readonly SeedScanProfile[] = [
  theme(
    'safe_spawn_basic',
    'Safe Spawn (Basic)',
    'Avoids ocean/bad spawn starts: land majority, stable surfaces, moderate roughness near the estimated spawn.',
    [SPAWN_REGION],
    [
      { kind: 'spawnSafety', weight: 3 },
      { kind: 'minLandPercent', minPercent: 70, weight: 2 },
      { kind: 'maxOceanPercent', maxPercent: 30, weight: 2 },
      { kind: 'flatBuildableSpawn', weight: 1 },
    ],
    [SPAWN_NOTE],
    [
      { metric: 'surface.failedSurfacePercent', op: 'lte', value: 1, reason: 'failed surface samples indicate broken terrain' },
      { metric: 'surface.clippedHighPercent', op: 'lte', value: 0.5, reason: 'clipped-high surfaces indicate height overflow' },
      { metric: 'surface.clippedLowPercent', op: 'lte', value: 0.5, reason: 'clipped-low surfaces indicate void holes' },
    ],
  ),
  theme(
    'swamp_world',
    'Swamp World',
    'Mostly-swamp worlds: maximize swamp-group biomes, avoid deserts/snow, keep a usable land spawn.',
    [SPAWN_REGION, WORLD_REGION],
    [
      { kind: 'maximizeBiomeGroup', group: 'swamp', targetPercent: 80, weight: 4 },
      { kind: 'minimizeBiomeGroup', group: 'desert', maxPercent: 5, weight: 1 },
      { kind: 'minimizeBiomeGroup', group: 'snow', maxPercent: 5, weight: 1 },
      { kind: 'minLandPercent', minPercent: 50, weight: 2 },
      { kind: 'spawnSafety', weight: 2 },
      { kind: 'flatBuildableSpawn', weight: 1 },
    ],
    [TOKEN_NOTE, SPAWN_NOTE],
  ),
  theme(
    'tropical_theme',
    'Tropical',
    'Warm, humid world feel: jungles, mangroves, warm oceans; minimal snow and frozen biomes.',
    [SPAWN_REGION, WORLD_REGION],
    [
      { kind: 'maximizeBiomeGroup', group: 'tropical', targetPercent: 60, weight: 4 },
      { kind: 'minimizeBiomeGroup', group: 'snow', maxPercent: 5, weight: 2 },
      { kind: 'minimizeBiomeGroup', group: 'nordic', maxPercent: 10, weight: 1 },
      { kind: 'spawnSafety', weight: 2 },
    ],
    [TOKEN_NOTE, SPAWN_NOTE],
  ),
  theme(
    'nordic_theme',
    'Nordic',
    'Cold northern world feel: taiga, snow, groves, windswept mountains; minimal jungle and desert.',
    [SPAWN_REGION, WORLD_REGION],
    [
      { kind: 'maximizeBiomeGroup', group: 'nordic', targetPercent: 65, weight: 4 },
      { kind: 'mountainCoverage', targetPercent: 25, weight: 2 },
      { kind: 'minimizeBiomeGroup', group: 'tropical', maxPercent: 5, weight: 1 },
      { kind: 'minimizeBiomeGroup', group: 'desert', maxPercent: 5, weight: 1 },
      { kind: 'spawnSafety', weight: 2 },
    ],
    [TOKEN_NOTE, SPAWN_NOTE],
  ),
  theme(
    'mountain_river_valleys',
    'Mountain & River Valleys',
    'More mountain ranges and rivers, with usable flatland away from the mountains.',
    [SPAWN_REGION, WORLD_REGION],
    [
      { kind: 'mountainCoverage', targetPercent: 30, weight: 3 },
      { kind: 'riverCoverage', targetPercent: 10, weight: 3 },
      { kind: 'flatlandAwayFromMountains', targetPercent: 30, weight: 2 },
      { kind: 'flatBuildableSpawn', weight: 2 },
      { kind: 'spawnSafety', weight: 2 },
    ],
    [TOKEN_NOTE, SPAWN_NOTE, FLATLAND_NOTE],
    [
      { metric: 'surface.failedSurfacePercent', op: 'lte', value: 2, reason: 'failed surfaces indicate broken terrain' },
      { metric: 'surface.clippedHighPercent', op: 'lte', value: 1, reason: 'clipped surfaces indicate roughness explosion' },
    ],
  ),
];

/** The theme of an id; the default (first) theme for an unknown one. */
export function getBuiltInSeedScanProfile(id: string): SeedScanProfile {
  return BUILT_IN_SEED_SCAN_PROFILES.find((profile) => profile.id === id) ?? BUILT_IN_SEED_SCAN_PROFILES[0]!;
}
