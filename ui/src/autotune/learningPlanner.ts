/**
 * The learning run's planner: which discovered controls may move at all (source policy), which
 * to explore first, how the budget splits into five phases, the opening single-control
 * experiments, and the pieces the later phases build from (interval refinement, a diverse beam of
 * the best states, and its expansion into combinations). Deterministic for equal inputs.
 */
import { compareText } from '../tuning/tuningText';
import type { ControlRelevance } from './controlDescriptions';
import type { TargetMixGoalRow } from './goalRows';
import {
  learningControlKey,
  learningGoalKey,
  learningHintGoalKey,
  type LearnedControlModel,
  type LearnedInteraction,
  type LearningHint,
  type LearningKnowledgeSnapshot,
  type LearningPhase,
  type LearningProfileIdentity,
} from './learningRecords';
import { predictControlOutcome } from './learningModel';
import type { NumericOverride } from './numericOverrides';
import type { ParameterDiscoveryEntry } from './parameterDiscovery';
import { discoveryOverride, resourceNamespace } from './tunerControls';

export interface PlannedExperiment {
  experimentId: string;
  phase: LearningPhase;
  overrides: NumericOverride[];
  rationale: string[];
  predictedTarget?: number;
  predictedTerrainDrift?: number;
  uncertainty: number;
}

export interface PhaseBudgets {
  priorValidation: number;
  primaryExploration: number;
  adaptiveRefinement: number;
  interaction: number;
  finalValidation: number;
}

export interface Interval {
  min: number;
  max: number;
}

export interface LearningExperimentPlan {
  eligibleControls: ParameterDiscoveryEntry[];
  excludedControls: Array<{ control: ParameterDiscoveryEntry; reason: string }>;
  primaryControls: ParameterDiscoveryEntry[];
  budgets: PhaseBudgets;
  refinementResolutionPercent: number;
  resolutionByControlKey: Record<string, number>;
  hintIntervalsByControlKey: Record<string, Interval>;
  initialExperiments: PlannedExperiment[];
}

export interface LearningPlannerInput {
  profile: Pick<LearningProfileIdentity, 'sources'>;
  controls: readonly ParameterDiscoveryEntry[];
  knowledge: Pick<LearningKnowledgeSnapshot, 'controls'>;
  hints: readonly LearningHint[];
  selectedSources: readonly string[];
  biomeOverhaulNamespaces: readonly string[];
  goals: readonly TargetMixGoalRow[];
  evaluationBudget: number;
  granularityPercent: number;
  maxControls?: number;
}

const SIGNAL = 1e-9;

export function controlKeyOf(entry: ParameterDiscoveryEntry): string {
  return learningControlKey(discoveryOverride(entry, 0));
}

export function detectBiomeOverhaulNamespaces(profile: Pick<LearningProfileIdentity, 'biomeOverhaulNamespace'>): string[] {
  const namespace = profile.biomeOverhaulNamespace;
  return namespace === null || namespace === 'minecraft' ? [] : [namespace];
}

function canonicalSourceKey(key: string): string {
  if (!key.startsWith('mod_jar:')) return key;
  const rest = key.slice('mod_jar:'.length).replace(/\\/g, '/');
  return `mod_jar:${rest.startsWith('mods/') ? rest.slice('mods/'.length) : rest}`;
}

/** The profile source a control's source key names, directly or after canonicalisation. */
export function winningSource<T extends { key: string; namespace: string }>(sourceKey: string, sources: readonly T[]): T | undefined {
  return sources.find((source) => source.key === sourceKey) ?? sources.find((source) => canonicalSourceKey(source.key) === canonicalSourceKey(sourceKey));
}

/** Why a control may not move; none means it is eligible. */
export function exclusionReason(
  entry: ParameterDiscoveryEntry,
  profile: Pick<LearningProfileIdentity, 'sources'>,
  selectedSources: readonly string[],
  overhauls: readonly string[],
): string | undefined {
  const overhaul = overhauls.join(', ');
  const unsafe = entry.safety === 'danger' || entry.safety === 'do_not_touch' ? `control safety is ${entry.safety}` : undefined;
  const sourceKey = entry.sourceKey;
  if (sourceKey !== undefined && (sourceKey.startsWith('internal_vanilla:') || sourceKey.startsWith('vanilla_client_extra:'))) {
    if (overhauls.length > 0) return `internal Vanilla controls are disabled while biome overhaul ${overhaul} owns biome tuning`;
    return selectedSources.includes('minecraft') ? undefined : 'source minecraft was not selected';
  }
  if (sourceKey !== undefined) {
    const source = winningSource(sourceKey, profile.sources);
    if (!source) return `winning source ${sourceKey} is not selected in this exact profile`;
    if (!selectedSources.includes(source.namespace)) return `source ${source.namespace} was not selected`;
    return unsafe;
  }
  const namespace = resourceNamespace(entry.resourceId);
  if (overhauls.length > 0 && namespace === 'minecraft') return `minecraft controls are disabled while biome overhaul ${overhaul} owns biome tuning`;
  if (!selectedSources.includes(namespace)) return `source ${namespace} was not selected`;
  return unsafe;
}

export function sourceNamespaceOf(entry: ParameterDiscoveryEntry, profile: Pick<LearningProfileIdentity, 'sources'>): string {
  const source = entry.sourceKey === undefined ? undefined : winningSource(entry.sourceKey, profile.sources);
  return source?.namespace ?? resourceNamespace(entry.resourceId);
}

export function isThresholdGateControl(entry: ParameterDiscoveryEntry): boolean {
  if (entry.thresholdGate === true) return true;
  const distances = entry.testedValues
    .filter((value) => Number.isFinite(value) && value !== entry.baselineValue)
    .map((value) => Math.abs(value - entry.baselineValue));
  if (distances.length < 3) return false;
  const smallest = Math.min(...distances);
  return smallest > 0 && Math.max(...distances) >= 3 * smallest;
}

/** Which member of a resource family an operator's family hint lands on. */
export function familyPriority(settingKey: string): number {
  const key = settingKey.toLowerCase();
  if (key.endsWith('/coordinate/argument1')) return 100;
  if (key === 'argument' || key === 'argument1') return 90;
  if (key.endsWith('/argument1')) return 70;
  if (/points\/\d+\/value$/.test(key)) return 50;
  if (key.endsWith('xz_scale')) return 20;
  if (key.endsWith('y_scale') || key.endsWith('shift_y')) return 0;
  return 40;
}

function familyAnchor(eligible: readonly ParameterDiscoveryEntry[], resourceId: string): ParameterDiscoveryEntry | undefined {
  return eligible
    .filter((entry) => entry.resourceId === resourceId)
    .sort(
      (a, b) => familyPriority(b.settingKey) - familyPriority(a.settingKey) || b.impactScore - a.impactScore || compareText(a.settingKey, b.settingKey),
    )[0];
}

export function hintForControl(
  entry: ParameterDiscoveryEntry,
  hints: readonly LearningHint[],
  goalKeys: ReadonlySet<string>,
  eligible: readonly ParameterDiscoveryEntry[],
): LearningHint | undefined {
  const relevant = hints.filter((hint) => goalKeys.has(hint.goalKey));
  const key = controlKeyOf(entry);
  const exact = relevant.find((hint) => hint.scope.kind === 'control' && hint.scope.controlKey === key);
  if (exact) return exact;
  const family = relevant.find((hint) => hint.scope.kind === 'resource_family' && hint.scope.resourceId === entry.resourceId);
  return family && familyAnchor(eligible, entry.resourceId) === entry ? family : undefined;
}

export function controlBounds(entry: ParameterDiscoveryEntry, hint?: Pick<LearningHint, 'minValue' | 'maxValue'>): Interval {
  const baseline = entry.baselineValue;
  const tested = entry.testedValues.filter((value) => Number.isFinite(value));
  const fallback = { min: baseline - 1, max: baseline + 1 };
  let span = tested.length === 0 ? fallback : { min: Math.min(baseline, ...tested), max: Math.max(baseline, ...tested) };
  const soft = entry.softcap;
  if (soft?.min !== undefined) span.min = soft.min;
  if (soft?.max !== undefined) span.max = soft.max;
  if (!(span.min < span.max)) span = fallback;
  if (!hint) return span;
  const widened = {
    min: soft?.min !== undefined ? soft.min : Math.min(span.min, hint.minValue, hint.maxValue),
    max: soft?.max !== undefined ? soft.max : Math.max(span.max, hint.minValue, hint.maxValue),
  };
  return widened.min < widened.max ? widened : span;
}

const round12 = (value: number) => Number(value.toPrecision(12));

function normalised(values: readonly number[]): number[] {
  return [...new Set(values.filter((value) => Number.isFinite(value)).map(round12))].sort((a, b) => a - b);
}

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

/** At most nine values across the bounds, the baseline, the learned values and the hint. */
export function openingValues(entry: ParameterDiscoveryEntry, bounds: Interval, model?: LearnedControlModel, hint?: Pick<LearningHint, 'minValue' | 'maxValue'>): number[] {
  const { min, max } = bounds;
  const span = max - min;
  const learned = model?.points.map((point) => point.value) ?? [];
  const values = [min, min + 0.25 * span, entry.baselineValue, min + 0.5 * span, min + 0.75 * span, max, ...learned];
  if (hint) {
    const low = Math.min(max, Math.max(min, Math.min(hint.minValue, hint.maxValue)));
    const high = Math.min(max, Math.max(min, Math.max(hint.minValue, hint.maxValue)));
    values.push(low, high, (min + low) / 2, (high + max) / 2);
  }
  const all = normalised(values);
  if (all.length <= 9) return all;
  const required = normalised([min, max, entry.baselineValue, ...(hint ? [hint.minValue, hint.maxValue] : []), ...learned]).filter(
    (value) => value >= min && value <= max,
  );
  const held = [...required];
  for (let i = 0; i <= 8 && held.length < 9; i += 1) {
    const value = all[roundHalfUp((i * (all.length - 1)) / 8)]!;
    if (!held.includes(value)) held.push(value);
  }
  return normalised(held).slice(0, 9);
}

export function phaseBudgets(budget: number): PhaseBudgets {
  const b = Math.max(1, Math.floor(budget));
  const priorValidation = Math.floor(0.05 * b);
  const primaryExploration = Math.floor(0.35 * b);
  const adaptiveRefinement = Math.floor(0.25 * b);
  const interaction = Math.floor(0.25 * b);
  return { priorValidation, primaryExploration, adaptiveRefinement, interaction, finalValidation: b - priorValidation - primaryExploration - adaptiveRefinement - interaction };
}

const TERRAIN_TAGS: readonly ControlRelevance[] = ['height', 'mountains', 'flatland', 'rivers'];

export function hasTerrainIntent(goals: readonly TargetMixGoalRow[]): boolean {
  return goals.some((goal) => goal.matcherKind === 'terrain' && goal.forbid !== true);
}

function formatValue(value: number): string {
  return String(value);
}

export function createLearningPlan(input: LearningPlannerInput): LearningExperimentPlan {
  const maxControls = input.maxControls ?? 8;
  const eligible: ParameterDiscoveryEntry[] = [];
  const excluded: LearningExperimentPlan['excludedControls'] = [];
  for (const control of input.controls) {
    const reason = exclusionReason(control, input.profile, input.selectedSources, input.biomeOverhaulNamespaces);
    if (reason === undefined) eligible.push(control);
    else excluded.push({ control, reason });
  }
  const goalKeys = new Set([learningGoalKey(input.goals), learningHintGoalKey(input.goals)]);
  const hintOf = new Map(eligible.map((entry) => [entry, hintForControl(entry, input.hints, goalKeys, eligible)]));
  const models = new Map(input.knowledge.controls.map((model) => [model.controlKey, model]));
  const productive = new Set(input.knowledge.controls.filter((m) => m.points.some((p) => p.meanTarget > SIGNAL)).map((m) => m.controlKey));
  const zeroSignal = new Set(
    input.knowledge.controls.filter((m) => m.points.length > 0 && m.points.every((p) => p.meanTarget <= SIGNAL)).map((m) => m.controlKey),
  );
  const demote = productive.size > 0;
  const terrain = hasTerrainIntent(input.goals);
  const relevanceRank = (entry: ParameterDiscoveryEntry) =>
    terrain
      ? entry.relevance.some((tag) => TERRAIN_TAGS.includes(tag))
        ? 3
        : 0
      : (entry.relevance.includes('climate') ? 2 : 0) + (entry.relevance.includes('biomes') ? 1 : 0);
  const rankScore = (entry: ParameterDiscoveryEntry) => {
    const key = controlKeyOf(entry);
    return (
      (productive.has(key) ? 8 : 0) -
      (demote && zeroSignal.has(key) ? 2 : 0) +
      (hintOf.get(entry) ? 4 : 0) +
      (isThresholdGateControl(entry) ? 3 : 0) +
      relevanceRank(entry)
    );
  };
  const ranked = [...eligible].sort((a, b) => rankScore(b) - rankScore(a) || b.impactScore - a.impactScore || compareText(a.resourceId, b.resourceId));

  const forced = ranked.filter((entry) => hintOf.get(entry) || productive.has(controlKeyOf(entry))).length;
  const limit = Math.max(maxControls, forced);
  const primary: ParameterDiscoveryEntry[] = [];
  const take = (entry: ParameterDiscoveryEntry | undefined) => {
    if (entry && primary.length < limit && !primary.includes(entry)) primary.push(entry);
  };
  for (const namespace of input.selectedSources) take(ranked.find((entry) => sourceNamespaceOf(entry, input.profile) === namespace));
  for (const entry of ranked) take(entry);

  const budgets = phaseBudgets(input.evaluationBudget);
  const resolutionByControlKey: Record<string, number> = {};
  const hintIntervalsByControlKey: Record<string, Interval> = {};
  const prior: PlannedExperiment[] = [];
  const exploration: PlannedExperiment[] = [];
  for (const entry of primary) {
    const key = controlKeyOf(entry);
    const hint = hintOf.get(entry);
    const model = models.get(key);
    const bounds = controlBounds(entry, hint);
    resolutionByControlKey[key] = Math.max(1e-6, ((bounds.max - bounds.min) * input.granularityPercent) / 100);
    if (hint) hintIntervalsByControlKey[key] = { min: Math.min(hint.minValue, hint.maxValue), max: Math.max(hint.minValue, hint.maxValue) };
    for (const value of openingValues(entry, bounds, model, hint)) {
      const learnedHere = model?.points.some((point) => point.value === value) === true;
      const prediction = model ? predictControlOutcome(model, value) : null;
      const experiment: PlannedExperiment = {
        experimentId: `primary:${key}:${formatValue(value)}`,
        phase: learnedHere ? 'prior_validation' : 'primary_exploration',
        overrides: [discoveryOverride(entry, value)],
        rationale: [
          hint ? `operator interval ${hint.minValue}..${hint.maxValue}` : 'discovered safe span',
          model ? 'profile-specific response curve' : 'absolute exploration',
        ],
        uncertainty: prediction ? 1 - prediction.confidence : 1,
      };
      if (prediction) {
        experiment.predictedTarget = prediction.target;
        experiment.predictedTerrainDrift = prediction.terrainDrift;
      }
      (learnedHere ? prior : exploration).push(experiment);
    }
  }
  const missingLast = (a: number | undefined, b: number | undefined, order: 1 | -1) =>
    a === undefined ? (b === undefined ? 0 : 1) : b === undefined ? -1 : (a - b) * order;
  prior.sort(
    (a, b) =>
      missingLast(a.predictedTarget, b.predictedTarget, -1) || missingLast(a.predictedTerrainDrift, b.predictedTerrainDrift, 1) || a.uncertainty - b.uncertainty,
  );
  return {
    eligibleControls: eligible,
    excludedControls: excluded,
    primaryControls: primary,
    budgets,
    refinementResolutionPercent: input.granularityPercent,
    resolutionByControlKey,
    hintIntervalsByControlKey,
    initialExperiments: [...prior.slice(0, budgets.priorValidation), ...exploration.slice(0, budgets.primaryExploration)],
  };
}

/** The midpoint of an interval still wider than the resolution; nothing otherwise. */
export function refineInterval(min: number, max: number, resolution: number): number[] {
  const width = max - min;
  if (!(width > 0) || !(width > Math.max(resolution, 1e-6))) return [];
  return [(min + max) / 2];
}

/** Two experiments with the same key are the same configuration, whatever their overrides' order. */
export function canonicalOverrideKey(overrides: readonly NumericOverride[]): string {
  return overrides
    .map((override) => `${override.kind}|${override.resource ?? ''}|${override.pointer}|${override.value}`)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .join('||');
}

export interface MeasuredScore {
  score: number;
  terrainDrift: number;
}

export function selectDiverseBeam(
  candidates: readonly PlannedExperiment[],
  scores: ReadonlyMap<string, MeasuredScore>,
  beamWidth = 4,
  diversityKeys: ReadonlySet<string> = new Set(),
): PlannedExperiment[] {
  const value = (candidate: PlannedExperiment) => {
    const measured = scores.get(candidate.experimentId)!;
    return measured.score - 0.2 * measured.terrainDrift;
  };
  const seen = new Set<string>();
  const ordered = candidates
    .filter((candidate) => scores.has(candidate.experimentId))
    .map((candidate, order) => ({ candidate, order }))
    .sort((a, b) => value(b.candidate) - value(a.candidate) || b.candidate.overrides.length - a.candidate.overrides.length || a.order - b.order)
    .map((item) => item.candidate)
    .filter((candidate) => {
      const key = canonicalOverrideKey(candidate.overrides);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
  if (diversityKeys.size === 0) return ordered.slice(0, beamWidth);
  const groups = new Map<string, PlannedExperiment[]>();
  for (const candidate of ordered) {
    const keys = candidate.overrides.map((override) => ({ key: learningControlKey(override), value: override.value }));
    const diverse = keys.filter((item) => diversityKeys.has(item.key)).map((item) => `${item.key}=${item.value}`);
    const signature = diverse.length > 0 ? diverse.sort().join('||') : `unhinted:${keys.map((item) => item.key).sort().join('||')}`;
    const group = groups.get(signature) ?? [];
    group.push(candidate);
    groups.set(signature, group);
  }
  const beam: PlannedExperiment[] = [];
  for (let round = 0; beam.length < beamWidth; round += 1) {
    let added = false;
    for (const group of groups.values()) {
      const member = group[round];
      if (!member) continue;
      added = true;
      if (beam.length < beamWidth) beam.push(member);
    }
    if (!added) break;
  }
  return beam;
}

export interface ExpandBeamInput {
  beam: readonly PlannedExperiment[];
  secondaryControls: readonly ParameterDiscoveryEntry[];
  excludedControlKeys: ReadonlySet<string>;
  models: readonly LearnedControlModel[];
  interactions: readonly LearnedInteraction[];
  preferredValues: ReadonlyMap<string, number>;
  joinRelevance?: readonly ControlRelevance[];
}

/** Each beam state joined by one more control: a learned synergy, or a relevance that fits. */
export function expandBeam(input: ExpandBeamInput): PlannedExperiment[] {
  const join = input.joinRelevance ?? ['climate', 'biomes'];
  const models = new Map(input.models.map((model) => [model.controlKey, model]));
  const synergistic = (a: string, b: string) =>
    input.interactions.some(
      (interaction) =>
        interaction.classification === 'synergistic' &&
        ((interaction.leftControlKey === a && interaction.rightControlKey === b) || (interaction.leftControlKey === b && interaction.rightControlKey === a)),
    );
  const seen = new Set<string>();
  const expanded: PlannedExperiment[] = [];
  for (const state of input.beam) {
    const stateKeys = state.overrides.map((override) => learningControlKey(override));
    for (const control of input.secondaryControls) {
      const key = controlKeyOf(control);
      if (input.excludedControlKeys.has(key) || stateKeys.includes(key)) continue;
      const synergy = stateKeys.some((stateKey) => synergistic(key, stateKey));
      if (!synergy && !control.relevance.some((tag) => join.includes(tag))) continue;
      const model = models.get(key);
      let value = input.preferredValues.get(key);
      if (value === undefined && model && model.points.length > 0) {
        value = model.points.reduce((best, point) => (point.meanTarget > best.meanTarget ? point : best), model.points[0]!).value;
      }
      const overrides = [...state.overrides, discoveryOverride(control, value ?? control.baselineValue)];
      const canonical = canonicalOverrideKey(overrides);
      if (seen.has(canonical)) continue;
      seen.add(canonical);
      expanded.push({
        experimentId: `interaction:${canonical}`,
        phase: 'interaction',
        overrides,
        rationale: [...state.rationale, synergy ? 'positive learned interaction' : 'semantic climate harmonization'],
        uncertainty: Math.min(1, state.uncertainty + (model ? 1 - model.confidence : 1) / 2),
      });
    }
  }
  return expanded;
}
