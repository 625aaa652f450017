import { describe, expect, it } from 'vitest';
import type { RegionMetricsState } from '../../metrics/regionMetricsService';
import { report } from '../../testing/regionMetricsReport';
import { inspectorRows, legendView, regionBiomeBars, regionErrorLine, regionHistogramBars, regionScopeRows } from './mapWorkspaceViews';

function ready(): RegionMetricsState {
  return {
    status: 'ready', revision: 'r:2', requestKey: 'k', requestedAt: 0, completedAt: 1, durationMs: 1,
    metrics: report({
      revision: 'r:2',
      biomeShares: {
        totalSamples: 12000,
        top: [{ id: 'minecraft:dark_forest', samples: 9000, percent: 75 }, { id: 'minecraft:river', samples: 1500, percent: 12.5 }],
        other: { id: 'other', samples: 1500, percent: 12.5 },
      },
      surface: { min: 60, max: 80, mean: 70, histogram: [{ min: 60, max: 70, samples: 3000 }, { min: 70, max: 80, samples: 1000 }] },
    }),
  };
}

describe('Region Analytics', () => {
  it('describes the default spawn region before the first viewport snapshot', () => {
    expect(regionScopeRows(undefined).map((r) => r.value)).toEqual(['Default spawn region', '-512, -512 -> 512, 512']);
  });

  it('describes the visible viewport in rounded blocks', () => {
    const snapshot = {
      centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1, minQuartX: -10.3, minQuartZ: -5, maxQuartX: 20.1, maxQuartZ: 15,
      widthQuart: 30.4, heightQuart: 20, widthBlocks: 121.6, heightBlocks: 80,
    };
    expect(regionScopeRows(snapshot).map((r) => r.value)).toEqual(['Visible viewport | 122 x 80 blocks', '-42, -20 -> 81, 60']);
  });

  it('titles the bars with thousands separators', () => {
    expect(regionBiomeBars(ready()).map((b) => [b.label, b.percentLabel, b.title])).toEqual([
      ['dark forest', '75%', 'minecraft:dark_forest / 9,000 samples'],
      ['river', '13%', 'minecraft:river / 1,500 samples'],
      ['Other', '13%', 'other / 1,500 samples'],
    ]);
    expect(regionHistogramBars(ready()).map((b) => [b.label, b.width, b.title])).toEqual([
      ['60-70 Y', 100, '3,000 samples / 75%'],
      ['70-80 Y', (1000 / 3000) * 100, '1,000 samples / 25%'],
    ]);
  });

  it('has no rows while waiting and an error line for stale and failed scans', () => {
    expect(regionBiomeBars({ status: 'idle' })).toEqual([]);
    expect(regionErrorLine({ status: 'idle' })).toBeUndefined();
    const stale: RegionMetricsState = { status: 'stale', revision: 'r:2', requestKey: 'k', message: 'Ignored stale region metrics response r:1 for r:2', requestedAt: 0, completedAt: 0, durationMs: 0 };
    expect(regionErrorLine(stale)).toBe('Ignored stale region metrics response r:1 for r:2');
  });
});

describe('Legend', () => {
  it('shows the four fallback biomes without percentages before a report', () => {
    const view = legendView({ status: 'idle' }, 'surface', {});
    expect(view.entries.map((e) => [e.id, e.percent])).toEqual([
      ['minecraft:ocean', ''], ['minecraft:plains', ''], ['minecraft:forest', ''], ['minecraft:desert', ''],
    ]);
    expect(view.provenance).toBe('Minecraft palette table harmonized');
  });

  it('follows the report\'s top biomes with their share and note', () => {
    const view = legendView(ready(), 'surface', { 'minecraft:river': '#00ff00' });
    expect(view.entries.map((e) => [e.label, e.percent, e.title])).toEqual([
      ['Dark Forest', '75%', 'minecraft:dark_forest | Minecraft palette table harmonized'],
      ['River', '13%', 'minecraft:river | Profile color harmonized'],
    ]);
    expect(view.provenance).toBe('Minecraft palette table harmonized | Profile color harmonized');
  });
});

describe('Inspector', () => {
  it.each([
    [undefined, ['--', '--', '--', '--'], undefined],
    [{ biome: 'minecraft:plains', surface: 71.26, terrain: Number.NaN, quartX: -3, quartZ: 8 }, ['minecraft:plains', '71.3 Y', 'off (LOD)', '-3, 8'], 'Terrain density is only sampled at Export render quality; live LODs skip it for speed.'],
    [{ biome: 'minecraft:plains', surface: Number.NaN, terrain: -0.125, quartX: 0, quartZ: 0 }, ['minecraft:plains', '-- Y', '-0.13', '0, 0'], undefined],
  ])('rows for %j', (cell, values, terrainTitle) => {
    const rows = inspectorRows(cell);
    expect(rows.map((r) => r.value)).toEqual(values);
    expect(rows[2].title).toBe(terrainTitle);
  });
});
