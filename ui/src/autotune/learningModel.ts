/**
 * What the stored observations of one profile teach for one goal: a response curve per control
 * and a classification of control pairs. Rebuilt in the page after every load, so a store never
 * computes them; observations of different contexts (seed, baseline, region) are never mixed.
 */
import { compareText } from '../tuning/tuningText';
import {
  type LearnedControlModel,
  type LearnedDirection,
  type LearnedInteraction,
  type LearnedInteractionClass,
  type LearnedResponsePoint,
  learningControlKey,
  type LearningObservation,
} from './learningRecords';
import type { NumericOverride } from './numericOverrides';

export { learningControlKey };

export interface LearningModels {
  controls: LearnedControlModel[];
  interactions: LearnedInteraction[];
}

export interface ControlOutcomePrediction {
  target: number;
  terrainDrift: number;
  confidence: number;
}

/** Profile, goal, baseline, seed, region and base overrides: what must match for two measurements to compare. */
export function learningContextKey(observation: LearningObservation): string {
  const { context } = observation;
  return [
    observation.profileKey,
    observation.goalKey,
    context.baselineFingerprint,
    context.seed,
    JSON.stringify(context.scanRegion),
    JSON.stringify(context.baselineOverrides),
  ].join('|');
}

export function learningValueKey(override: NumericOverride): string {
  return `${learningControlKey(override)}|${String(override.value)}`;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The observation's share for the goal: its mix entry, the biome's share, a lone mix value, else the score. */
export function observationTargetShare(observation: LearningObservation, goalKey: string): number {
  const named = observation.targetMix[goalKey];
  if (finite(named)) return named;
  const biome = observation.metrics?.biomeShares[goalKey];
  if (finite(biome)) return biome;
  const mixValues = Object.values(observation.targetMix).filter(finite);
  if (mixValues.length === 1) return mixValues[0]!;
  return observation.objectiveScore * 100;
}

function isEligible(observation: LearningObservation, goalKey: string): boolean {
  return (
    observation.goalKey === goalKey &&
    observation.eligibleForLearning === true &&
    observation.metrics !== null &&
    observation.metrics !== undefined &&
    observation.dangerSignals.length === 0
  );
}

interface ContextGroup {
  contextKey: string;
  observations: LearningObservation[];
  values: Set<number>;
}

function preferredGroup(a: ContextGroup, b: ContextGroup): ContextGroup {
  if (a.values.size !== b.values.size) return a.values.size > b.values.size ? a : b;
  if (a.observations.length !== b.observations.length) return a.observations.length > b.observations.length ? a : b;
  return compareText(a.contextKey, b.contextKey) <= 0 ? a : b;
}

function responsePoints(observations: readonly LearningObservation[], goalKey: string): LearnedResponsePoint[] {
  const byValue = new Map<number, { target: number; drift: number; samples: number }>();
  for (const observation of observations) {
    const value = observation.controls[0]!.value;
    const sums = byValue.get(value) ?? { target: 0, drift: 0, samples: 0 };
    sums.target += observationTargetShare(observation, goalKey);
    sums.drift += observation.terrainDrift;
    sums.samples += 1;
    byValue.set(value, sums);
  }
  return [...byValue.entries()]
    .sort(([a], [b]) => a - b)
    .map(([value, sums]) => ({
      value,
      meanTarget: sums.target / sums.samples,
      meanTerrainDrift: sums.drift / sums.samples,
      samples: sums.samples,
    }));
}

function direction(points: readonly LearnedResponsePoint[]): LearnedDirection {
  if (points.length < 2) return 'unknown';
  let rising = 0;
  let falling = 0;
  for (let i = 1; i < points.length; i++) {
    const step = points[i]!.meanTarget - points[i - 1]!.meanTarget;
    if (step > 0) rising += 1;
    else if (step < 0) falling += 1;
  }
  if (rising === 0 && falling === 0) return 'unknown';
  if (falling === 0) return 'increasing';
  if (rising === 0) return 'decreasing';
  return 'non_monotonic';
}

/** One interval from the smallest to the largest value within 80% of the best mean target. */
function effectiveIntervals(points: readonly LearnedResponsePoint[]): Array<{ min: number; max: number }> {
  if (points.length === 0) return [];
  const best = Math.max(...points.map((point) => point.meanTarget));
  // The best point itself always counts, even when every share is negative.
  const effective = points.filter((point) => point.meanTarget >= 0.8 * best || point.meanTarget === best);
  return [{ min: effective[0]!.value, max: effective[effective.length - 1]!.value }];
}

function controlModels(eligible: readonly LearningObservation[], goalKey: string): LearnedControlModel[] {
  const groups = new Map<string, Map<string, ContextGroup>>();
  for (const observation of eligible) {
    if (observation.controls.length !== 1) continue;
    const control = observation.controls[0]!;
    const controlKey = learningControlKey(control);
    const contextKey = learningContextKey(observation);
    let contexts = groups.get(controlKey);
    if (!contexts) groups.set(controlKey, (contexts = new Map()));
    let group = contexts.get(contextKey);
    if (!group) contexts.set(contextKey, (group = { contextKey, observations: [], values: new Set() }));
    group.observations.push(observation);
    group.values.add(control.value);
  }
  const models: LearnedControlModel[] = [];
  for (const [controlKey, contexts] of groups) {
    const chosen = [...contexts.values()].reduce(preferredGroup);
    const points = responsePoints(chosen.observations, goalKey);
    models.push({
      controlKey,
      points,
      direction: direction(points),
      confidence: Math.min(1, chosen.observations.length / 8) * Math.min(1, points.length / 5),
      effectiveIntervals: effectiveIntervals(points),
    });
  }
  return models.sort((a, b) => compareText(a.controlKey, b.controlKey));
}

interface InteractionSums {
  left: string;
  right: string;
  marginal: number;
  redundant: number;
  records: number;
}

function classify(meanMarginal: number, meanRedundant: number): LearnedInteractionClass {
  if (meanMarginal > 2) return 'synergistic';
  if (meanMarginal < -2) return 'antagonistic';
  return meanRedundant < 1 ? 'redundant' : 'unknown';
}

/** One pass over the observations, then lookups by context and value key: never a scan per pair. */
function interactionModels(eligible: readonly LearningObservation[], goalKey: string): LearnedInteraction[] {
  const pairs: LearningObservation[] = [];
  const singles = new Map<string, Map<string, LearningObservation>>();
  const baselines = new Map<string, LearningObservation>();
  for (const observation of eligible) {
    const count = observation.controls.length;
    if (count === 2) {
      pairs.push(observation);
      continue;
    }
    if (count > 1) continue;
    const contextKey = learningContextKey(observation);
    if (count === 0) {
      if (!baselines.has(contextKey)) baselines.set(contextKey, observation);
      continue;
    }
    let byValue = singles.get(contextKey);
    if (!byValue) singles.set(contextKey, (byValue = new Map()));
    const valueKey = learningValueKey(observation.controls[0]!);
    if (!byValue.has(valueKey)) byValue.set(valueKey, observation);
  }
  const sums = new Map<string, InteractionSums>();
  for (const pair of pairs) {
    const contextKey = learningContextKey(pair);
    const byValue = singles.get(contextKey);
    const [first, second] = pair.controls as [NumericOverride, NumericOverride];
    const left = byValue?.get(learningValueKey(first));
    const right = byValue?.get(learningValueKey(second));
    if (!left || !right) continue;
    const baseline = baselines.get(contextKey);
    const baselineShare = baseline ? observationTargetShare(baseline, goalKey) : 0;
    const leftShare = observationTargetShare(left, goalKey);
    const rightShare = observationTargetShare(right, goalKey);
    const pairShare = observationTargetShare(pair, goalKey);
    const keys = [learningControlKey(first), learningControlKey(second)].sort(compareText) as [string, string];
    const key = keys.join('||');
    let entry = sums.get(key);
    if (!entry) sums.set(key, (entry = { left: keys[0], right: keys[1], marginal: 0, redundant: 0, records: 0 }));
    entry.marginal += pairShare - (leftShare + rightShare - baselineShare);
    entry.redundant += pairShare - Math.max(leftShare, rightShare);
    entry.records += 1;
  }
  return [...sums.entries()]
    .sort(([a], [b]) => compareText(a, b))
    .map(([, entry]) => {
      const meanMarginal = entry.marginal / entry.records;
      return {
        leftControlKey: entry.left,
        rightControlKey: entry.right,
        classification: classify(meanMarginal, entry.redundant / entry.records),
        marginalGain: meanMarginal,
        samples: entry.records,
      };
    });
}

export function buildLearningModels(observations: readonly LearningObservation[], goalKey: string): LearningModels {
  const eligible = observations.filter((observation) => isEligible(observation, goalKey));
  return { controls: controlModels(eligible, goalKey), interactions: interactionModels(eligible, goalKey) };
}

/** Beyond the tested values the nearest end answers with half the confidence; between them, linear. */
export function predictControlOutcome(model: LearnedControlModel, value: number): ControlOutcomePrediction | null {
  const points = model.points;
  if (points.length === 0) return null;
  const first = points[0]!;
  const last = points[points.length - 1]!;
  if (value <= first.value) return { target: first.meanTarget, terrainDrift: first.meanTerrainDrift, confidence: model.confidence / 2 };
  if (value >= last.value) return { target: last.meanTarget, terrainDrift: last.meanTerrainDrift, confidence: model.confidence / 2 };
  const upper = points.findIndex((point) => point.value >= value);
  const above = points[upper]!;
  const below = points[upper - 1]!;
  const t = (value - below.value) / (above.value - below.value);
  return {
    target: below.meanTarget + (above.meanTarget - below.meanTarget) * t,
    terrainDrift: below.meanTerrainDrift + (above.meanTerrainDrift - below.meanTerrainDrift) * t,
    confidence: model.confidence,
  };
}
