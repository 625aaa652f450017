import { describe, expect, it } from 'vitest';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import { report } from '../testing/regionMetricsReport';
import type { TuningStack } from '../tuning/tuningCatalog';
import { runParameterDiscovery, type ParameterDiscoveryProgress } from './parameterDiscovery';

/** Land follows the "land" function's number; the "broken" function's number fails surfaces above 1. */
function stack(): TuningStack {
  return {
    seed: '42',
    dimension: 'minecraft:overworld',
    sourceStackFingerprint: 'fp-1',
    selectedSourceKeys: ['datapack:deeper-oceans.zip'],
    resourceOrigins: { densityFunctions: { 'deeper_oceans:land': 'datapack:deeper-oceans.zip' }, noises: {} },
    densityFunctions: { 'deeper_oceans:land': { argument1: 2 }, 'deeper_oceans:broken': { argument1: 1 } },
    noises: { 'minecraft:quiet': { firstOctave: -4 } },
    noiseGeneratorSettingsJson: null,
    biomeSourceJson: null,
    levelMinY: -64,
    levelMaxY: 320,
  } as unknown as TuningStack;
}

function fakeProgram(options: { failValue?: number; staleBaseline?: boolean } = {}) {
  const installed = new Map<string, TuningStack>();
  const uploads: string[] = [];
  const requests: RegionMetricsRequest[] = [];
  return {
    uploads,
    requests,
    uploadPreviewStackPayload: async (revision: string, candidate: TuningStack) => {
      uploads.push(revision);
      const land = (candidate.densityFunctions['deeper_oceans:land'] as { argument1: number }).argument1;
      if (land === options.failValue) throw new Error('compile failure');
      installed.set(revision, candidate);
    },
    scanRegionMetrics: async (request: RegionMetricsRequest): Promise<RegionMetricsResponse> => {
      requests.push(request);
      const candidate = installed.get(request.revision)!;
      const land = (candidate.densityFunctions['deeper_oceans:land'] as { argument1: number }).argument1 * 10 + 40;
      const broken = (candidate.densityFunctions['deeper_oceans:broken'] as { argument1: number }).argument1;
      const failed = broken > 1 ? 100 : 0;
      const revision = options.staleBaseline && request.revision.endsWith(':baseline') ? 'map:9' : request.revision;
      return report({
        revision,
        samples: { total: 1024, finiteSurface: 1024 - failed, failedSurface: failed, clippedLow: 0, clippedHigh: 0 },
        landOcean: { seaLevel: 63, landSamples: 0, oceanSamples: 0, landPercent: land, oceanPercent: 100 - land },
      });
    },
  };
}

const now = () => 1_700_000_000_000;

describe('parameter discovery runs', () => {
  it('measures a baseline and each control, classifies, sorts and names the sources', async () => {
    const program = fakeProgram();
    const progress: ParameterDiscoveryProgress[] = [];
    const result = await runParameterDiscovery({ ...program, baseStack: stack(), jobId: 'd', previewHeightLimit: 512, now, onProgress: (p) => progress.push(p) });
    expect(program.uploads).toEqual([
      'autotune-discovery:d:baseline',
      'autotune-discovery:d:0:0',
      'autotune-discovery:d:0:1',
      'autotune-discovery:d:1:0',
      'autotune-discovery:d:1:1',
      'autotune-discovery:d:2:0',
      'autotune-discovery:d:2:1',
    ]);
    expect(program.requests[0]).toMatchObject({ minBlockX: -512, maxBlockX: 512, gridSize: 64, seaLevel: 63, levelMinY: -64, levelMaxY: 512 });
    expect(progress.map((p) => `${p.phase} ${p.completedControls}/${p.totalControls} ${p.currentControl}`)).toEqual([
      'baseline 0/3 null',
      'sweeping 0/3 deeper_oceans:broken argument1',
      'sweeping 1/3 deeper_oceans:land argument1',
      'sweeping 2/3 minecraft:quiet firstOctave',
      'done 3/3 null',
    ]);
    expect(result).toMatchObject({
      status: 'completed',
      sourceStackFingerprint: 'fp-1',
      selectedSourceKeys: ['datapack:deeper-oceans.zip'],
      seed: '42',
      previewHeightLimit: 512,
      candidatesRequested: 3,
      controlsScanned: 3,
    });
    expect(result.controls.map((c) => [c.resourceId, c.impact, c.behavior, c.safety, c.sourceKey])).toEqual([
      ['deeper_oceans:land', 'strong', 'monotonic', 'safe', 'datapack:deeper-oceans.zip'],
      ['deeper_oceans:broken', 'none', 'dangerous', 'danger', undefined],
      ['minecraft:quiet', 'none', 'inert', 'safe', undefined],
    ]);
    expect(result.controls[1]!.softcap).toEqual({ max: 1, reason: 'danger signals beyond this bound: failed surface samples 9.8% (> 5%)' });
  });

  it('a failed tested value shapes the verdict but never ends the run', async () => {
    const result = await runParameterDiscovery({ ...fakeProgram({ failValue: 1 }), baseStack: stack(), jobId: 'd', now });
    const land = result.controls.find((c) => c.resourceId === 'deeper_oceans:land')!;
    expect(land).toMatchObject({ behavior: 'fragile', safety: 'expert', warnings: ['sweep value failed: compile failure'] });
    expect(land.samples[0]!.metrics).toBeNull();
  });

  it('a stale baseline ends the whole run', async () => {
    await expect(runParameterDiscovery({ ...fakeProgram({ staleBaseline: true }), baseStack: stack(), jobId: 'd', now })).rejects.toThrow(
      'stale baseline metrics response map:9 for autotune-discovery:d:baseline',
    );
  });

  it('a cancel stops before the next control and says how far it came', async () => {
    let asked = 0;
    const result = await runParameterDiscovery({ ...fakeProgram(), baseStack: stack(), now, isCancelled: () => ++asked > 1 });
    expect(result).toMatchObject({ status: 'cancelled', jobId: 'param-discovery-1700000000000', controlsScanned: 1, candidatesRequested: 3 });
    expect(result.warnings.at(-1)).toBe('Discovery cancelled after 1 of 3 controls.');
  });
});
