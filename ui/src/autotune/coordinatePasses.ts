/**
 * The coordinate search's moves: an optional interaction anchor, then passes that try each control
 * at values around the current best and keep a value only when it beats the best so far (or, on a
 * tie, shifts the biomes more: the only gradient while a wanted biome does not exist yet).
 */
import { tunerInteractionAnchorRevision, tunerStepRevision } from './candidateRevisions';
import { learningControlKey } from './learningRecords';
import type { NumericOverride } from './numericOverrides';
import { withOwnOverrides } from './targetMixReport';
import { candidateValuesForControl, type TunerSearchControl } from './tunerControls';
import type { CoordinateEvaluate } from './coordinateEvaluation';

export const COORDINATE_EPSILON = 1e-9;

export interface Configuration {
  overrides: NumericOverride[];
  score: number;
  shift: number;
}

/** Better when it scores more, or ties and shifts the biome shares more. */
function beats(candidate: Configuration, current: Configuration): boolean {
  if (candidate.score > current.score + COORDINATE_EPSILON) return true;
  return Math.abs(candidate.score - current.score) <= COORDINATE_EPSILON && candidate.shift > current.shift + COORDINATE_EPSILON;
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

function currentValueOf(control: TunerSearchControl, overrides: readonly NumericOverride[]): number {
  const entry = control.entry!;
  const key = [...control.ownedKeys][0];
  const set = [...overrides].reverse().find((override) => learningControlKey(override) === key);
  return set?.value ?? entry.baselineValue;
}

export interface CoordinatePassesInput {
  jobId: string;
  controls: readonly TunerSearchControl[];
  passes: ReadonlyArray<{ fraction: number }>;
  start: Configuration;
  evaluate: CoordinateEvaluate;
  /** True once the budget is spent or the user cancelled. */
  stop: () => boolean;
}

/** Measures the anchor when both its controls are present; returns the configuration to go on from. */
async function tryInteractionAnchor(input: CoordinatePassesInput): Promise<Configuration> {
  const { jobId, controls, start, evaluate, stop } = input;
  const anchor = anchorControls(controls);
  if (!anchor || stop()) return start;
  const [erosion, temperature] = anchor;
  const owned = new Set([...erosion.ownedKeys, ...temperature.ownedKeys]);
  const overrides = withOwnOverrides(start.overrides, owned, [...erosion.overridesFor(1.5), ...temperature.overridesFor(0.725)], learningControlKey);
  const candidate = await evaluate(tunerInteractionAnchorRevision(jobId), overrides, 'discovery-interaction-anchor', null, false);
  const configuration = { overrides, score: candidate.score, shift: candidate.biomeShiftL1 };
  return !candidate.rejected && beats(configuration, start) ? configuration : start;
}

export async function runCoordinatePasses(input: CoordinatePassesInput): Promise<void> {
  const { jobId, controls, passes, evaluate, stop } = input;
  let current = await tryInteractionAnchor(input);
  search: for (const [passIndex, pass] of passes.entries()) {
    for (const [controlIndex, control] of controls.entries()) {
      if (stop()) break search;
      const values = control.origin === 'discovery' ? candidateValuesForControl(control.entry!, currentValueOf(control, current.overrides), pass.fraction) : control.values;
      let controlBest = current;
      for (const value of values) {
        if (stop()) break;
        const overrides = withOwnOverrides(current.overrides, control.ownedKeys, control.overridesFor(value), learningControlKey);
        const candidate = await evaluate(tunerStepRevision(jobId, passIndex, controlIndex, value), overrides, control.label, value, control.origin === 'climate-band');
        const configuration = { overrides, score: candidate.score, shift: candidate.biomeShiftL1 };
        if (!candidate.rejected && beats(configuration, controlBest)) controlBest = configuration;
      }
      if (beats(controlBest, current)) current = controlBest;
    }
  }
}
