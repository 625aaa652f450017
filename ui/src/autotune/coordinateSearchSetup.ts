/**
 * Before the coordinate search measures anything: the controls it moves (discovery-cleared ones
 * and goal-biome climate bands, in source priority order) and the warnings its report opens with.
 */
import { biomeSourceOwnerNamespace } from './biomeSourceOwner';
import { createConfigurationMeasurer, type TargetMixTunerOptions } from './targetMixReport';
import { collectClimateBandControls, discoverySearchControl, orderByPriority, resourceNamespace, selectTunerControls } from './tunerControls';

export const BAND_DISABLED_WARNING =
  'Climate band controls DISABLED: a runtime biome injector (TerraBlender/Biolith) replaces the in-game overworld biome source, so band edits would only affect the preview. Tuning proceeds over climate curve controls (density functions/noises), which stay effective in-game.';

export type CoordinateSearchSetup = ReturnType<typeof prepareCoordinateSearch>;

export function prepareCoordinateSearch(options: TargetMixTunerOptions) {
  const now = options.now ?? Date.now;
  const jobId = options.jobId ?? `target-mix-${now()}`;
  const budget = Math.max(3, options.evaluationBudget ?? 30);
  const rounds = Math.max(1, options.rounds ?? 2);
  const fraction = Math.max(0.05, options.granularityPercent ?? 50) / 100;
  const baseOverrides = [...(options.baseOverrides ?? [])];
  const goals = [...options.goals];
  const priority = options.sourcePriority && options.sourcePriority.length > 0 ? options.sourcePriority : undefined;
  const measurer = createConfigurationMeasurer(options);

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
  return { now, jobId, budget, rounds, fraction, baseOverrides, goals, measurer, entries, bands, controls, warnings };
}
