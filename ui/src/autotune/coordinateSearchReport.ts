/**
 * The report of a finished coordinate search: why it stopped, what looked wrong, and the five best
 * candidates that did something for the goals.
 */
import type { TargetMixGoalRow } from './goalRows';
import { targetMixPresetPack, zeroCoverageGoals } from './targetMixGoals';
import { reportHead, type TargetMixControlUsed, type TargetMixTuneCandidate, type TargetMixTuneReport, type TargetMixTunerOptions } from './targetMixReport';
import type { CoordinateProgress, CoordinateSearchState } from './coordinateEvaluation';
import { COORDINATE_EPSILON } from './coordinatePasses';
import type { CoordinateSearchSetup } from './coordinateSearchSetup';

export interface CoordinateBaseline {
  score: number;
  mix: Record<string, number>;
  zeroGoals: TargetMixGoalRow[];
  /** Whether a coarse pass ran first because a wanted biome was absent. */
  coarse: boolean;
}

export function zeroMatchersText(zeroGoals: readonly TargetMixGoalRow[]): string {
  return zeroGoals.map((goal) => goal.matcher).join(', ');
}

function closingWarnings(setup: CoordinateSearchSetup, state: CoordinateSearchState, baseline: CoordinateBaseline): void {
  const { warnings, baseOverrides, bands, budget } = setup;
  if (state.cancelled) warnings.push(`Tuning cancelled after ${state.evaluations} evaluations; partial results kept.`);
  if (baseOverrides.length === 0 && bands.length > 0 && state.bandShifts.length > 0 && state.bandShifts.every((shift) => shift < 0.5)) {
    warnings.push(
      'DIAGNOSIS: climate band overrides (incl. full-spectrum extremes) produced no biome-share change - the preview biome source is not reacting to biomeSourceJson band edits; native-side investigation needed.',
    );
  }
  if (state.evaluations >= budget) warnings.push(`Evaluation budget (${budget}) reached; raise it for a wider search.`);
  if (!(state.best > baseline.score)) {
    warnings.push('No evaluated configuration beat the baseline; the target may be unreachable with the cleared controls (best reachable shown).');
  }
}

/** Candidates that are not rejected and, where a goal was absent at baseline, make it appear. */
function reportableCandidates(state: CoordinateSearchState, baseline: CoordinateBaseline, warnings: string[]): TargetMixTuneCandidate[] {
  const reportable = state.candidates.filter((candidate) => !candidate.rejected);
  const { zeroGoals } = baseline;
  if (zeroGoals.length === 0) return reportable;
  const appearing = reportable.filter((candidate) => zeroGoals.some((goal) => (candidate.achievedMix[goal.matcher] ?? 0) > COORDINATE_EPSILON));
  if (appearing.length === 0) {
    const search = baseline.coarse ? 'coarse exploration' : 'the tuning search';
    warnings.push(
      `NO MEASURABLE EFFECT: ${search} could not make ${zeroMatchersText(zeroGoals)} appear in the scan region. No 0%-only candidates are shown; verify source selection/router ownership or increase scan size before another run.`,
    );
  }
  return appearing;
}

function controlsUsedOf(setup: CoordinateSearchSetup): TargetMixControlUsed[] {
  return [
    ...setup.entries.map((entry) => {
      const used: TargetMixControlUsed = { resourceKey: entry.resourceKey, settingKey: entry.settingKey, safety: entry.safety };
      if (entry.aliasSuggestion !== undefined) used.aliasSuggestion = entry.aliasSuggestion;
      return used;
    }),
    ...setup.bands.map((band) => ({ resourceKey: band.namespace, settingKey: band.label, safety: 'goal-derived band' })),
  ];
}

export function buildCoordinateReport(
  options: TargetMixTunerOptions,
  setup: CoordinateSearchSetup,
  state: CoordinateSearchState,
  baseline: CoordinateBaseline,
  progress: CoordinateProgress,
): TargetMixTuneReport {
  const { warnings, jobId, goals, now } = setup;
  closingWarnings(setup, state, baseline);
  const ranked = reportableCandidates(state, baseline, warnings)
    .map((candidate, order) => ({ candidate, order }))
    .sort((a, b) => b.candidate.score - a.candidate.score || b.candidate.biomeShiftL1 - a.candidate.biomeShiftL1 || a.order - b.order)
    .slice(0, 5)
    .map(({ candidate }, index) => ({ ...candidate, rank: index + 1 }));
  const rejectedCount = state.candidates.filter((candidate) => candidate.rejected).length;
  if (rejectedCount > 0) warnings.push(`${rejectedCount} configurations were rejected at runtime by danger-signal re-checks.`);

  const controlsUsed = controlsUsedOf(setup);
  const generatedAt = new Date(now()).toISOString();
  const top = ranked[0];
  progress(state.cancelled ? 'cancelled' : 'done', null, null, null);
  return {
    ...reportHead(options, setup.measurer, jobId, generatedAt),
    status: state.cancelled ? 'cancelled' : 'completed',
    goals,
    controlsUsed,
    baseline: { score: baseline.score, mix: baseline.mix },
    evaluations: state.evaluations,
    candidates: ranked,
    bestAsPresetPack:
      top && top.score > baseline.score
        ? targetMixPresetPack({ overrides: top.overrides, goals, jobId, generatedAt, sourceStackFingerprint: options.baseStack.sourceStackFingerprint })
        : null,
    warnings,
  };
}

/** The baseline's score and mix, which goals it lacks, and whether a coarse pass should run first. */
export function coordinateBaseline(score: number, mix: Record<string, number>, goals: readonly TargetMixGoalRow[], fraction: number): CoordinateBaseline {
  const zeroGoals = zeroCoverageGoals(goals, mix);
  return { score, mix, zeroGoals, coarse: zeroGoals.length > 0 && fraction < 0.5 };
}
