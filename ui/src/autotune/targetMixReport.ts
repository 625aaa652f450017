/**
 * What both target-mix modes share: the options, the report with its ranked candidates, progress,
 * and the measurement of one configuration as a candidate stack of the run's base.
 */
import type { ControlRelevance } from './controlDescriptions';
import type { TargetMixGoalRow, TerrainIntentRow } from './goalRows';
import type { LearningHint, LearningKnowledgeSnapshot, LearningObservation, LearningPhase, LearningProfileIdentity, LearningRunContext } from './learningRecords';
import { createMetricVectorFromRegionMetrics, OTHER_BIOME_ID, type AutoTuneMetricVector } from './metricVector';
import { clonePreviewStackWithNumericOverrides, type CandidateStack, type NumericOverride } from './numericOverrides';
import type { ParameterDiscoveryReport } from './parameterDiscovery';
import { AUTOTUNE_DEFAULT_SEA_LEVEL, scanRegionMetricsRequest, type AutoTuneScanRegion } from './scanRegion';
import type { AutoTuneMeasurePorts } from './seedScan';
import type { TuningPresetPack } from '../tuning/tuningPresets';

export const TARGET_MIX_REPORT_SCHEMA = 'veyra-relief-lab-next.theme-tune-report.v1';

export const TARGET_MIX_REGION: AutoTuneScanRegion = { id: 'target-mix', label: 'Target mix sample region', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 };

export interface TargetMixTuneCandidate {
  rank?: number;
  overrides: NumericOverride[];
  score: number;
  biomeShiftL1: number;
  achievedMix: Record<string, number>;
  explanations: string[];
  dangerSignals: string[];
  rejected: boolean;
  terrainDrift?: number;
  confidence?: number;
  phase?: LearningPhase;
  rationale?: string[];
}

export interface TargetMixControlUsed {
  resourceKey: string;
  settingKey: string;
  safety: string;
  aliasSuggestion?: string;
}

export interface TargetMixLearningSummary {
  profileKey: string;
  reusedSamples: number;
  newSamples: number;
  learnedControls: number;
  learnedInteractions: number;
  phaseStops: string[];
  exclusions: string[];
}

export interface TargetMixTuneReport {
  schema: typeof TARGET_MIX_REPORT_SCHEMA;
  generatedAt: string;
  jobId: string;
  status: 'completed' | 'cancelled';
  seed: string;
  dimension: string;
  sourceStackFingerprint: string;
  selectedSourceKeys: string[];
  previewHeightLimit: number;
  scanRegion: AutoTuneScanRegion;
  goals: TargetMixGoalRow[];
  controlsUsed: TargetMixControlUsed[];
  baseline: { score: number; mix: Record<string, number> };
  evaluations: number;
  candidates: TargetMixTuneCandidate[];
  bestAsPresetPack: TuningPresetPack | null;
  warnings: string[];
  learning?: TargetMixLearningSummary;
}

export interface TargetMixTuneProgress {
  jobId: string;
  evaluationsDone: number;
  evaluationBudget: number;
  currentControl: string | null;
  currentValue: number | null;
  revision: string | null;
  bestScore: number;
  phase: 'baseline' | 'tuning' | 'done' | 'cancelled';
}

export interface TargetMixTunerOptions extends AutoTuneMeasurePorts {
  baseStack: CandidateStack;
  goals: readonly TargetMixGoalRow[];
  intents?: readonly TerrainIntentRow[];
  discoveryReport: ParameterDiscoveryReport;
  goalRelevance?: readonly ControlRelevance[];
  includeExpertControls?: boolean;
  maxControls?: number;
  evaluationBudget?: number;
  rounds?: number;
  sourcePriority?: readonly string[];
  granularityPercent?: number;
  baseOverrides?: readonly NumericOverride[];
  /** With a profile and knowledge the run is the learning search. */
  learningProfile?: LearningProfileIdentity;
  knowledge?: LearningKnowledgeSnapshot;
  hints?: readonly LearningHint[];
  /** The learning run's context; built from the profile and the options when absent. */
  runContext?: LearningRunContext;
  onObservation?: (observation: LearningObservation) => Promise<void> | void;
  disableClimateBands?: boolean;
  scanRegion?: AutoTuneScanRegion;
  seaLevel?: number;
  previewHeightLimit?: number;
  jobId?: string;
  /** Unix milliseconds. */
  now?: () => number;
  isCancelled?: () => boolean;
  onProgress?: (progress: TargetMixTuneProgress) => void;
}

/** Sum over biome ids ("other" excluded) of the share's distance from the baseline's. */
export function biomeShiftL1(baseline: AutoTuneMetricVector, vector: AutoTuneMetricVector): number {
  const ids = new Set([...Object.keys(baseline.biomeShares), ...Object.keys(vector.biomeShares)]);
  let sum = 0;
  for (const id of ids) {
    if (id === OTHER_BIOME_ID) continue;
    sum += Math.abs((vector.biomeShares[id] ?? 0) - (baseline.biomeShares[id] ?? 0));
  }
  return sum;
}

/** The base overrides without those the experiment owns, then the experiment's own. */
export function withOwnOverrides(base: readonly NumericOverride[], ownedKeys: ReadonlySet<string>, own: readonly NumericOverride[], keyOf: (o: NumericOverride) => string): NumericOverride[] {
  return [...base.filter((override) => !ownedKeys.has(keyOf(override))), ...own];
}

export interface ConfigurationMeasurer {
  region: AutoTuneScanRegion;
  previewHeightLimit: number;
  /** Builds, uploads and scans one configuration; a stale answer throws the caller's message. */
  measure(revision: string, overrides: readonly NumericOverride[], stale: (received: string) => string): Promise<AutoTuneMetricVector>;
}

export function createConfigurationMeasurer(options: TargetMixTunerOptions): ConfigurationMeasurer {
  const stack = options.baseStack;
  const region = options.scanRegion ?? TARGET_MIX_REGION;
  const previewHeightLimit = options.previewHeightLimit ?? stack.levelMaxY;
  const levels = { seaLevel: options.seaLevel ?? AUTOTUNE_DEFAULT_SEA_LEVEL, levelMinY: stack.levelMinY, levelMaxY: previewHeightLimit };
  return {
    region,
    previewHeightLimit,
    async measure(revision, overrides, stale) {
      const candidate = clonePreviewStackWithNumericOverrides(stack, overrides);
      await options.uploadPreviewStackPayload(revision, candidate);
      const report = await options.scanRegionMetrics(scanRegionMetricsRequest(revision, region, levels));
      if (report.revision !== revision) throw new Error(stale(String(report.revision)));
      return createMetricVectorFromRegionMetrics(report);
    },
  };
}

export type TargetMixReportHead = Pick<
  TargetMixTuneReport,
  'schema' | 'generatedAt' | 'jobId' | 'seed' | 'dimension' | 'sourceStackFingerprint' | 'selectedSourceKeys' | 'previewHeightLimit' | 'scanRegion'
>;

export function reportHead(options: TargetMixTunerOptions, measurer: ConfigurationMeasurer, jobId: string, generatedAt: string): TargetMixReportHead {
  const stack = options.baseStack;
  return {
    schema: TARGET_MIX_REPORT_SCHEMA,
    generatedAt,
    jobId,
    seed: stack.seed,
    dimension: stack.dimension,
    sourceStackFingerprint: stack.sourceStackFingerprint,
    selectedSourceKeys: [...(stack.selectedSourceKeys ?? [])],
    previewHeightLimit: measurer.previewHeightLimit,
    scanRegion: measurer.region,
  };
}

/** Exactly the stack a candidate was scored on: the run's base with the candidate's overrides. */
export function buildTargetMixCandidatePayload(runBase: CandidateStack, candidate: Pick<TargetMixTuneCandidate, 'overrides'>): CandidateStack {
  return clonePreviewStackWithNumericOverrides(runBase, candidate.overrides);
}
