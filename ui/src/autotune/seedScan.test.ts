import { describe, expect, it } from 'vitest';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import { report } from '../testing/regionMetricsReport';
import type { TuningStack } from '../tuning/tuningCatalog';
import { runSeedScan, type SeedScanProgress } from './seedScan';
import { getBuiltInSeedScanProfile } from './seedScanProfiles';

const BASE = { seed: '0', dimension: 'minecraft:overworld', sourceStackFingerprint: 'fp', selectedSourceKeys: ['a'], levelMinY: -64, levelMaxY: 320, densityFunctions: {}, noises: {} } as unknown as TuningStack;

interface SeedWorld {
  landPercent: number;
  failedSurface?: number;
  /** Region scans (counted from 1) that fail for this seed. */
  failingScan?: number;
}

/** A program that measures each installed seed by a table, remembering what it was asked. */
function fakeProgram(worlds: Record<string, SeedWorld>, options: { staleRevision?: string } = {}) {
  const installed = new Map<string, string>();
  const uploads: string[] = [];
  const requests: RegionMetricsRequest[] = [];
  const scansBySeed = new Map<string, number>();
  return {
    uploads,
    requests,
    uploadPreviewStackPayload: async (revision: string, stack: TuningStack) => {
      uploads.push(revision);
      installed.set(revision, stack.seed);
    },
    scanRegionMetrics: async (request: RegionMetricsRequest): Promise<RegionMetricsResponse> => {
      requests.push(request);
      const seed = installed.get(request.revision)!;
      const world = worlds[seed]!;
      const count = (scansBySeed.get(seed) ?? 0) + 1;
      scansBySeed.set(seed, count);
      if (world.failingScan === count) throw new Error('sampler worker is gone');
      const failed = Math.round(((world.failedSurface ?? 0) / 100) * 1024);
      return report({
        revision: options.staleRevision ?? request.revision,
        samples: { total: 1024, finiteSurface: 1024 - failed, failedSurface: failed, clippedLow: 0, clippedHigh: 0 },
        landOcean: { seaLevel: 63, landSamples: 0, oceanSamples: 0, landPercent: world.landPercent, oceanPercent: 100 - world.landPercent },
      });
    },
  };
}

const clock = () => 1_700_000_000_000;

describe('seed scans', () => {
  it('installs each seed under its own revision and measures the theme regions with its levels', async () => {
    const program = fakeProgram({ '1': { landPercent: 80 }, '2': { landPercent: 80 } });
    const progress: SeedScanProgress[] = [];
    const scan = await runSeedScan({
      ...program,
      baseStack: BASE,
      profile: { ...getBuiltInSeedScanProfile('swamp_world'), previewHeightLimit: 512 },
      seeds: ['1', '2'],
      jobId: 'job',
      now: clock,
      onProgress: (p) => progress.push(p),
    });
    expect(program.uploads).toEqual(['autotune-seed:job:0', 'autotune-seed:job:1']);
    expect(program.requests.map((r) => [r.revision, r.minBlockX, r.maxBlockX, r.gridSize, r.seaLevel, r.levelMinY, r.levelMaxY])).toEqual([
      ['autotune-seed:job:0', -256, 256, 32, 63, -64, 512],
      ['autotune-seed:job:0', -1024, 1024, 64, 63, -64, 512],
      ['autotune-seed:job:1', -256, 256, 32, 63, -64, 512],
      ['autotune-seed:job:1', -1024, 1024, 64, 63, -64, 512],
    ]);
    expect(progress.map((p) => `${p.completedSeeds}/${p.totalSeeds} ${p.phase} ${p.currentSeed}`)).toEqual([
      '0/2 uploading 1',
      '0/2 scanning 1',
      '0/2 scoring 1',
      '1/2 uploading 2',
      '1/2 scanning 2',
      '1/2 scoring 2',
      '2/2 done null',
    ]);
    expect(scan).toMatchObject({ status: 'completed', seedsRequested: 2, seedsScanned: 2, jobId: 'job', generatedAt: '2023-11-14T22:13:20.000Z' });
    expect(scan.results[0]!.explanations[0]).toMatch(/^\[spawn\] Biome group "swamp" covers/);
    expect(scan.warnings.slice(0, 2)).toEqual([
      'Theme scoring uses biome ID/token classification; climate/humidity metrics are not available yet.',
      'Spawn safety is estimated from the scan center, not the in-game spawn search algorithm.',
    ]);
  });

  it('keeps the first region of a seed whose second region fails, scores it 0 and ranks it last', async () => {
    const program = fakeProgram({ '1': { landPercent: 90, failingScan: 2 }, '2': { landPercent: 10 }, '3': { landPercent: 50 } });
    const scan = await runSeedScan({ ...program, baseStack: BASE, profile: getBuiltInSeedScanProfile('swamp_world'), seeds: ['1', '2', '3'], jobId: 'j', now: clock });
    const failed = scan.results.find((r) => r.seed === '1')!;
    expect(failed).toMatchObject({ failed: true, score: 0, passedRequiredFilters: false, rank: 3 });
    expect(failed.regions.map((r) => r.regionId)).toEqual(['spawn']);
    expect(failed.warnings).toContain('Seed scan failed: sampler worker is gone');
    expect(scan.results.map((r) => r.seed)).toEqual(['3', '2', '1']);
  });

  it('ranks a seed that fails a required filter below every seed that passed, whatever its score', async () => {
    const program = fakeProgram({ '100': { landPercent: 100, failedSurface: 3 }, '200': { landPercent: 40 }, '300': { landPercent: 60 } });
    const scan = await runSeedScan({ ...program, baseStack: BASE, profile: getBuiltInSeedScanProfile('safe_spawn_basic'), seeds: ['100', '200', '300'], now: clock });
    const high = scan.results.find((r) => r.seed === '100')!;
    expect(high.score).toBeGreaterThan(scan.results.find((r) => r.seed === '300')!.score);
    expect(high).toMatchObject({ passedRequiredFilters: false, failed: false, rank: 3 });
    expect(high.explanations.at(-1)).toBe(
      'Required filter failed: surface.failedSurfacePercent lte 1 (actual 3.03) — failed surface samples indicate broken terrain.',
    );
    expect(scan.results.map((r) => r.seed)).toEqual(['300', '200', '100']);
  });

  it('a report for another revision fails the seed as stale', async () => {
    const program = fakeProgram({ '7': { landPercent: 80 } }, { staleRevision: 'map:3' });
    const scan = await runSeedScan({ ...program, baseStack: BASE, profile: getBuiltInSeedScanProfile('safe_spawn_basic'), seeds: ['7'], jobId: 'k', now: clock });
    expect(scan.results[0]!.warnings).toContain('Seed scan failed: stale region metrics response map:3 for autotune-seed:k:0');
  });

  it('cancelled before the first seed: no results, a cancelled report and its warning', async () => {
    const program = fakeProgram({});
    const progress: SeedScanProgress[] = [];
    const scan = await runSeedScan({
      ...program,
      baseStack: BASE,
      profile: getBuiltInSeedScanProfile('safe_spawn_basic'),
      seeds: ['1', '2', '3'],
      now: clock,
      isCancelled: () => true,
      onProgress: (p) => progress.push(p),
    });
    expect(program.uploads).toEqual([]);
    expect(scan).toMatchObject({ status: 'cancelled', seedsRequested: 3, seedsScanned: 0, results: [], jobId: 'seed-scan-1700000000000' });
    expect(scan.warnings.at(-1)).toBe('Scan cancelled after 0 of 3 seeds.');
    expect(progress.map((p) => p.phase)).toEqual(['cancelled', 'cancelled']);
  });
});
