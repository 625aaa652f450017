/**
 * One region metrics report reduced to the compact vector every AutoTune experiment is scored
 * on. Biome families are recognised by tokens in biome ids, an estimate the vector always says
 * it is. The report comes from outside: a count or percent that is null or not finite reads as 0,
 * an optional measurement as null, so nothing downstream meets NaN.
 */
import type { RegionMetricsResponse } from '../render/regionMetrics.generated';

export const AUTOTUNE_METRICS_SCHEMA = 'veyra-relief-lab-next.autotune-metrics.v1';

export type BiomeGroupTokens = Readonly<Record<string, readonly string[]>>;

/** Group to tokens, in display order; a biome counts for every group with a token in its path. */
export const DEFAULT_BIOME_GROUP_TOKENS: BiomeGroupTokens = Object.freeze({
  swamp: ['swamp', 'mangrove', 'marsh', 'bayou', 'bog', 'wetland'],
  tropical: ['jungle', 'tropical', 'mangrove', 'warm_ocean', 'bamboo', 'rainforest'],
  nordic: ['snow', 'frozen', 'ice', 'taiga', 'grove', 'jagged', 'stony', 'windswept'],
  river: ['river', 'stream', 'creek'],
  mountain: ['mountain', 'peak', 'slope', 'grove', 'stony', 'jagged', 'windswept'],
  ocean: ['ocean', 'deep_sea', 'abyss'],
  desert: ['desert', 'badlands', 'mesa', 'dune', 'wasteland', 'arid', 'sahara', 'dryland', 'scrubland'],
  snow: ['snow', 'frozen', 'ice', 'glacier', 'tundra'],
});

export const SPATIAL_BUCKETS = [
  'ocean',
  'coast',
  'lowland',
  'highland',
  'mountain',
  'flatland',
  'flatlandAwayFromMountains',
  'riverBiome',
] as const;

export type SpatialBucket = (typeof SPATIAL_BUCKETS)[number];

/** Buckets overlap, so their shares need not sum to 100. */
export const SPATIAL_BUCKET_INFO: Readonly<Record<SpatialBucket, string>> = Object.freeze({
  ocean: 'Surface below sea level.',
  coast: 'Land within ~1 sample (~16 blocks) of ocean.',
  lowland: 'Land less than 40 blocks above sea level.',
  highland: 'Land 40+ blocks above sea level.',
  mountain: 'Land 96+ blocks above sea level, or 48+ with steep local relief.',
  flatland: 'Land with at most 6 blocks height variation across ~48 blocks.',
  flatlandAwayFromMountains: 'Flatland with no mountain within ~64 blocks - calm, buildable plains.',
  riverBiome: 'Samples classified as a river biome.',
});

export interface AutoTuneMetricVector {
  schema: typeof AUTOTUNE_METRICS_SCHEMA;
  biomeShares: Record<string, number>;
  biomeGroups: Record<string, number>;
  surface: {
    min: number | null;
    max: number | null;
    mean: number | null;
    range: number | null;
    clippedLowPercent: number;
    clippedHighPercent: number;
    failedSurfacePercent: number;
    p90AboveSea: number | null;
  };
  landOcean: { seaLevel: number; landPercent: number; oceanPercent: number };
  roughness: {
    meanAbsGradient: number | null;
    maxAbsGradient: number | null;
    meanLocalRelief: number | null;
    maxLocalRelief: number | null;
  };
  terrain: { solidPercent: number; openPercent: number; mean: number | null };
  spatial?: Record<SpatialBucket, number>;
  warnings: string[];
}

export interface MetricVectorOptions {
  groupTokens?: BiomeGroupTokens;
}

export const TOKEN_CLASSIFICATION_WARNING =
  'Biome group scoring uses biome ID/token classification; climate/humidity metrics were not directly measured.';

/** The report's own key for the entry of biomes outside its top list. */
export const OTHER_BIOME_ID = 'other';

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function finiteOrZero(value: unknown): number {
  return finiteOrNull(value) ?? 0;
}

function percentOf(count: unknown, total: unknown): number {
  const whole = finiteOrZero(total);
  return whole > 0 ? (finiteOrZero(count) / whole) * 100 : 0;
}

function recordOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The part of a biome id after its first ":", in lower case. */
function biomeLocalPath(id: string): string {
  const colon = id.indexOf(':');
  return (colon < 0 ? id : id.slice(colon + 1)).toLowerCase();
}

export function biomeMatchesToken(id: string, token: string): boolean {
  return biomeLocalPath(id).includes(token.toLowerCase());
}

/** Every group of the table with a token the biome matches, in table order. */
export function classifyBiomeGroups(id: string, table: BiomeGroupTokens = DEFAULT_BIOME_GROUP_TOKENS): string[] {
  return Object.keys(table).filter((group) => table[group]!.some((token) => biomeMatchesToken(id, token)));
}

export function sumBiomeShareMatching(vector: Pick<AutoTuneMetricVector, 'biomeShares'>, matcher: string): number {
  let sum = 0;
  for (const [id, share] of Object.entries(vector.biomeShares)) {
    if (id !== OTHER_BIOME_ID && biomeMatchesToken(id, matcher)) sum += share;
  }
  return sum;
}

/** Height above sea level at the 90th percentile of the surface histogram; null without samples. */
export function p90AboveSeaFromHistogram(histogram: readonly unknown[], seaLevel: number): number | null {
  const bins = histogram.map((bin) => {
    const fields = recordOf(bin);
    return { min: finiteOrZero(fields.min), max: finiteOrZero(fields.max), samples: finiteOrZero(fields.samples) };
  });
  const total = bins.reduce((sum, bin) => sum + bin.samples, 0);
  if (total <= 0 || bins.length === 0) return null;
  const rank = total * 0.9;
  let cumulative = 0;
  for (const bin of bins) {
    if (cumulative + bin.samples >= rank) {
      const fraction = bin.samples > 0 ? (rank - cumulative) / bin.samples : 0;
      return Math.max(0, bin.min + (bin.max - bin.min) * fraction - seaLevel);
    }
    cumulative += bin.samples;
  }
  return Math.max(0, bins[bins.length - 1]!.max - seaLevel);
}

const SPATIAL_REPORT_KEYS: Readonly<Record<SpatialBucket, string>> = {
  ocean: 'oceanPercent',
  coast: 'coastPercent',
  lowland: 'lowlandPercent',
  highland: 'highlandPercent',
  mountain: 'mountainPercent',
  flatland: 'flatlandPercent',
  flatlandAwayFromMountains: 'flatlandAwayFromMountainsPercent',
  riverBiome: 'riverBiomePercent',
};

function spatialOf(report: Record<string, unknown>): Record<SpatialBucket, number> | undefined {
  const spatial = report.spatial;
  if (typeof spatial !== 'object' || spatial === null) return undefined;
  const fields = recordOf(spatial);
  const buckets = {} as Record<SpatialBucket, number>;
  for (const bucket of SPATIAL_BUCKETS) buckets[bucket] = finiteOrZero(fields[SPATIAL_REPORT_KEYS[bucket]]);
  return buckets;
}

export function createMetricVectorFromRegionMetrics(
  report: RegionMetricsResponse,
  options: MetricVectorOptions = {},
): AutoTuneMetricVector {
  const table = options.groupTokens ?? DEFAULT_BIOME_GROUP_TOKENS;
  const fields = report as unknown as Record<string, unknown>;
  const samples = recordOf(fields.samples);
  const shares = recordOf(fields.biomeShares);
  const surface = recordOf(fields.surface);
  const landOcean = recordOf(fields.landOcean);
  const roughness = recordOf(fields.roughness);
  const terrain = recordOf(fields.terrain);

  const biomeShares: Record<string, number> = {};
  const biomeGroups: Record<string, number> = {};
  for (const group of Object.keys(table)) biomeGroups[group] = 0;
  for (const entry of listOf(shares.top)) {
    const { id, percent } = recordOf(entry);
    if (typeof id !== 'string') continue;
    const share = finiteOrZero(percent);
    biomeShares[id] = share;
    for (const group of classifyBiomeGroups(id, table)) biomeGroups[group]! += share;
  }
  const other = recordOf(shares.other);
  const otherPercent = finiteOrZero(other.percent);
  const otherHasSamples = finiteOrZero(other.samples) > 0;
  if (otherHasSamples) biomeShares[typeof other.id === 'string' ? other.id : OTHER_BIOME_ID] = otherPercent;

  const total = samples.total;
  const min = finiteOrNull(surface.min);
  const max = finiteOrNull(surface.max);
  const seaLevel = finiteOrZero(landOcean.seaLevel);
  const failedSurfacePercent = percentOf(samples.failedSurface, total);

  const warnings = [TOKEN_CLASSIFICATION_WARNING];
  if (otherHasSamples) {
    warnings.push(`${otherPercent.toFixed(1)}% of biome samples fall outside the top list and were not group-classified.`);
  }
  if (failedSurfacePercent > 0) warnings.push(`${failedSurfacePercent.toFixed(1)}% of surface samples failed to resolve.`);

  const vector: AutoTuneMetricVector = {
    schema: AUTOTUNE_METRICS_SCHEMA,
    biomeShares,
    biomeGroups,
    surface: {
      min,
      max,
      mean: finiteOrNull(surface.mean),
      range: min !== null && max !== null ? max - min : null,
      clippedLowPercent: percentOf(samples.clippedLow, total),
      clippedHighPercent: percentOf(samples.clippedHigh, total),
      failedSurfacePercent,
      p90AboveSea: p90AboveSeaFromHistogram(listOf(surface.histogram), seaLevel),
    },
    landOcean: {
      seaLevel,
      landPercent: finiteOrZero(landOcean.landPercent),
      oceanPercent: finiteOrZero(landOcean.oceanPercent),
    },
    roughness: {
      meanAbsGradient: finiteOrNull(roughness.meanAbsGradient),
      maxAbsGradient: finiteOrNull(roughness.maxAbsGradient),
      meanLocalRelief: finiteOrNull(roughness.meanLocalRelief),
      maxLocalRelief: finiteOrNull(roughness.maxLocalRelief),
    },
    terrain: {
      solidPercent: percentOf(terrain.solidOrPositive, terrain.finite),
      openPercent: percentOf(terrain.openOrNegative, terrain.finite),
      mean: finiteOrNull(terrain.mean),
    },
    warnings,
  };
  const spatial = spatialOf(fields);
  if (spatial) vector.spatial = spatial;
  return vector;
}

/** The finite number at a dotted path of records ("landOcean.landPercent"); null anywhere else. */
export function getMetricValue(vector: AutoTuneMetricVector, key: string): number | null {
  let node: unknown = vector;
  for (const step of key.split('.')) {
    if (typeof node !== 'object' || node === null || Array.isArray(node) || !Object.hasOwn(node, step)) return null;
    node = (node as Record<string, unknown>)[step];
  }
  return finiteOrNull(node);
}
