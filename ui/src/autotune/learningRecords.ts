/**
 * The records that carry AutoTune's per-profile learning to and from a learning store, and the
 * keys they are matched by. Learning is exact-match only: a profile key changes with any version,
 * content fingerprint or worldgen definition, and observations are reused only under the same
 * profile, goal, seed, baseline and scan region.
 */
import type {
  NativeRuntimeIdentity,
  NativeSourceProfilePreviewSource,
} from '../bridge/nativeSourceProfileSummary';
import { stableHash } from '../tuning/stableHash';
import { biomeSourceOwnerNamespace } from './biomeSourceOwner';
import { type TargetMixGoalRow, type TerrainIntentRow, terrainIntentGoalRow } from './goalRows';
import type { AutoTuneMetricVector } from './metricVector';
import type { CandidateStack, NumericOverride } from './numericOverrides';
import type { AutoTuneScanRegion } from './scanRegion';

export const LEARNING_PROFILE_SCHEMA = 'veyra-relief-lab-next.learning-profile.v1';
export const LEARNING_PLANNER_VERSION = 'target-mix-learning.v1';
export const HINT_PROVENANCE = 'Ardo operator hint';

export interface LearningSourceIdentity {
  key: string;
  namespace: string;
  displayName: string;
  version: string;
  contentFingerprint: string;
}

export interface LearningProfileIdentity {
  schema: typeof LEARNING_PROFILE_SCHEMA;
  profileKey: string;
  minecraftVersion: string;
  loaderId: 'neoforge';
  loaderVersion: string;
  dimension: string;
  biomeOverhaulNamespace: string | null;
  selectedSourceKeys: string[];
  sources: LearningSourceIdentity[];
  sourceStackFingerprint: string;
  resourceFingerprint: string;
  plannerVersion: typeof LEARNING_PLANNER_VERSION;
}

export interface LearningRunContext {
  runId: string;
  profileKey: string;
  seed: string;
  dimension: string;
  scanRegion: AutoTuneScanRegion;
  baselineFingerprint: string;
  baselineOverrides: NumericOverride[];
  goalKey: string;
  startedAt: string;
}

export type LearningRunStatus = 'completed' | 'cancelled' | 'failed';

export interface LearningRunCompletion {
  runId: string;
  profileKey: string;
  status: LearningRunStatus;
  failure?: { message: string; code?: string };
  finishedAt: string;
}

export type LearningPhase = 'prior_validation' | 'primary_exploration' | 'adaptive_refinement' | 'interaction' | 'final_validation';

export interface LearningObservationContext {
  seed: string;
  scanRegion: AutoTuneScanRegion;
  baselineFingerprint: string;
  baselineOverrides: NumericOverride[];
}

export interface LearningObservation {
  observationId: string;
  runId: string;
  profileKey: string;
  goalKey: string;
  context: LearningObservationContext;
  phase: LearningPhase;
  controls: NumericOverride[];
  metrics: AutoTuneMetricVector | null;
  targetMix: Record<string, number>;
  objectiveScore: number;
  terrainDrift: number;
  dangerSignals: string[];
  eligibleForLearning: boolean;
  failure?: { message: string };
  measuredAt: string;
}

export type LearningHintScope = { kind: 'control'; controlKey: string } | { kind: 'resource_family'; resourceId: string };

export interface LearningHint {
  hintId: string;
  profileKey: string;
  goalKey: string;
  scope: LearningHintScope;
  minValue: number;
  maxValue: number;
  confidence: 'operator';
  provenance: string;
}

export interface LearnedResponsePoint {
  value: number;
  meanTarget: number;
  meanTerrainDrift: number;
  samples: number;
}

export type LearnedDirection = 'increasing' | 'decreasing' | 'non_monotonic' | 'unknown';

export interface LearnedControlModel {
  controlKey: string;
  points: LearnedResponsePoint[];
  direction: LearnedDirection;
  confidence: number;
  effectiveIntervals: Array<{ min: number; max: number }>;
}

export type LearnedInteractionClass = 'synergistic' | 'redundant' | 'antagonistic' | 'unknown';

export interface LearnedInteraction {
  leftControlKey: string;
  rightControlKey: string;
  classification: LearnedInteractionClass;
  marginalGain: number;
  samples: number;
}

export interface LearningKnowledgeSnapshot {
  profile: LearningProfileIdentity;
  observations: LearningObservation[];
  hints: LearningHint[];
  controls: LearnedControlModel[];
  interactions: LearnedInteraction[];
}

/** ISO-8601 in UTC with milliseconds: fixed width, so texts compare as the instants do. */
export function learningTimestamp(unixMs: number): string {
  return new Date(unixMs).toISOString();
}

export function learningRunId(startedAtMs: number): string {
  return `mix-${startedAtMs}`;
}

/** The override's kind, resource (empty without one) and pointer; the value is not part of it. */
export function learningControlKey(override: Pick<NumericOverride, 'kind' | 'resource' | 'pointer'>): string {
  return `${override.kind}|${override.resource ?? ''}|${override.pointer}`;
}

function goalRows(goals: readonly TargetMixGoalRow[], intents: readonly TerrainIntentRow[]): TargetMixGoalRow[] {
  return [...goals, ...intents.map(terrainIntentGoalRow)];
}

function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function goalAmount(row: TargetMixGoalRow): string {
  if (row.forbid === true) return 'forbid';
  return row.keep === true ? `keep${row.targetPercent}` : String(row.targetPercent);
}

/** Changes with any target or weight: observations count only for the goals they were measured for. */
export function learningGoalKey(goals: readonly TargetMixGoalRow[], intents: readonly TerrainIntentRow[] = []): string {
  return goalRows(goals, intents)
    .map((row) => `${row.matcherKind ?? 'group'}:${row.matcher}:${goalAmount(row)}:${row.weight ?? 1}`)
    .sort(codeUnitOrder)
    .join('|');
}

/** Stays the same when targets or weights change, so an operator's hints outlive a retuned goal. */
export function learningHintGoalKey(goals: readonly TargetMixGoalRow[], intents: readonly TerrainIntentRow[] = []): string {
  return goalRows(goals, intents)
    .map((row) => `${row.matcherKind ?? 'group'}:${row.matcher}:${row.forbid === true ? 'forbid' : 'target'}`)
    .sort(codeUnitOrder)
    .join('|');
}

export function learningBaselineFingerprint(resourceFingerprint: string, baselineOverrides: readonly NumericOverride[]): string {
  return `${resourceFingerprint}|${JSON.stringify(baselineOverrides)}`;
}

export const MISSING_RUNTIME_IDENTITY_MESSAGE = 'Local learning requires the current desktop runtime identity; rebuild/restart VRL.';
export const INCOMPLETE_SOURCE_METADATA_MESSAGE = 'Selected source metadata is incomplete; exact-profile learning will not guess versions.';

export interface LearningProfileSummary {
  runtimeIdentity?: NativeRuntimeIdentity;
  previewSources: readonly NativeSourceProfilePreviewSource[];
}

function learningNamespace(source: NativeSourceProfilePreviewSource, owner: string): string {
  const namespaces = source.namespaces ?? [];
  if (namespaces.includes(owner)) return owner;
  return namespaces.find((namespace) => namespace !== 'minecraft') ?? namespaces[0] ?? 'minecraft';
}

/** The exact identity of a stack's worldgen setup; throws the message that says what is missing. */
export function buildLearningProfileIdentity(stack: CandidateStack, summary: LearningProfileSummary): LearningProfileIdentity {
  const runtime = summary.runtimeIdentity;
  if (!runtime) throw new Error(MISSING_RUNTIME_IDENTITY_MESSAGE);
  const byKey = new Map(summary.previewSources.map((source) => [source.key, source]));
  const selected = stack.selectedSourceKeys.map((key) => byKey.get(key));
  if (selected.some((source) => source === undefined)) throw new Error(INCOMPLETE_SOURCE_METADATA_MESSAGE);
  const owner = biomeSourceOwnerNamespace(stack.biomeSourceJson);
  const sources = (selected as NativeSourceProfilePreviewSource[]).map((source): LearningSourceIdentity => {
    const displayName = source.name ?? source.key;
    if (!source.version || !source.contentFingerprint) throw new Error(`Missing version or content fingerprint for ${displayName}.`);
    return {
      key: source.key,
      namespace: learningNamespace(source, owner),
      displayName,
      version: source.version,
      contentFingerprint: source.contentFingerprint,
    };
  });
  const resourceFingerprint = `learning-resources:${stableHash({
    densityFunctions: stack.densityFunctions,
    noises: stack.noises,
    noiseGeneratorSettingsJson: stack.noiseGeneratorSettingsJson,
    biomeSourceJson: stack.biomeSourceJson,
  })}`;
  const keyed: Omit<LearningProfileIdentity, 'schema' | 'profileKey'> = {
    minecraftVersion: runtime.minecraftVersion,
    loaderId: 'neoforge',
    loaderVersion: runtime.loaderVersion,
    dimension: stack.dimension,
    biomeOverhaulNamespace: owner === 'minecraft' ? null : owner,
    selectedSourceKeys: [...stack.selectedSourceKeys],
    sources,
    sourceStackFingerprint: stack.sourceStackFingerprint,
    resourceFingerprint,
    plannerVersion: LEARNING_PLANNER_VERSION,
  };
  return { schema: LEARNING_PROFILE_SCHEMA, profileKey: learningProfileKey(keyed), ...keyed };
}

/** "learning:" and the stable hash of the identity's ten keyed fields, whatever their order. */
export function learningProfileKey(fields: Omit<LearningProfileIdentity, 'schema' | 'profileKey'>): string {
  return `learning:${stableHash(fields)}`;
}

export interface LearningRunContextInput {
  startedAtMs: number;
  profile: Pick<LearningProfileIdentity, 'profileKey' | 'resourceFingerprint'>;
  seed: string;
  dimension: string;
  scanRegion: AutoTuneScanRegion;
  baselineOverrides: readonly NumericOverride[];
  goalKey: string;
}

export function buildLearningRunContext(input: LearningRunContextInput): LearningRunContext {
  return {
    runId: learningRunId(input.startedAtMs),
    profileKey: input.profile.profileKey,
    seed: input.seed,
    dimension: input.dimension,
    scanRegion: input.scanRegion,
    baselineFingerprint: learningBaselineFingerprint(input.profile.resourceFingerprint, input.baselineOverrides),
    baselineOverrides: [...input.baselineOverrides],
    goalKey: input.goalKey,
    startedAt: learningTimestamp(input.startedAtMs),
  };
}

export interface MeasuredOutcome {
  metrics: AutoTuneMetricVector;
  targetMix: Record<string, number>;
  objectiveScore: number;
  terrainDrift: number;
  dangerSignals: string[];
}

export interface LearningObservationInput {
  run: LearningRunContext;
  /** Evaluations of the run so far, this one included. */
  evaluationNumber: number;
  phase: LearningPhase;
  controls: readonly NumericOverride[];
  measuredAtMs: number;
  /** The measurement, or the message of the evaluation's failure. */
  outcome: MeasuredOutcome | { failure: string };
}

export function buildLearningObservation(input: LearningObservationInput): LearningObservation {
  const { run, outcome } = input;
  const base = {
    observationId: `${run.runId}:observation:${input.evaluationNumber}`,
    runId: run.runId,
    profileKey: run.profileKey,
    goalKey: run.goalKey,
    context: {
      seed: run.seed,
      scanRegion: run.scanRegion,
      baselineFingerprint: run.baselineFingerprint,
      baselineOverrides: run.baselineOverrides,
    },
    phase: input.phase,
    controls: [...input.controls],
  };
  const measuredAt = learningTimestamp(input.measuredAtMs);
  if ('failure' in outcome) {
    return {
      ...base,
      metrics: null,
      targetMix: {},
      objectiveScore: 0,
      terrainDrift: 0,
      dangerSignals: [`evaluation failed: ${outcome.failure}`],
      eligibleForLearning: false,
      failure: { message: outcome.failure },
      measuredAt,
    };
  }
  return {
    ...base,
    metrics: outcome.metrics,
    targetMix: outcome.targetMix,
    objectiveScore: outcome.objectiveScore,
    terrainDrift: outcome.terrainDrift,
    dangerSignals: [...outcome.dangerSignals],
    eligibleForLearning: outcome.dangerSignals.length === 0,
    measuredAt,
  };
}

export function buildLearningRunCompletion(
  run: Pick<LearningRunContext, 'runId' | 'profileKey'>,
  finishedAtMs: number,
  outcome: { status: 'completed' | 'cancelled' } | { status: 'failed'; message: string; code?: string },
): LearningRunCompletion {
  const head = { runId: run.runId, profileKey: run.profileKey, status: outcome.status };
  const finishedAt = learningTimestamp(finishedAtMs);
  if (outcome.status !== 'failed') return { ...head, finishedAt };
  const failure = outcome.code === undefined ? { message: outcome.message } : { message: outcome.message, code: outcome.code };
  return { ...head, failure, finishedAt };
}

export interface LearningHintInput {
  profileKey: string;
  goalKey: string;
  scope: LearningHintScope;
  /** The interval's ends in either order. */
  ends: [number, number];
}

export function buildLearningHint(input: LearningHintInput, uuid: string = globalThis.crypto.randomUUID()): LearningHint {
  const [a, b] = input.ends;
  return {
    hintId: `hint-${uuid}`,
    profileKey: input.profileKey,
    goalKey: input.goalKey,
    scope: input.scope,
    minValue: Math.min(a, b),
    maxValue: Math.max(a, b),
    confidence: 'operator',
    provenance: HINT_PROVENANCE,
  };
}
