/**
 * Seed discovery: each seed's copy of the base stack is installed under its own revision,
 * measured over the theme's regions one at a time, scored, filtered and ranked. Nothing is
 * written to any world.
 */
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import type { TuningStack } from '../tuning/tuningCatalog';
import { compareText } from '../tuning/tuningText';
import { seedScanRevision } from './candidateRevisions';
import { stackForSeed } from './sharedCandidateStacks';
import { createMetricVectorFromRegionMetrics, type AutoTuneMetricVector, type MetricVectorOptions } from './metricVector';
import { aggregateRegionScores, evaluateRequiredFilters, scoreObjectivesForVector } from './objectiveScoring';
import { scanRegionMetricsRequest } from './scanRegion';
import type { SeedScanProfile } from './seedScanProfiles';
import { errorText } from '../shared/errorText';

export interface SeedScanRegionResult {
  regionId: string;
  metrics: AutoTuneMetricVector;
  score: number;
  explanations: string[];
}

export interface SeedScanReproducibility {
  sourceStackFingerprint: string;
  selectedSourceKeys: string[];
  levelMinY: number;
  levelMaxY: number;
  dimension: string;
  previewHeightLimit: number;
  generatedAt: string;
}

export interface SeedScanResult {
  schema: 'veyra-relief-lab-next.seed-scan-result.v1';
  seed: string;
  profileId: string;
  score: number;
  passedRequiredFilters: boolean;
  failed: boolean;
  explanations: string[];
  warnings: string[];
  regions: SeedScanRegionResult[];
  reproducibility: SeedScanReproducibility;
  rank?: number;
}

export interface SeedScanReport {
  schema: 'veyra-relief-lab-next.seed-scan-report.v1';
  generatedAt: string;
  jobId: string;
  status: 'completed' | 'cancelled';
  profile: SeedScanProfile;
  seedsRequested: number;
  seedsScanned: number;
  results: SeedScanResult[];
  warnings: string[];
  reproducibility: SeedScanReproducibility;
}

export type SeedScanPhase = 'uploading' | 'scanning' | 'scoring' | 'done' | 'cancelled';

export interface SeedScanProgress {
  jobId: string;
  totalSeeds: number;
  completedSeeds: number;
  currentSeed: string | null;
  phase: SeedScanPhase;
}

/** What a measurement needs of the program: the stack install and the region scan. */
export interface AutoTuneMeasurePorts {
  uploadPreviewStackPayload(revision: string, stack: TuningStack): Promise<unknown>;
  scanRegionMetrics(request: RegionMetricsRequest): Promise<RegionMetricsResponse>;
}

export interface SeedScanOptions extends AutoTuneMeasurePorts {
  baseStack: TuningStack;
  profile: SeedScanProfile;
  seeds: readonly string[];
  jobId?: string;
  metricVectorOptions?: MetricVectorOptions;
  /** Unix milliseconds. */
  now?: () => number;
  isCancelled?: () => boolean;
  onProgress?: (progress: SeedScanProgress) => void;
}

export function createSeedScanReproducibility(stack: TuningStack, profile: SeedScanProfile, generatedAt: string): SeedScanReproducibility {
  return {
    sourceStackFingerprint: stack.sourceStackFingerprint,
    selectedSourceKeys: [...(stack.selectedSourceKeys ?? [])],
    levelMinY: stack.levelMinY,
    levelMaxY: stack.levelMaxY,
    dimension: profile.dimension,
    previewHeightLimit: profile.previewHeightLimit,
    generatedAt,
  };
}

/** Passed filters first, then not failed, then higher score, then seed text; ranks from 1. */
export function rankSeedScanResults(results: readonly SeedScanResult[]): SeedScanResult[] {
  const ordered = [...results].sort(
    (a, b) =>
      Number(b.passedRequiredFilters) - Number(a.passedRequiredFilters) ||
      Number(a.failed) - Number(b.failed) ||
      b.score - a.score ||
      compareText(a.seed, b.seed),
  );
  return ordered.map((result, index) => ({ ...result, rank: index + 1 }));
}

export function createSeedScanReport(input: {
  generatedAt: string;
  jobId: string;
  status: SeedScanReport['status'];
  profile: SeedScanProfile;
  seedsRequested: number;
  results: readonly SeedScanResult[];
  warnings: readonly string[];
  reproducibility: SeedScanReproducibility;
}): SeedScanReport {
  return {
    schema: 'veyra-relief-lab-next.seed-scan-report.v1',
    generatedAt: input.generatedAt,
    jobId: input.jobId,
    status: input.status,
    profile: input.profile,
    seedsRequested: input.seedsRequested,
    seedsScanned: input.results.length,
    results: rankSeedScanResults(input.results),
    warnings: [...new Set([...(input.profile.warnings ?? []), ...input.warnings])],
    reproducibility: input.reproducibility,
  };
}

async function scanSeed(options: SeedScanOptions, jobId: string, seed: string, index: number, reproducibility: SeedScanReproducibility, progress: (phase: SeedScanPhase) => void): Promise<SeedScanResult> {
  const { profile, baseStack } = options;
  const regions: SeedScanRegionResult[] = [];
  const warnings = new Set<string>();
  let failed = false;
  try {
    progress('uploading');
    const revision = seedScanRevision(jobId, index);
    await options.uploadPreviewStackPayload(revision, stackForSeed(baseStack, seed));
    progress('scanning');
    for (const region of profile.scanRegions) {
      const report = await options.scanRegionMetrics(
        scanRegionMetricsRequest(revision, region, { seaLevel: profile.seaLevel, levelMinY: baseStack.levelMinY, levelMaxY: profile.previewHeightLimit }),
      );
      if (report.revision !== revision) throw new Error(`stale region metrics response ${report.revision} for ${revision}`);
      const metrics = createMetricVectorFromRegionMetrics(report, options.metricVectorOptions);
      const scored = scoreObjectivesForVector(profile.objectives, metrics);
      regions.push({ regionId: region.id, metrics, score: scored.score, explanations: scored.explanations });
      for (const warning of [...metrics.warnings, ...scored.warnings]) warnings.add(warning);
    }
  } catch (error) {
    failed = true;
    warnings.add(`Seed scan failed: ${errorText(error)}`);
  }
  progress('scoring');
  const filters = evaluateRequiredFilters(profile.requiredFilters ?? [], regions.map((region) => region.metrics));
  const weights = new Map(profile.scanRegions.map((region) => [region.id, region.weight]));
  return {
    schema: 'veyra-relief-lab-next.seed-scan-result.v1',
    seed,
    profileId: profile.id,
    score: failed ? 0 : aggregateRegionScores(regions.map((region) => ({ score: region.score, weight: weights.get(region.regionId) }))),
    passedRequiredFilters: !failed && filters.passed,
    failed,
    explanations: [...regions.flatMap((region) => region.explanations.map((text) => `[${region.regionId}] ${text}`)), ...filters.failures],
    warnings: [...warnings],
    regions,
    reproducibility,
  };
}

export async function runSeedScan(options: SeedScanOptions): Promise<SeedScanReport> {
  const now = options.now ?? Date.now;
  const jobId = options.jobId ?? `seed-scan-${now()}`;
  const generatedAt = new Date(now()).toISOString();
  const reproducibility = createSeedScanReproducibility(options.baseStack, options.profile, generatedAt);
  const total = options.seeds.length;
  const report = (phase: SeedScanPhase, completedSeeds: number, currentSeed: string | null) =>
    options.onProgress?.({ jobId, totalSeeds: total, completedSeeds, currentSeed, phase });
  const results: SeedScanResult[] = [];
  let cancelled = false;
  for (const [index, seed] of options.seeds.entries()) {
    if (options.isCancelled?.()) {
      cancelled = true;
      report('cancelled', index, null);
      break;
    }
    results.push(await scanSeed(options, jobId, seed, index, reproducibility, (phase) => report(phase, index, seed)));
  }
  report(cancelled ? 'cancelled' : 'done', results.length, null);
  return createSeedScanReport({
    generatedAt,
    jobId,
    status: cancelled ? 'cancelled' : 'completed',
    profile: options.profile,
    seedsRequested: total,
    results,
    warnings: cancelled ? [`Scan cancelled after ${results.length} of ${total} seeds.`] : [],
    reproducibility,
  });
}
