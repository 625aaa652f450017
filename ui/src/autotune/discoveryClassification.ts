/**
 * How one swept control is judged from its measurements against the baseline: what moved
 * (deltas and impact components), what broke (danger signals), and the verdicts drawn from them.
 */
import type { AutoTuneMetricVector } from './metricVector';
import { matchControlDescriptions, semanticRelevanceFor, type ControlDescription, type ControlRelevance } from './controlDescriptions';

export type ControlImpact = 'none' | 'subtle' | 'moderate' | 'strong' | 'extreme';
export type ControlBehavior = 'inert' | 'monotonic' | 'nonmonotonic' | 'fragile' | 'dangerous';
export type ControlSafety = 'safe' | 'linked' | 'expert' | 'danger' | 'do_not_touch';

export const CONTROL_IMPACTS: readonly ControlImpact[] = ['none', 'subtle', 'moderate', 'strong', 'extreme'];

export type DiscoveryMetrics = Pick<AutoTuneMetricVector, 'biomeShares' | 'biomeGroups' | 'surface' | 'landOcean' | 'roughness' | 'terrain'>;

export interface ParameterDiscoverySample {
  value: number;
  metrics: DiscoveryMetrics | null;
  deltas: Record<string, number>;
  impactScore: number;
  dangerSignals: string[];
  warnings: string[];
}

export interface ImpactComponents {
  height: number;
  mountains: number;
  flatland: number;
  rivers: number;
  biomes: number;
  caves: number;
  land: number;
}

const num = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value);

function ratio(test: number | null | undefined, baseline: number | null | undefined): number {
  return num(test) && num(baseline) && baseline > 0 ? test / baseline : 1;
}

export function discoveryDeltas(baseline: DiscoveryMetrics, test: DiscoveryMetrics): Record<string, number> {
  const ids = new Set([...Object.keys(baseline.biomeShares), ...Object.keys(test.biomeShares)]);
  ids.delete('other');
  let l1 = 0;
  for (const id of ids) l1 += Math.abs((test.biomeShares[id] ?? 0) - (baseline.biomeShares[id] ?? 0));
  return {
    'landOcean.landPercent': test.landOcean.landPercent - baseline.landOcean.landPercent,
    'surface.mean': num(test.surface.mean) && num(baseline.surface.mean) ? test.surface.mean - baseline.surface.mean : 0,
    'surface.rangeRatio': ratio(test.surface.range, baseline.surface.range),
    'roughness.meanLocalReliefRatio': ratio(test.roughness.meanLocalRelief, baseline.roughness.meanLocalRelief),
    'terrain.solidPercent': test.terrain.solidPercent - baseline.terrain.solidPercent,
    'biomeShares.l1': l1,
    'biomeGroups.river': (test.biomeGroups.river ?? 0) - (baseline.biomeGroups.river ?? 0),
    'biomeGroups.mountain': (test.biomeGroups.mountain ?? 0) - (baseline.biomeGroups.mountain ?? 0),
  };
}

export function impactComponents(deltas: Record<string, number>): ImpactComponents {
  const d = (name: string) => deltas[name] ?? 0;
  const relief = Math.abs((deltas['roughness.meanLocalReliefRatio'] ?? 1) - 1);
  return {
    height: Math.max(Math.abs(d('surface.mean')) / 32, Math.abs((deltas['surface.rangeRatio'] ?? 1) - 1)),
    mountains: Math.max(relief, Math.abs(d('biomeGroups.mountain')) / 40),
    flatland: relief,
    rivers: Math.abs(d('biomeGroups.river')) / 15,
    biomes: d('biomeShares.l1') / 120,
    caves: Math.abs(d('terrain.solidPercent')) / 60,
    land: Math.abs(d('landOcean.landPercent')) / 60,
  };
}

export function impactScoreOf(components: ImpactComponents): number {
  return Math.max(0, ...Object.values(components));
}

/** What says a measurement broke the terrain, in a fixed order; also used by the tuners. */
export function dangerSignalsFor(baseline: DiscoveryMetrics, test: DiscoveryMetrics): string[] {
  const signals: string[] = [];
  if (test.surface.failedSurfacePercent > 5) signals.push(`failed surface samples ${test.surface.failedSurfacePercent.toFixed(1)}% (> 5%)`);
  if (test.surface.clippedHighPercent > 1 || test.surface.clippedLowPercent > 1) signals.push('clipped surface samples above 1%');
  if (
    (test.landOcean.landPercent > 95 && baseline.landOcean.landPercent <= 90) ||
    (test.landOcean.oceanPercent > 95 && baseline.landOcean.oceanPercent <= 90)
  ) {
    signals.push('land/ocean balance collapsed above 95%');
  }
  const bothPositive = (t: number | null | undefined, b: number | null | undefined) => num(t) && num(b) && b > 0;
  if (bothPositive(test.surface.range, baseline.surface.range)) {
    const r = test.surface.range! / baseline.surface.range!;
    if (r > 3) signals.push(`surface range exploded ${r.toFixed(1)}x vs baseline`);
  }
  if (bothPositive(test.roughness.meanLocalRelief, baseline.roughness.meanLocalRelief)) {
    const r = test.roughness.meanLocalRelief! / baseline.roughness.meanLocalRelief!;
    if (r > 3) signals.push(`roughness spiked ${r.toFixed(1)}x vs baseline`);
  }
  return signals;
}

/** A measured sample of one tested value. */
export function measuredSample(value: number, baseline: DiscoveryMetrics, metrics: DiscoveryMetrics): ParameterDiscoverySample {
  const deltas = discoveryDeltas(baseline, metrics);
  return { value, metrics, deltas, impactScore: impactScoreOf(impactComponents(deltas)), dangerSignals: dangerSignalsFor(baseline, metrics), warnings: [] };
}

export function failedSample(value: number, message: string): ParameterDiscoverySample {
  return { value, metrics: null, deltas: {}, impactScore: 0, dangerSignals: [], warnings: [`sweep value failed: ${message}`] };
}

export const IMPACT_EPSILON = 0.01;

export function impactFor(score: number): ControlImpact {
  if (score < IMPACT_EPSILON) return 'none';
  if (score < 0.05) return 'subtle';
  if (score < 0.15) return 'moderate';
  if (score < 0.4) return 'strong';
  return 'extreme';
}

function dominantDelta(sample: ParameterDiscoverySample): number {
  const land = sample.deltas['landOcean.landPercent'] ?? 0;
  if (Math.abs(land) > 0.5) return land;
  const mean = sample.deltas['surface.mean'] ?? 0;
  if (Math.abs(mean) > 0.25) return mean;
  return (sample.deltas['biomeGroups.mountain'] ?? 0) + (sample.deltas['biomeGroups.river'] ?? 0);
}

export interface ControlVerdict {
  impact: ControlImpact;
  impactScore: number;
  behavior: ControlBehavior;
  safety: ControlSafety;
  softcap?: { min?: number; max?: number; reason: string };
  relevance: ControlRelevance[];
  aliasSuggestion?: string;
  descriptionSuggestion?: string;
  generatedLabels: string[];
}

function measuredRelevance(samples: readonly ParameterDiscoverySample[]): ControlRelevance[] {
  const top: ImpactComponents = { height: 0, mountains: 0, flatland: 0, rivers: 0, biomes: 0, caves: 0, land: 0 };
  for (const sample of samples) {
    if (!sample.metrics) continue;
    const components = impactComponents(sample.deltas);
    for (const name of Object.keys(top) as (keyof ImpactComponents)[]) top[name] = Math.max(top[name], components[name]);
  }
  const tags: ControlRelevance[] = [];
  if (top.height > 0.03 || top.land > 0.03) tags.push('height');
  if (top.mountains > 0.05) tags.push('mountains');
  if (top.rivers > 0.05) tags.push('rivers');
  if (top.flatland > 0.05) tags.push('flatland');
  if (top.biomes > 0.03) tags.push('biomes');
  if (top.caves > 0.05 && top.height < 0.03) tags.push('caves');
  return tags;
}

/** The verdicts on one control from its samples, in tested-value order. */
export function classifyControl(
  control: { resourceId: string; settingKey: string; baselineValue: number },
  samples: readonly ParameterDiscoverySample[],
  descriptions?: readonly ControlDescription[],
): ControlVerdict {
  const impactScore = Math.max(0, ...samples.map((sample) => sample.impactScore));
  const impact = impactFor(impactScore);
  const failed = samples.filter((sample) => !sample.metrics);
  const dangerous = samples.filter((sample) => sample.dangerSignals.length > 0);
  const measured = samples.filter((sample) => sample.metrics);

  let behavior: ControlBehavior;
  if (dangerous.length > 0) behavior = 'dangerous';
  else if (failed.length > 0 && failed.length < samples.length) behavior = 'fragile';
  else if (impact === 'none') behavior = 'inert';
  else if (measured.length >= 2) {
    const product = dominantDelta(measured[0]!) * dominantDelta(measured[measured.length - 1]!);
    behavior = product <= 0 ? 'monotonic' : 'nonmonotonic';
  } else behavior = 'fragile';

  const everyDangerousOrFailed = samples.every((sample) => !sample.metrics || sample.dangerSignals.length > 0);
  let safety: ControlSafety;
  if ((samples.length > 0 && failed.length === samples.length) || (dangerous.length > 0 && everyDangerousOrFailed)) safety = 'do_not_touch';
  else if (dangerous.length > 0) safety = 'danger';
  else if (
    behavior === 'fragile' ||
    (impact === 'extreme' &&
      measured.some((sample) => {
        const c = impactComponents(sample.deltas);
        return c.height >= 0.4 || c.flatland >= 0.4 || c.caves >= 0.4 || c.land >= 0.4;
      }))
  ) {
    safety = 'expert';
  } else safety = 'safe';

  const verdict: ControlVerdict = { impact, impactScore, behavior, safety, relevance: [], generatedLabels: [] };
  if (dangerous.length > 0 && !everyDangerousOrFailed) {
    const softcap: { min?: number; max?: number; reason?: string } = {};
    if (samples[0]!.dangerSignals.length > 0) softcap.min = control.baselineValue;
    if (samples[samples.length - 1]!.dangerSignals.length > 0) softcap.max = control.baselineValue;
    softcap.reason = `danger signals beyond this bound: ${dangerous[0]!.dangerSignals[0] ?? 'metric collapse'}`;
    verdict.softcap = softcap as NonNullable<ControlVerdict['softcap']>;
  }

  const relevance = new Set<ControlRelevance>(impact === 'none' ? [] : measuredRelevance(samples));
  for (const tag of semanticRelevanceFor(control.resourceId)) relevance.add(tag);
  verdict.relevance = relevance.size > 0 ? [...relevance] : ['unknown'];

  const matches = matchControlDescriptions(control.resourceId, control.settingKey, verdict.relevance, descriptions);
  if (matches[0]) {
    verdict.aliasSuggestion = matches[0].alias;
    verdict.descriptionSuggestion = matches[0].description;
  }
  verdict.generatedLabels = matches.slice(0, 3).map((match) => match.alias);
  return verdict;
}
