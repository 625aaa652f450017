import { describe, expect, it } from 'vitest';
import type { RegionMetricsResponse } from '../bridge/nativeRenderClient';
import { report } from '../testing/regionMetricsReport';
import type { RenderSession } from '../render/renderSession';
import {
  createRegionBiomeShareRows,
  createRegionMetricsRequest,
  createRegionMetricsRequestKey,
  createRegionMetricsService,
  createRegionSurfaceHistogramRows,
  formatRegionBiomeLabel,
  normalizeRegionMetricsBounds,
  resetRegionMetricsForRevision,
  type RegionMetricsState,
} from './regionMetricsService';
import { buildMaterialEvidencePanel, inferBiomeMaterial } from '../map/materialEvidence';
import {
  createInitialTerrainStatus,
  createPendingTerrainStatus,
  createReadyTerrainStatus,
  formatSurfaceVariation,
  formatTerrainStatus,
} from '../map/terrainStatus';

const session = { id: 'r' } as RenderSession;

describe('region metrics bounds and keys', () => {
  it.each([
    ['10.2 and 10.4 widen to one block', { minBlockX: 10.2, maxBlockX: 10.4, minBlockZ: 0, maxBlockZ: 5 }, { minBlockX: 10, maxBlockX: 11, minBlockZ: 0, maxBlockZ: 5 }],
    ['an inverted rectangle keeps one block', { minBlockX: 5, maxBlockX: 5, minBlockZ: 8, maxBlockZ: 3 }, { minBlockX: 4, maxBlockX: 6, minBlockZ: 2, maxBlockZ: 9 }],
    ['values that are not finite take the defaults', { minBlockX: Number.NaN, maxBlockX: Infinity, minBlockZ: -3.5, maxBlockZ: 7.1 }, { minBlockX: -512, maxBlockX: 512, minBlockZ: -4, maxBlockZ: 8 }],
  ])('%s', (_, input, expected) => {
    expect(normalizeRegionMetricsBounds(input)).toEqual(expected);
  });

  it('uses the default rectangle without bounds', () => {
    expect(normalizeRegionMetricsBounds(undefined)).toEqual({ minBlockX: -512, minBlockZ: -512, maxBlockX: 512, maxBlockZ: 512 });
  });

  it.each([
    [{}, 'x-512:512|z-512:512|g32|top5|sea63|y320'],
    [{ bounds: { minBlockX: 10.2, maxBlockX: 10.4, minBlockZ: -8, maxBlockZ: 40 }, previewHeightLimit: 2032 }, 'x10:11|z-8:40|g32|top5|sea63|y2032'],
  ])('request key of %j', (options, key) => {
    expect(createRegionMetricsRequestKey(options)).toBe(key);
  });

  it('sends the normalised bounds, the fixed grid and the height limit as the top', () => {
    expect(createRegionMetricsRequest('s:3', { bounds: { minBlockX: -1.5, maxBlockX: 2.5, minBlockZ: 0, maxBlockZ: 4 }, previewHeightLimit: 512 })).toEqual({
      revision: 's:3', minBlockX: -2, maxBlockX: 3, minBlockZ: 0, maxBlockZ: 4,
      gridSize: 32, topN: 5, seaLevel: 63, levelMinY: -64, levelMaxY: 512,
    });
  });
});

describe('one region scan', () => {
  function service(answer: () => Promise<RegionMetricsResponse>) {
    let t = 100;
    return createRegionMetricsService({ scanRegionMetrics: answer, now: () => (t += 40) });
  }

  it('names both revisions when the reply belongs to another one', async () => {
    const state = await service(async () => report({ revision: 'r:1' })).scanCurrentRegion(session, 'r:2');
    expect(state).toMatchObject({
      status: 'stale',
      message: 'Ignored stale region metrics response r:1 for r:2',
      revision: 'r:2',
      requestKey: 'x-512:512|z-512:512|g32|top5|sea63|y320',
      durationMs: 40,
    });
  });

  it.each([
    ['an Error', () => Promise.reject(new Error('sampler not ready')), 'sampler not ready'],
    ['a plain text', () => Promise.reject('no preview stack'), 'no preview stack'],
  ])('turns %s into an error state', async (_, answer, message) => {
    expect(await service(answer).scanCurrentRegion(session, 'r:2')).toMatchObject({ status: 'error', message });
  });

  it('keeps a matching report as ready', async () => {
    const state = await service(async () => report({ revision: 'r:2' })).scanCurrentRegion(session, 'r:2');
    expect(state.status).toBe('ready');
  });

  it.each([
    [{ status: 'idle' }, 'r:2', 'idle'],
    [{ status: 'loading', revision: 'r:2', requestKey: 'k', requestedAt: 0 }, 'r:2', 'loading'],
    [{ status: 'loading', revision: 'r:1', requestKey: 'k', requestedAt: 0 }, 'r:2', 'idle'],
  ] as Array<[RegionMetricsState, string, string]>)('reset of %j for %s', (state, revision, status) => {
    expect(resetRegionMetricsForRevision(state, revision).status).toBe(status);
  });
});

describe('region rows', () => {
  it.each([
    ['minecraft:dark_forest', 'dark forest'],
    ['other', 'Other'],
    ['plains', 'plains'],
    ['mod:a__b-c:d', 'a b c:d'],
  ])('label of %s', (id, label) => {
    expect(formatRegionBiomeLabel(id)).toBe(label);
  });

  it('adds an "Other" row only when other samples exist, with the percent rule and a 2% minimum bar', () => {
    const top = [
      { id: 'minecraft:plains', samples: 700, percent: 68.4 },
      { id: 'minecraft:river', samples: 10, percent: 0.97 },
    ];
    const without = report({ revision: 'r', biomeShares: { totalSamples: 710, top, other: { id: 'other', samples: 0, percent: 0 } } });
    expect(createRegionBiomeShareRows(without).map((r) => [r.label, r.percentLabel, r.sharePercent])).toEqual([
      ['plains', '68%', 68.4],
      ['river', '1.0%', 2],
    ]);
    const withOther = report({ revision: 'r', biomeShares: { totalSamples: 810, top, other: { id: 'other', samples: 100, percent: 12.4 } } });
    expect(createRegionBiomeShareRows(withOther).at(-1)).toMatchObject({ id: 'other', label: 'Other', percentLabel: '12%' });
    expect(createRegionBiomeShareRows(undefined)).toEqual([]);
  });

  it('keeps only the first five top biomes', () => {
    const top = Array.from({ length: 7 }, (_, i) => ({ id: `m:b${i}`, samples: 10, percent: 10 }));
    expect(createRegionBiomeShareRows(report({ revision: 'r', biomeShares: { totalSamples: 70, top, other: { id: 'other', samples: 0, percent: 0 } } }))).toHaveLength(5);
  });

  it.each([
    ['one full bin and one empty', [{ min: 60, max: 70, samples: 100 }, { min: 70, max: 80, samples: 0 }], [['60-70 Y', '100%', 100], ['70-80 Y', '0.0%', 2]]],
    ['the largest bin fills the bar', [{ min: -4.4, max: 12.6, samples: 30 }, { min: 12.6, max: 29.6, samples: 10 }], [['-4-13 Y', '75%', 100], ['13-30 Y', '25%', (10 / 30) * 100]]],
    ['no samples at all', [{ min: 0, max: 1, samples: 0 }], []],
  ])('histogram: %s', (_, histogram, expected) => {
    const rows = createRegionSurfaceHistogramRows(report({ revision: 'r', surface: { min: 0, max: 1, mean: 0, histogram } }));
    expect(rows.map((r) => [r.label, r.percentLabel, r.sharePercent])).toEqual(expected);
  });
});

describe('terrain status and material evidence', () => {
  it('reads waiting, flat and varied', () => {
    expect([formatTerrainStatus(createInitialTerrainStatus()), formatSurfaceVariation(createPendingTerrainStatus('r:1'))]).toEqual(['Waiting', '--']);
    const varied = createReadyTerrainStatus({ isFlat: false, surfaceRange: 41.26, terrainRange: 0 }, 'r:1');
    expect([formatTerrainStatus(varied), formatSurfaceVariation(varied)]).toEqual(['Varied', '41.3 Y']);
    expect(formatTerrainStatus(createReadyTerrainStatus({ isFlat: true, surfaceRange: 0, terrainRange: 0 }, 'r:1'))).toBe('Flat');
  });

  it.each([
    ['minecraft:deep_frozen_ocean', 'water'],
    ['minecraft:snowy_beach', 'sand'],
    ['mod:mesa_forest', 'terracotta'],
    ['minecraft:frozen_peaks', 'snow'],
    ['minecraft:stony_shore', 'stone'],
    ['minecraft:mangrove_swamp', 'mud / vegetation'],
    ['minecraft:old_growth_pine_taiga', 'vegetation'],
    ['minecraft:plains', 'grass / soil'],
    ['ocean:plains', 'grass / soil'],
  ])('material of %s is %s', (id, material) => {
    expect(inferBiomeMaterial(id)).toBe(material);
  });

  it.each([
    [undefined, 'Waiting for hover', 'idle', 'No palette cell'],
    [{ biome: 'minecraft:plains' }, 'Biome approximation', 'warn', 'Minecraft biome table'],
    [{ biome: 'mod:glowing_marsh' }, 'Biome approximation', 'warn', 'Biome family fallback'],
    [{ biome: 'mod:zzz' }, 'Biome approximation', 'warn', 'Default biome fallback'],
  ])('evidence block for %j', (cell, status, tone, palette) => {
    const panel = buildMaterialEvidencePanel({ cell, palette: { mode: 'surface', profileColors: {} } });
    expect(panel.status).toBe(status);
    expect(panel.tone).toBe(tone);
    expect(panel.rows.find((r) => r.label === 'Palette')?.value).toBe(palette);
  });

  it('names the profile as the palette source when the profile declares the colour', () => {
    const panel = buildMaterialEvidencePanel({ cell: { biome: 'mod:zzz' }, palette: { mode: 'surface', profileColors: { 'mod:zzz': '#112233' } } });
    expect(panel.rows.map((r) => r.value)).toEqual(['Not sampled', 'grass / soil', 'Biome-derived fallback', 'Profile biome color']);
    expect(panel.limitations).toHaveLength(2);
  });
});
