/**
 * Before a learning search measures anything: the goals it plans for, the controls it may move,
 * the plan of experiments, and the warnings every learning report opens with.
 */
import type { ControlRelevance } from './controlDescriptions';
import { terrainIntentGoalRow, type TargetMixGoalRow } from './goalRows';
import { buildLearningRunContext, learningGoalKey, type LearningKnowledgeSnapshot, type LearningProfileIdentity } from './learningRecords';
import { createLearningPlan, detectBiomeOverhaulNamespaces, hasTerrainIntent, sourceNamespaceOf } from './learningPlanner';
import { createConfigurationMeasurer, type TargetMixTunerOptions } from './targetMixReport';
import { DEFAULT_GOAL_RELEVANCE, selectTunerControls } from './tunerControls';

const TERRAIN_RELEVANCE: readonly ControlRelevance[] = ['height', 'mountains', 'flatland', 'rivers', 'biomes', 'climate'];

export type LearningSearchOptions = TargetMixTunerOptions & { learningProfile: LearningProfileIdentity; knowledge: LearningKnowledgeSnapshot };

export type LearningSearchSetup = ReturnType<typeof prepareLearningSearch>;

export function prepareLearningSearch(options: LearningSearchOptions) {
  const now = options.now ?? Date.now;
  const profile = options.learningProfile;
  const knowledge = options.knowledge;
  const stack = options.baseStack;
  const jobId = options.jobId ?? `target-mix-learning-${now()}`;
  const budget = Math.max(3, options.evaluationBudget ?? 30);
  const baseOverrides = [...(options.baseOverrides ?? [])];
  const goals = [...options.goals];
  const intents = [...(options.intents ?? [])];
  const plannerGoals: TargetMixGoalRow[] = [...goals, ...intents.map(terrainIntentGoalRow)];
  const goalKey = learningGoalKey(goals, intents);
  const terrain = intents.length > 0 || hasTerrainIntent(goals);
  const measurer = createConfigurationMeasurer(options);
  const run =
    options.runContext ??
    buildLearningRunContext({ startedAtMs: now(), profile, seed: stack.seed, dimension: stack.dimension, scanRegion: measurer.region, baselineOverrides: baseOverrides, goalKey });

  const controls = selectTunerControls(options.discoveryReport.controls, {
    goalRelevance: options.goalRelevance ?? (terrain ? TERRAIN_RELEVANCE : DEFAULT_GOAL_RELEVANCE),
    includeExpert: options.includeExpertControls ?? terrain,
    sourceToken: (entry) => sourceNamespaceOf(entry, profile),
  });
  const priority = options.sourcePriority && options.sourcePriority.length > 0 ? [...options.sourcePriority] : [...new Set(profile.sources.map((s) => s.namespace))];
  const plan = createLearningPlan({
    profile,
    controls,
    knowledge,
    hints: options.hints ?? knowledge.hints,
    selectedSources: priority.filter((token) => token !== 'biome_source'),
    biomeOverhaulNamespaces: detectBiomeOverhaulNamespaces(profile),
    goals: plannerGoals,
    evaluationBudget: budget,
    granularityPercent: options.granularityPercent ?? 50,
    maxControls: options.maxControls ?? 6,
  });
  const exclusions = [...new Set(plan.excludedControls.map((excluded) => `${excluded.control.resourceId}: ${excluded.reason}`))];
  const warnings = [
    'Profile learning is local and exact-match only; raw observations remain the authoritative data.',
    'Automatic controls are source-locked to the selected winning archive; ambiguous Vanilla controls fail closed.',
  ];
  if (options.disableClimateBands === true) warnings.push('Climate band controls are disabled because the runtime biome injector replaces biome-source bands in-game.');
  for (const exclusion of exclusions) warnings.push(`Excluded ${exclusion}.`);
  return { now, profile, knowledge, stack, jobId, budget, baseOverrides, goals, intents, goalKey, terrain, measurer, run, plan, exclusions, warnings };
}
