import { describe, expect, it } from 'vitest';
import {
  classifyControl,
  dangerSignalsFor,
  failedSample,
  measuredSample,
  type DiscoveryMetrics,
} from './discoveryClassification';
import { matchControlDescriptions, semanticRelevanceFor } from './controlDescriptions';

interface Shape {
  land?: number;
  mean?: number | null;
  range?: number | null;
  relief?: number | null;
  failed?: number;
  clippedHigh?: number;
  solid?: number;
  river?: number;
  mountain?: number;
  shares?: Record<string, number>;
}

function metrics(shape: Shape = {}): DiscoveryMetrics {
  const land = shape.land ?? 60;
  return {
    biomeShares: shape.shares ?? { 'minecraft:plains': 60, 'minecraft:ocean': 40 },
    biomeGroups: { river: shape.river ?? 0, mountain: shape.mountain ?? 0 },
    surface: {
      min: 40,
      max: 100,
      mean: shape.mean === undefined ? 70 : shape.mean,
      range: shape.range === undefined ? 60 : shape.range,
      clippedLowPercent: 0,
      clippedHighPercent: shape.clippedHigh ?? 0,
      failedSurfacePercent: shape.failed ?? 0,
      p90AboveSea: 20,
    },
    landOcean: { seaLevel: 63, landPercent: land, oceanPercent: 100 - land },
    roughness: { meanAbsGradient: 1, maxAbsGradient: 4, meanLocalRelief: shape.relief === undefined ? 10 : shape.relief, maxLocalRelief: 30 },
    terrain: { solidPercent: shape.solid ?? 50, openPercent: 50, mean: 0 },
  };
}

const BASE = metrics();
const sample = (value: number, shape: Shape) => measuredSample(value, BASE, metrics(shape));
const control = { resourceId: 'deeper_oceans:overworld/offset', settingKey: 'argument1', baselineValue: 0.5 };

describe('danger signals', () => {
  it.each([
    [{ failed: 8 }, ['failed surface samples 8.0% (> 5%)']],
    [{ clippedHigh: 1.5 }, ['clipped surface samples above 1%']],
    [{ land: 96 }, ['land/ocean balance collapsed above 95%']],
    [{ land: 3 }, ['land/ocean balance collapsed above 95%']],
    [{ range: 200 }, ['surface range exploded 3.3x vs baseline']],
    [{ relief: 31 }, ['roughness spiked 3.1x vs baseline']],
    [{ range: null, relief: null }, []],
  ] as const)('%j gives %j', (shape, signals) => {
    expect(dangerSignalsFor(BASE, metrics(shape))).toEqual(signals);
  });

  it('does not call a world collapsed that was already nearly all land', () => {
    expect(dangerSignalsFor(metrics({ land: 92 }), metrics({ land: 97 }))).toEqual([]);
  });
});

describe('control verdicts', () => {
  it('a lower value that breaks the surface makes the control dangerous with a lower soft limit', () => {
    const verdict = classifyControl(control, [sample(0.25, { failed: 8, land: 50 }), sample(0.75, { land: 65 })]);
    expect(verdict).toMatchObject({
      behavior: 'dangerous',
      safety: 'danger',
      softcap: { min: 0.5, reason: 'danger signals beyond this bound: failed surface samples 8.0% (> 5%)' },
    });
    expect(verdict.softcap).not.toHaveProperty('max');
  });

  it.each([
    ['both failed', [failedSample(0.25, 'x'), failedSample(0.75, 'y')], { behavior: 'inert', safety: 'do_not_touch' }],
    ['one failed, one measured', [failedSample(0.25, 'x'), sample(0.75, { land: 70 })], { behavior: 'fragile', safety: 'expert' }],
    ['one dangerous, one failed', [sample(0.25, { failed: 9 }), failedSample(0.75, 'y')], { behavior: 'dangerous', safety: 'do_not_touch' }],
    ['land +3 then -2', [sample(0.25, { land: 63 }), sample(0.75, { land: 58 })], { behavior: 'monotonic', safety: 'safe', impact: 'moderate' }],
    ['land +3 then +2', [sample(0.25, { land: 63 }), sample(0.75, { land: 62 })], { behavior: 'nonmonotonic', safety: 'safe' }],
    ['nothing moved', [sample(0.25, {}), sample(0.75, {})], { behavior: 'inert', safety: 'safe', impact: 'none' }],
    ['height doubled', [sample(0.25, { mean: 110 }), sample(0.75, { mean: 30 })], { impact: 'extreme', safety: 'expert' }],
  ] as const)('%s', (_name, samples, expected) => {
    const verdict = classifyControl(control, samples);
    expect(verdict).toMatchObject(expected);
    expect(verdict.softcap).toBeUndefined();
  });

  it('a failed value keeps null metrics and says why', () => {
    expect(failedSample(2, 'stale metrics response a for b')).toEqual({
      value: 2,
      metrics: null,
      deltas: {},
      impactScore: 0,
      dangerSignals: [],
      warnings: ['sweep value failed: stale metrics response a for b'],
    });
  });

  it('measured and named relevance, and the strongest matching aliases', () => {
    const verdict = classifyControl(
      { resourceId: 'minecraft:overworld/continents', settingKey: 'xz_scale', baselineValue: 1 },
      [sample(0.5, { land: 70 }), sample(2, { land: 50 })],
    );
    expect(verdict.relevance).toEqual(['height', 'biomes']);
    expect(verdict.aliasSuggestion).toBe('Continent size');
    expect(verdict.generatedLabels).toEqual(['Continent size', 'Land/ocean balance', 'Horizontal feature size']);
  });

  it('an inert control of an unnamed resource is "unknown" and matches only untagged entries', () => {
    const verdict = classifyControl({ resourceId: 'x:plain', settingKey: 'amplitudes/0', baselineValue: 1 }, [sample(0.5, {}), sample(1.5, {})]);
    expect(verdict.relevance).toEqual(['unknown']);
    expect(verdict.aliasSuggestion).toBe('Noise layer strength');
  });
});

describe('relevance by name and description matching', () => {
  it.each([
    ['still_life:temperature', ['climate', 'biomes']],
    ['x:continental_erosion', ['height', 'biomes', 'flatland']],
    ['x:ridges', ['mountains', 'biomes']],
    ['x:plain', []],
  ])('%s implies %j', (id, tags) => {
    expect(semanticRelevanceFor(id)).toEqual(tags);
  });

  it('needs a shared tag when both sides carry tags', () => {
    expect(matchControlDescriptions('x:erosion', 'argument1', ['caves']).map((d) => d.id)).toEqual([]);
    expect(matchControlDescriptions('x:erosion', 'argument1', ['flatland']).map((d) => d.id)).toEqual(['erosion-strength']);
  });
});
