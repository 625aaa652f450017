import { describe, expect, it } from 'vitest';
import { computeCompareDifferenceStats, type CompareDifferenceFilter, effectiveCompareSplit } from './compareOverlay';
import { haloTile } from '../testing/testTiles';

describe('difference statistics', () => {
  const stats = (current: Parameters<typeof haloTile>[2], baseline: Parameters<typeof haloTile>[2], filter: CompareDifferenceFilter = 'all', options: Parameters<typeof haloTile>[3] = {}, baselineOptions = options, clipHeight?: number) =>
    computeCompareDifferenceStats({
      currentTiles: [haloTile('0:0:4:1', 4, current, options)],
      baselineTiles: [haloTile('0:0:4:1', 4, baseline, baselineOptions)],
      filter,
      clipHeight,
    });

  it('identical tiles: nothing changed, clip count of cells above the limit', () => {
    const s = stats((x) => (x === 0 ? 400 : 64), (x) => (x === 0 ? 400 : 64), 'all', {}, {}, 319);
    expect(s).toEqual({ pairedTiles: 1, comparedCells: 16, changedCells: 0, changedPercent: 0, maxDelta: 0, averageDelta: 0, clipCount: 4 });
  });

  it('0.5 is no change; 0.51 is, and alone makes the average', () => {
    const s = stats((x, z) => (x === 0 && z === 0 ? 64.51 : x === 1 && z === 0 ? 64.5 : 64), () => 64);
    expect(s.changedCells).toBe(1);
    expect(s.maxDelta).toBeCloseTo(0.51, 10);
    expect(s.averageDelta).toBeCloseTo(0.51, 10);
    expect(s.changedPercent).toBeCloseTo(100 / 16, 10);
  });

  it('caves with terrain not computed on either side compare nothing', () => {
    expect(stats(() => 64, () => 70, 'caves')).toMatchObject({ comparedCells: 0, changedPercent: 0 });
  });

  it('caves count cells whose terrain sign differs', () => {
    const s = stats(() => 64, () => 64, 'caves', { terrain: (x) => (x === 0 ? -1 : 1) }, { terrain: () => 1 });
    expect(s).toMatchObject({ comparedCells: 4, changedCells: 4 });
  });

  it.each([
    ['biomes', { biome: (x: number) => (x === 0 ? 1 : 0) }, {}, 4, 4],
    ['ocean', { biome: (x: number) => (x === 0 ? 1 : 0) }, {}, 4, 4],
    ['mountains', {}, {}, 0, 0],
    ['peaks', {}, {}, 0, 0],
    ['coasts', {}, {}, 16, 16],
    ['terrain', {}, {}, 16, 16],
  ] as const)('filter %s', (filter, currentOptions, baselineOptions, compared, changed) => {
    const s = stats(() => 70, () => 64, filter, currentOptions as never, baselineOptions as never);
    expect([s.comparedCells, s.changedCells]).toEqual([compared, changed]);
  });

  it('cliffs count cells with a step of 18 or more, halo neighbours included', () => {
    // A wall at the halo column right of the interior: only the last interior column sees it.
    const s = stats((x) => (x >= 4 ? 120 : 64), () => 64, 'cliffs');
    expect(s.comparedCells).toBe(4);
  });

  it('pairs tiles by sample key and skips unpaired or non-square grids', () => {
    const current = [haloTile('0:0:4:1', 4, () => 70, { extra: { sampleKey: 'k1' } }), haloTile('9:0:4:1', 4, () => 70)];
    const baseline = [haloTile('other:0:4:1', 4, () => 64, { extra: { sampleKey: 'k1' } }), { ...haloTile('9:0:4:1', 4, () => 64), surface: new Float64Array(10) }];
    const s = computeCompareDifferenceStats({ currentTiles: current, baselineTiles: baseline, filter: 'all' });
    expect([s.pairedTiles, s.comparedCells, s.changedCells, s.maxDelta]).toEqual([1, 16, 16, 6]);
  });
});

describe('split', () => {
  it('mirror mode pins the split at 50 whatever the wipe position', () => {
    expect(effectiveCompareSplit('mirror', 30)).toBe(50);
    expect(effectiveCompareSplit('comparison', 30)).toBe(30);
  });

});
