/**
 * The learning search's interaction phase: a beam seeded with each primary control's best single
 * value (and hint-interval probes when nothing scored), grown generation by generation into
 * combinations the learned models favour.
 */
import type { ControlRelevance } from './controlDescriptions';
import type { LearningObservation } from './learningRecords';
import { buildLearningModels } from './learningModel';
import { canonicalOverrideKey, controlKeyOf, expandBeam, selectDiverseBeam, type PlannedExperiment } from './learningPlanner';
import { resultDrift as drift, singleControlResults, singleValue as valueOf, type LearningResult, type LearningSearchSteps } from './learningSearchState';

const TERRAIN_JOIN: readonly ControlRelevance[] = ['height', 'mountains', 'flatland', 'rivers', 'biomes'];

export interface InteractionBeam {
  beam: PlannedExperiment[];
  beamWidth: number;
  diversity: Set<string>;
  preferredValues: Map<string, number>;
}

/** The first beam: best singles are kept in it even where the diverse pick left them out. */
export function seedInteractionBeam(search: Pick<LearningSearchSteps, 'plan' | 'state'>): InteractionBeam {
  const { plan, state } = search;
  const preferredValues = new Map<string, number>();
  const bestSingles: PlannedExperiment[] = [];
  const seeds: PlannedExperiment[] = [];
  for (const control of plan.primaryControls) {
    const key = controlKeyOf(control);
    const interval = plan.hintIntervalsByControlKey[key];
    const inside = (result: LearningResult) => (interval ? valueOf(result) >= interval.min && valueOf(result) <= interval.max : false);
    const ranked = singleControlResults(state.results, key).sort(
      (a, b) =>
        b.candidate.score - a.candidate.score ||
        drift(a) - drift(b) ||
        Number(inside(b)) - Number(inside(a)) ||
        b.candidate.biomeShiftL1 - a.candidate.biomeShiftL1 ||
        valueOf(b) - valueOf(a),
    );
    const first = ranked[0];
    if (!first) continue;
    bestSingles.push(first.experiment);
    seeds.push(first.experiment);
    preferredValues.set(key, valueOf(first));
    if (interval && !ranked.some((result) => result.candidate.score > 0)) {
      const within = ranked.filter(inside).sort((a, b) => valueOf(a) - valueOf(b));
      const middle = (interval.min + interval.max) / 2;
      const closest = [...within].sort((a, b) => Math.abs(valueOf(a) - middle) - Math.abs(valueOf(b) - middle))[0];
      for (const probe of [within[0], closest, within[within.length - 1]]) if (probe && !seeds.includes(probe.experiment)) seeds.push(probe.experiment);
    }
  }
  for (const result of state.results) {
    if (result.experiment.overrides.length > 1 && !result.candidate.rejected && !seeds.includes(result.experiment)) seeds.push(result.experiment);
  }
  const beamWidth = Math.max(4, Math.min(16, seeds.length));
  const diversity = new Set(Object.keys(plan.hintIntervalsByControlKey));
  const beam = selectDiverseBeam(seeds, state.scores, beamWidth, diversity);
  for (const single of bestSingles) {
    if (beam.includes(single)) continue;
    if (beam.length < beamWidth) {
      beam.push(single);
      continue;
    }
    const replace = beam.map((member, i) => ({ member, i })).reverse().find(({ member }) => !bestSingles.includes(member));
    if (!replace) break;
    beam[replace.i] = single;
  }
  return { beam, beamWidth, diversity, preferredValues };
}

export interface InteractionModels {
  storedObservations: readonly LearningObservation[];
  goalKey: string;
  terrain: boolean;
}

/** Runs the phase within its limit; returns how many evaluations it used. */
export async function runInteractionSearch(search: LearningSearchSteps, seeded: InteractionBeam, interactionLimit: number, learning: InteractionModels): Promise<number> {
  const { plan, state } = search;
  const excludedKeys = new Set(plan.excludedControls.map((excluded) => controlKeyOf(excluded.control)));
  let beam = seeded.beam;
  let interactionUsed = 0;
  while (beam.length > 0 && interactionUsed < interactionLimit && !search.halted() && !search.converged()) {
    const models = buildLearningModels([...learning.storedObservations, ...state.newObservations], learning.goalKey);
    const generation = expandBeam({
      beam,
      secondaryControls: plan.primaryControls,
      excludedControlKeys: excludedKeys,
      models: models.controls,
      interactions: models.interactions,
      preferredValues: seeded.preferredValues,
      joinRelevance: learning.terrain ? TERRAIN_JOIN : undefined,
    }).filter((experiment) => !state.measuredKeys.has(canonicalOverrideKey(experiment.overrides)));
    if (generation.length === 0) break;
    const measured: PlannedExperiment[] = [];
    for (const experiment of generation) {
      if (interactionUsed >= interactionLimit || search.halted() || search.converged()) break;
      interactionUsed += 1;
      const result = await search.evaluate(experiment);
      if (result) measured.push(experiment);
    }
    beam = selectDiverseBeam(measured, state.scores, seeded.beamWidth, seeded.diversity);
  }
  return interactionUsed;
}
