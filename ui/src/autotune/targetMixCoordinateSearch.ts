/**
 * The target-mix tuner without learning: a coordinate search that moves one control at a time
 * around the current best configuration, in passes of shrinking spread, and keeps a value only
 * when it scores better (or, on a tie, shifts the biomes more: the only gradient while a wanted
 * biome does not exist yet).
 */
import { biomeSourceOwnerNamespace } from './biomeSourceOwner';
import { tunerBaselineRevision, tunerInteractionAnchorRevision, tunerStepRevision } from './candidateRevisions';
import { dangerSignalsFor } from './discoveryClassification';
import { learningControlKey } from './learningRecords';
import type { AutoTuneMetricVector } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import { scoreObjectivesForVector } from './objectiveScoring';
import { achievedMix, goalRowsToObjectives, targetMixPresetPack, zeroCoverageGoals } from './targetMixGoals';
import {
  biomeShiftL1,
  createConfigurationMeasurer,
  reportHead,
  withOwnOverrides,
  type TargetMixControlUsed,
  type TargetMixTuneCandidate,
  type TargetMixTuneProgress,
  type TargetMixTuneReport,
  type TargetMixTunerOptions,
} from './targetMixReport';
import {
  candidateValuesForControl,
  collectClimateBandControls,
  discoverySearchControl,
  orderByPriority,
  resourceNamespace,
  selectTunerControls,
  type TunerSearchControl,
} from './tunerControls';
import { errorText } from '../shared/errorText';

const EPSILON = 1e-9;

export const BAND_DISABLED_WARNING =
  'Climate band controls DISABLED: a runtime biome injector (TerraBlender/Biolith) replaces the in-game overworld biome source, so band edits would only affect the preview. Tuning proceeds over climate curve controls (density functions/noises), which stay effective in-game.';

interface Configuration {
  overrides: NumericOverride[];
  score: number;
  shift: number;
}

/** Better when it scores more, or ties and shifts the biome shares more. */
function beats(candidate: Configuration, current: Configuration): boolean {
  if (candidate.score > current.score + EPSILON) return true;
  return Math.abs(candidate.score - current.score) <= EPSILON && candidate.shift > current.shift + EPSILON;
}

function percentText(value: number): string {
  return String(Number(value.toFixed(3)));
}

/** Interaction anchor: a pair of discovery levers known to act together. */
function anchorControls(controls: readonly TunerSearchControl[]): [TunerSearchControl, TunerSearchControl] | undefined {
  const erosion = controls.find(
    (control) =>
      control.entry?.resourceId === 'minecraft:overworld/erosion' && control.entry.settingKey.includes('points/') && control.entry.testedValues.includes(1.5),
  );
  const temperature = controls.find((control) => control.entry?.resourceId === 'still_life:temperature' && control.entry.settingKey.endsWith('argument1'));
  return erosion && temperature ? [erosion, temperature] : undefined;
}

export async function runCoordinateSearch(options: TargetMixTunerOptions): Promise<TargetMixTuneReport> {
  const now = options.now ?? Date.now;
  const jobId = options.jobId ?? `target-mix-${now()}`;
  const budget = Math.max(3, options.evaluationBudget ?? 30);
  const rounds = Math.max(1, options.rounds ?? 2);
  const fraction = Math.max(0.05, options.granularityPercent ?? 50) / 100;
  const baseOverrides = [...(options.baseOverrides ?? [])];
  const goals = [...options.goals];
  const priority = options.sourcePriority && options.sourcePriority.length > 0 ? options.sourcePriority : undefined;
  const measurer = createConfigurationMeasurer(options);
  const keyOf = (override: NumericOverride) => learningControlKey(override);

  const entries = selectTunerControls(options.discoveryReport.controls, {
    goalRelevance: options.goalRelevance,
    includeExpert: options.includeExpertControls,
    sourcePriority: priority,
    maxControls: options.maxControls,
  });
  const owner = biomeSourceOwnerNamespace(options.baseStack.biomeSourceJson);
  const bandsListed = !priority || priority.includes('biome_source') || (owner !== 'minecraft' && priority.includes(owner));
  const bands = options.disableClimateBands === true || !bandsListed ? [] : collectClimateBandControls(options.baseStack.biomeSourceJson, goals, owner);
  const controls = orderByPriority([...entries.map((entry) => discoverySearchControl(entry, resourceNamespace(entry.resourceId))), ...bands], priority);

  const warnings = [
    'Biome mix is measured via biome ID/token classification on the scan region; results are estimates for this seed and source stack.',
    'Only discovery-cleared controls and goal-derived climate band bounds were moved; every evaluated configuration was re-checked for danger signals at runtime.',
  ];
  if (entries.length === 0) warnings.push('No discovery-cleared controls matched the goal relevance; run Parameter Discovery (or widen filters) first.');
  if (bands.length > 0) warnings.push(`${bands.length} climate band bounds of goal biomes (biome_source parameters) were included as direct levers.`);
  if (options.disableClimateBands === true) warnings.push(BAND_DISABLED_WARNING);
  if (baseOverrides.length > 0) warnings.push(`Stacked run: ${baseOverrides.length} base overrides from a previous tune were applied before this search.`);
  if (priority) warnings.push(`Source priority: ${priority.join(' > ')}.`);

  const objectives = goalRowsToObjectives(goals);
  let evaluations = 0;
  let cancelled = false;
  let best = 0;
  const progress = (phase: TargetMixTuneProgress['phase'], control: string | null, value: number | null, revision: string | null) =>
    options.onProgress?.({ jobId, evaluationsDone: evaluations, evaluationBudget: budget, currentControl: control, currentValue: value, revision, bestScore: best, phase });

  progress('baseline', null, null, tunerBaselineRevision(jobId));
  const baselineRevision = tunerBaselineRevision(jobId);
  const baseline = await measurer.measure(baselineRevision, baseOverrides, (received) => `stale baseline metrics response ${received} for ${baselineRevision}`);
  evaluations += 1;
  const baselineScore = scoreObjectivesForVector(objectives, baseline).score;
  const baselineMix = achievedMix(goals, baseline);
  best = baselineScore;

  const zeroGoals = zeroCoverageGoals(goals, baselineMix);
  const zeroMatchers = zeroGoals.map((goal) => goal.matcher).join(', ');
  const coarse = zeroGoals.length > 0 && fraction < 0.5;
  const passes: Array<{ fraction: number }> = coarse
    ? [{ fraction: 0.5 }, ...Array.from({ length: rounds }, () => ({ fraction }))]
    : Array.from({ length: rounds }, () => ({ fraction }));
  if (coarse) {
    warnings.push(`Zero-coverage target detected (${zeroMatchers}); automatic coarse exploration at 50% runs before ${percentText(fraction * 100)}% refinement.`);
  }

  const candidates: TargetMixTuneCandidate[] = [];
  const bandShifts: number[] = [];
  const spent = () => evaluations >= budget;
  const stop = () => {
    if (options.isCancelled?.()) cancelled = true;
    return cancelled || spent();
  };

  async function evaluate(revision: string, overrides: NumericOverride[], label: string, value: number | null, band: boolean): Promise<TargetMixTuneCandidate> {
    progress('tuning', label, value, revision);
    evaluations += 1;
    let vector: AutoTuneMetricVector;
    try {
      vector = await measurer.measure(revision, overrides, () => `stale metrics response for ${revision}`);
    } catch (error) {
      const candidate: TargetMixTuneCandidate = {
        overrides,
        score: 0,
        biomeShiftL1: 0,
        achievedMix: {},
        explanations: [],
        dangerSignals: [`evaluation failed: ${errorText(error)}`],
        rejected: true,
      };
      candidates.push(candidate);
      return candidate;
    }
    const dangerSignals = dangerSignalsFor(baseline, vector);
    const scored = scoreObjectivesForVector(objectives, vector);
    const shift = biomeShiftL1(baseline, vector);
    if (band) bandShifts.push(shift);
    const rejected = dangerSignals.length > 0;
    const candidate: TargetMixTuneCandidate = {
      overrides,
      score: rejected ? 0 : scored.score,
      biomeShiftL1: shift,
      achievedMix: achievedMix(goals, vector),
      explanations: scored.explanations,
      dangerSignals,
      rejected,
    };
    if (!rejected) best = Math.max(best, candidate.score);
    candidates.push(candidate);
    return candidate;
  }

  let current: Configuration = { overrides: baseOverrides, score: baselineScore, shift: 0 };

  const anchor = anchorControls(controls);
  if (anchor && !stop()) {
    const [erosion, temperature] = anchor;
    const owned = new Set([...erosion.ownedKeys, ...temperature.ownedKeys]);
    const overrides = withOwnOverrides(baseOverrides, owned, [...erosion.overridesFor(1.5), ...temperature.overridesFor(0.725)], keyOf);
    const candidate = await evaluate(tunerInteractionAnchorRevision(jobId), overrides, 'discovery-interaction-anchor', null, false);
    const configuration = { overrides, score: candidate.score, shift: candidate.biomeShiftL1 };
    if (!candidate.rejected && beats(configuration, current)) current = configuration;
  }

  const currentValueOf = (control: TunerSearchControl, overrides: readonly NumericOverride[]): number => {
    const entry = control.entry!;
    const key = [...control.ownedKeys][0];
    const set = [...overrides].reverse().find((override) => keyOf(override) === key);
    return set?.value ?? entry.baselineValue;
  };

  search: for (const [passIndex, pass] of passes.entries()) {
    for (const [controlIndex, control] of controls.entries()) {
      if (stop()) break search;
      const values = control.origin === 'discovery' ? candidateValuesForControl(control.entry!, currentValueOf(control, current.overrides), pass.fraction) : control.values;
      let controlBest = current;
      for (const value of values) {
        if (stop()) break;
        const overrides = withOwnOverrides(current.overrides, control.ownedKeys, control.overridesFor(value), keyOf);
        const candidate = await evaluate(
          tunerStepRevision(jobId, passIndex, controlIndex, value),
          overrides,
          control.label,
          value,
          control.origin === 'climate-band',
        );
        const configuration = { overrides, score: candidate.score, shift: candidate.biomeShiftL1 };
        if (!candidate.rejected && beats(configuration, controlBest)) controlBest = configuration;
      }
      if (beats(controlBest, current)) current = controlBest;
    }
  }
  if (options.isCancelled?.()) cancelled = true;

  if (cancelled) warnings.push(`Tuning cancelled after ${evaluations} evaluations; partial results kept.`);
  if (baseOverrides.length === 0 && bands.length > 0 && bandShifts.length > 0 && bandShifts.every((shift) => shift < 0.5)) {
    warnings.push(
      'DIAGNOSIS: climate band overrides (incl. full-spectrum extremes) produced no biome-share change - the preview biome source is not reacting to biomeSourceJson band edits; native-side investigation needed.',
    );
  }
  if (spent()) warnings.push(`Evaluation budget (${budget}) reached; raise it for a wider search.`);
  if (!(best > baselineScore)) {
    warnings.push('No evaluated configuration beat the baseline; the target may be unreachable with the cleared controls (best reachable shown).');
  }

  let reportable = candidates.filter((candidate) => !candidate.rejected);
  if (zeroGoals.length > 0) {
    reportable = reportable.filter((candidate) => zeroGoals.some((goal) => (candidate.achievedMix[goal.matcher] ?? 0) > EPSILON));
    if (reportable.length === 0) {
      const search = coarse ? 'coarse exploration' : 'the tuning search';
      warnings.push(
        `NO MEASURABLE EFFECT: ${search} could not make ${zeroMatchers} appear in the scan region. No 0%-only candidates are shown; verify source selection/router ownership or increase scan size before another run.`,
      );
    }
  }
  const ranked = reportable
    .map((candidate, order) => ({ candidate, order }))
    .sort((a, b) => b.candidate.score - a.candidate.score || b.candidate.biomeShiftL1 - a.candidate.biomeShiftL1 || a.order - b.order)
    .slice(0, 5)
    .map(({ candidate }, index) => ({ ...candidate, rank: index + 1 }));
  const rejectedCount = candidates.filter((candidate) => candidate.rejected).length;
  if (rejectedCount > 0) warnings.push(`${rejectedCount} configurations were rejected at runtime by danger-signal re-checks.`);

  const controlsUsed: TargetMixControlUsed[] = [
    ...entries.map((entry) => {
      const used: TargetMixControlUsed = { resourceKey: entry.resourceKey, settingKey: entry.settingKey, safety: entry.safety };
      if (entry.aliasSuggestion !== undefined) used.aliasSuggestion = entry.aliasSuggestion;
      return used;
    }),
    ...bands.map((band) => ({ resourceKey: band.namespace, settingKey: band.label, safety: 'goal-derived band' })),
  ];
  const generatedAt = new Date(now()).toISOString();
  const top = ranked[0];
  progress(cancelled ? 'cancelled' : 'done', null, null, null);
  return {
    ...reportHead(options, measurer, jobId, generatedAt),
    status: cancelled ? 'cancelled' : 'completed',
    goals,
    controlsUsed,
    baseline: { score: baselineScore, mix: baselineMix },
    evaluations,
    candidates: ranked,
    bestAsPresetPack:
      top && top.score > baselineScore
        ? targetMixPresetPack({ overrides: top.overrides, goals, jobId, generatedAt, sourceStackFingerprint: options.baseStack.sourceStackFingerprint })
        : null,
    warnings,
  };
}
