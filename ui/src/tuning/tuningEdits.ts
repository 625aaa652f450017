/**
 * Numeric edits of a preview stack: a loaded resource with its settings, edits and resets on it,
 * the changes between a baseline and a working stack, the applied stack built from a subset of
 * them; every derived stack carries the tuning fingerprint (tuningFingerprint.ts).
 *
 * Pure: inputs are never changed, and no resource is changed in place. A derived stack shares
 * every untouched resource with its input, holds a fresh copy of each resource it writes and
 * shares one it takes whole from another stack, so an unchanged resource is the same object in
 * both stacks.
 */
import { type RecordedChange, recordStackDerivation, type StackNumericChange } from '../bridge/stackDerivation';
import { readJsonPath, writeJsonPath } from './jsonPointer';
import {
  TUNING_KINDS,
  createTuningCatalogFromPreviewStack,
  tuningResourceForKey,
  tuningResourceJson,
  tuningResourceKey,
  withTuningResourceJson,
  type TuningKind,
  type TuningResource,
  type TuningStack,
} from './tuningCatalog';
import { withTuningFingerprint } from './tuningFingerprint';
import { collectNumericSettings, type NumericTuningSetting } from './tuningSettings';
import { jsonCopy } from '../shared/jsonCopy';
import { compareCodeUnits, isFiniteNumber, isPlainObject } from './tuningText';

export interface LoadedTuningResource {
  resource: TuningResource;
  original: unknown;
  working: unknown;
  settings: NumericTuningSetting[];
  changedSettingKeys: string[];
  changedSettingCount: number;
  changedResourceCount: number;
  pendingApply: boolean;
}

export interface TuningAppliedChange {
  kind: TuningKind;
  resourceId: string;
  resourceKey: string;
  jsonPointer: string;
  value: number;
  previousValue: number;
}

export interface TuningApplyResult {
  payload: TuningStack;
  changes: TuningAppliedChange[];
  sourceStackFingerprint: string;
}

export interface TuningSelectionState {
  enabledKinds?: Partial<Record<TuningKind, boolean>>;
  suspendedResourceKeys?: readonly string[];
}

export function missingResourceMessage(key: string): string {
  return `Tuning resource missing from preview stack: ${key}`;
}

function loadFrom(resource: TuningResource, original: unknown, working: unknown): LoadedTuningResource {
  const settings = collectNumericSettings(working, original);
  const changedSettingKeys = settings
    .filter((setting) => readJsonPath(original, setting.path) !== setting.value)
    .map((setting) => setting.key);
  const changed = changedSettingKeys.length > 0;
  return {
    resource,
    original,
    working,
    settings,
    changedSettingKeys,
    changedSettingCount: changedSettingKeys.length,
    changedResourceCount: changed ? 1 : 0,
    pendingApply: changed,
  };
}

export function loadTuningResourceWithBaseline(
  working: TuningStack,
  baseline: TuningStack,
  key: string,
): LoadedTuningResource | undefined {
  const resource = tuningResourceForKey(working, key);
  if (!resource) return undefined;
  return loadFrom(
    resource,
    jsonCopy(tuningResourceJson(baseline, resource.kind, resource.id)),
    jsonCopy(tuningResourceJson(working, resource.kind, resource.id)),
  );
}

export function loadTuningResource(stack: TuningStack, key: string): LoadedTuningResource | undefined {
  return loadTuningResourceWithBaseline(stack, stack, key);
}

/** The page's number conversion: a blank text is 0. */
export function tuningNumberFromText(value: number | string): number {
  return typeof value === 'number' ? value : Number(value);
}

export function applyTuningNumber(loaded: LoadedTuningResource, settingKey: string, value: number | string): LoadedTuningResource {
  const number = tuningNumberFromText(value);
  const setting = loaded.settings.find((s) => s.key === settingKey);
  if (!Number.isFinite(number) || !setting) return loaded;
  const working = jsonCopy(loaded.working);
  if (!writeJsonPath(working, setting.path, number)) return loaded;
  return loadFrom(loaded.resource, loaded.original, working);
}

export function resetTuningSetting(loaded: LoadedTuningResource, settingKey: string): LoadedTuningResource {
  const setting = loaded.settings.find((s) => s.key === settingKey);
  if (!setting) return loaded;
  const baseline = readJsonPath(loaded.original, setting.path);
  if (!isFiniteNumber(baseline)) return loaded;
  const working = jsonCopy(loaded.working);
  writeJsonPath(working, setting.path, baseline);
  return loadFrom(loaded.resource, loaded.original, working);
}

/** The ids of a kind, in no particular order. */
function resourceIds(stack: TuningStack, kind: TuningKind): string[] {
  switch (kind) {
    case 'density_function':
      return isPlainObject(stack.densityFunctions) ? Object.keys(stack.densityFunctions) : [];
    case 'noise':
      return isPlainObject(stack.noises) ? Object.keys(stack.noises) : [];
    case 'biome_source':
      return stack.biomeSourceJson === undefined ? [] : ['biome_source:preview'];
    case 'noise_settings':
      return stack.noiseGeneratorSettingsJson === undefined ? [] : ['noise_settings:preview'];
  }
}

/** The numbers of one resource that differ between the two stacks. */
function resourceChanges(baseline: TuningStack, working: TuningStack, kind: TuningKind, id: string): TuningAppliedChange[] {
  const before = tuningResourceJson(baseline, kind, id);
  const after = tuningResourceJson(working, kind, id);
  // A resource no edit touched is the same object in both stacks.
  if (before === undefined || after === undefined || before === after) return [];
  const resourceKey = tuningResourceKey({ kind, id });
  const changes: TuningAppliedChange[] = [];
  for (const setting of collectNumericSettings(after, before)) {
    const previous = readJsonPath(before, setting.path);
    if (isFiniteNumber(previous) && previous !== setting.value) {
      changes.push({ kind, resourceId: id, resourceKey, jsonPointer: setting.jsonPointer, value: setting.value, previousValue: previous });
    }
  }
  return changes;
}

export function collectTuningPayloadChanges(baseline: TuningStack, working: TuningStack): TuningAppliedChange[] {
  const changes: TuningAppliedChange[] = [];
  for (const kind of TUNING_KINDS) {
    // Thousands of ids, of which an edit touched a few: only those that are not shared are sorted.
    const touched = resourceIds(working, kind).filter((id) => tuningResourceJson(working, kind, id) !== tuningResourceJson(baseline, kind, id));
    for (const id of touched.sort(compareCodeUnits)) changes.push(...resourceChanges(baseline, working, kind, id));
  }
  return changes;
}

/** A tuning change as the numeric change of the stack the program takes. */
export function stackChangeOf(change: Pick<TuningAppliedChange, 'kind' | 'resourceId' | 'jsonPointer' | 'value'>): StackNumericChange {
  const named = change.kind === 'density_function' || change.kind === 'noise';
  return { kind: change.kind, resource: named ? change.resourceId : null, pointer: change.jsonPointer, value: change.value };
}

export function filterTuningChangesForSelection(
  changes: readonly TuningAppliedChange[],
  selection: TuningSelectionState,
): TuningAppliedChange[] {
  const suspended = new Set(selection.suspendedResourceKeys ?? []);
  return changes.filter((change) => selection.enabledKinds?.[change.kind] !== false && !suspended.has(change.resourceKey));
}

/**
 * The baseline with every resource a change names taken whole from the working stack; recorded as
 * the baseline with the numbers of those resources changed (stackDerivation.ts). The resources are
 * shared with the working stack, not copied: nothing changes a resource in place, and a resource
 * that is the same object as in the stack applied before need not be hashed again.
 */
export function buildTuningPayloadFromChanges(
  baseline: TuningStack,
  working: TuningStack,
  changes: readonly TuningAppliedChange[],
): TuningStack {
  let stack = baseline;
  const done = new Set<string>();
  const numbers: RecordedChange[] = [];
  for (const change of changes) {
    if (done.has(change.resourceKey)) continue;
    done.add(change.resourceKey);
    const json = tuningResourceJson(working, change.kind, change.resourceId);
    if (json === undefined) continue;
    stack = withTuningResourceJson(stack, change.kind, change.resourceId, json);
    for (const number of resourceChanges(baseline, working, change.kind, change.resourceId)) {
      numbers.push({ change: stackChangeOf(number), rootValue: number.previousValue });
    }
  }
  return recordStackDerivation(withTuningFingerprint(stack === baseline ? { ...baseline } : stack), baseline, numbers);
}

function result(payload: TuningStack, changes: TuningAppliedChange[]): TuningApplyResult {
  return { payload, changes, sourceStackFingerprint: payload.sourceStackFingerprint };
}

export function applyLoadedTuningResourceToPreviewStack(stack: TuningStack, loaded: LoadedTuningResource): TuningApplyResult {
  const { kind, id } = loaded.resource;
  if (tuningResourceJson(stack, kind, id) === undefined) throw new Error(missingResourceMessage(tuningResourceKey(loaded.resource)));
  const payload = withTuningFingerprint(withTuningResourceJson(stack, kind, id, jsonCopy(loaded.working)));
  const resourceKey = tuningResourceKey(loaded.resource);
  const changed = new Set(loaded.changedSettingKeys);
  const changes = loaded.settings.flatMap((setting): TuningAppliedChange[] => {
    const previous = readJsonPath(loaded.original, setting.path);
    if (!changed.has(setting.key) || !isFiniteNumber(previous)) return [];
    return [{ kind, resourceId: id, resourceKey, jsonPointer: setting.jsonPointer, value: setting.value, previousValue: previous }];
  });
  return result(payload, changes);
}

export function resetTuningResourceInPreviewStack(baseline: TuningStack, working: TuningStack, key: string): TuningApplyResult {
  const resource = tuningResourceForKey(working, key);
  if (!resource) throw new Error(missingResourceMessage(key));
  const original = tuningResourceJson(baseline, resource.kind, resource.id);
  if (original === undefined) throw new Error(`Tuning baseline missing for resource: ${key}`);
  const payload = withTuningFingerprint(withTuningResourceJson(working, resource.kind, resource.id, original));
  return result(payload, collectTuningPayloadChanges(baseline, payload));
}

export function resetTuningGroupInPreviewStack(baseline: TuningStack, working: TuningStack, groupId: string): TuningApplyResult {
  let stack = working;
  for (const resource of createTuningCatalogFromPreviewStack(working).resources) {
    if (resource.namespace !== groupId) continue;
    const original = tuningResourceJson(baseline, resource.kind, resource.id);
    if (original !== undefined) stack = withTuningResourceJson(stack, resource.kind, resource.id, original);
  }
  const payload = withTuningFingerprint(stack);
  return result(payload, collectTuningPayloadChanges(baseline, payload));
}

/**
 * What a complete reset leaves: the working and the applied stack each a copy of the baseline, and
 * none of AutoTune's applied overrides, stacked-run base overrides or run base stack, which were
 * all measured against stacks the reset discards.
 */
export interface CompleteResetState {
  working: TuningStack;
  applied: TuningStack;
  appliedAutoTuneOverrides: readonly [];
  targetMixBaseOverrides: readonly [];
  targetMixRunBase: null;
}

/**
 * The applied copy is recorded as the baseline with no number changed, so that the map installs it
 * as the numbers put back over the stack it applied before rather than as the whole document again.
 */
export function buildCompleteResetState(baseline: TuningStack): CompleteResetState {
  return {
    working: { ...baseline },
    applied: recordStackDerivation({ ...baseline }, baseline, []),
    appliedAutoTuneOverrides: [],
    targetMixBaseOverrides: [],
    targetMixRunBase: null,
  };
}
