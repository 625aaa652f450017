/**
 * What the Meta tab shows of the tuners, framework-free: the last run's card with its history,
 * the safety contract with the last report's evidence, and the overrides applied to the live
 * preview. Everything comes from the Biome and Terrain Tuners' shared state.
 */
import type { NumericOverride } from './numericOverrides';
import type { TargetMixHistoryEntry } from './targetMixTab';
import type { TargetMixTuneReport } from './targetMixReport';

const percent = (score: number) => `${Math.round(score * 100)}%`;

export interface LastTunerRunView {
  status: 'Cancelled' | 'Complete' | '--';
  baselineScore: string;
  bestCandidate: string;
  evaluations: number;
  controlsUsed: number;
  /** "{reused} + {new}" learning samples. */
  learningSamples: string;
}

export function lastTunerRun(report: TargetMixTuneReport | undefined): LastTunerRunView {
  if (!report) return { status: '--', baselineScore: '--', bestCandidate: '--', evaluations: 0, controlsUsed: 0, learningSamples: '0 + 0' };
  const best = report.candidates[0];
  return {
    status: report.status === 'cancelled' ? 'Cancelled' : 'Complete',
    baselineScore: percent(report.baseline.score),
    bestCandidate: best ? `${percent(best.score)}, ${best.overrides.length} overrides` : '--',
    evaluations: report.evaluations,
    controlsUsed: report.controlsUsed.length,
    learningSamples: `${report.learning?.reusedSamples ?? 0} + ${report.learning?.newSamples ?? 0}`,
  };
}

export interface TunerHistoryRow {
  id: string;
  timeLabel: string;
  score: string;
  overrides: string;
  /** The run's goals, shown on hover. */
  goals: string;
}

export function tunerHistoryRows(history: readonly TargetMixHistoryEntry[]): TunerHistoryRow[] {
  return history.map((entry) => ({
    id: entry.id,
    timeLabel: entry.timeLabel,
    score: percent(entry.bestScore),
    overrides: `${entry.overrides.length} overrides`,
    goals: entry.goalsText,
  }));
}

export const TUNER_SAFETY_RULES: ReadonlyArray<{ rule: string; text: string }> = [
  { rule: 'Seed fixed', text: 'The tuner never changes the seed; it only moves cleared controls' },
  { rule: 'Discovery-gated', text: 'Only controls classified safe + goal-relevant participate; softcaps respected' },
  { rule: 'Runtime re-check', text: 'Every evaluated configuration is re-tested for danger signals and rejected on failure' },
];

export interface SafetyEvidence {
  phaseStops: string[];
  exclusions: string[];
  warnings: string[];
}

/** The last report's phase stops, exclusions ("Excluded: {text}") and warnings; none before a run. */
export function safetyEvidence(report: TargetMixTuneReport | undefined): SafetyEvidence {
  return {
    phaseStops: [...(report?.learning?.phaseStops ?? [])],
    exclusions: (report?.learning?.exclusions ?? []).map((text) => `Excluded: ${text}`),
    warnings: [...(report?.warnings ?? [])],
  };
}

/** Where an override acts: the biome source's bands, the noise settings, or its resource. */
export function overrideOrigin(override: NumericOverride): string {
  switch (override.kind) {
    case 'biome_source':
      return 'climate band';
    case 'noise_settings':
      return 'noise settings';
    case 'density_function':
    case 'noise':
      return `${override.kind}:${override.resource ?? ''}`;
  }
}

export interface AppliedOverrideRow {
  origin: string;
  pointer: string;
  value: string;
}

export function appliedOverrideRows(overrides: readonly NumericOverride[]): AppliedOverrideRow[] {
  return overrides.map((override) => ({ origin: overrideOrigin(override), pointer: override.pointer, value: String(override.value) }));
}

export const NO_APPLIED_OVERRIDES = 'Nothing applied to the live preview yet. Apply a tuned candidate to see its exact changes here.';

export const APPLIED_OVERRIDE_NOTES: readonly string[] = [
  'Climate band edits change the biome source itself, so the Tuning tab counts them as 0 changed resources.',
  'Canonical stacking order: tune terrain first, set it as base, then run the Biome Tuner with "Guard terrain result".',
];
