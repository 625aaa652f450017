/**
 * Preset packs (numeric overrides by resource and JSON pointer, to share and apply to any stack
 * with the same resources) and the tuning export bundle (a review document of the changes with
 * the full JSON of each changed density function and noise).
 */
import { jsonPathFromPointer, readJsonPath, writeJsonPath } from './jsonPointer';
import { tuningResourceJson, withTuningResourceJson, type TuningKind, type TuningStack } from './tuningCatalog';
import { collectTuningPayloadChanges, type TuningAppliedChange, type TuningApplyResult } from './tuningEdits';
import { withTuningFingerprint } from './tuningFingerprint';
import { jsonCopy } from '../shared/jsonCopy';
import { isFiniteNumber, isPlainObject } from './tuningText';

export const TUNING_PRESET_SCHEMA = 'veyra-relief-lab-next.presets.v1';
export const OLDER_TUNING_PRESET_SCHEMA = 'veyra-relief-lab.presets.v1';
export const TUNING_EXPORT_SCHEMA = 'veyra-relief-lab-next.tuning-export.v1';
export const UNSUPPORTED_PRESET_SCHEMA = 'Unsupported tuning preset pack schema.';

export interface TuningPresetOverride {
  kind: TuningKind;
  resource: string;
  pointer: string;
  value: number;
}

export interface TuningPreset {
  id: string;
  name: string;
  group: string;
  description?: string;
  overrides: TuningPresetOverride[];
}

export interface TuningPresetPack {
  schema: typeof TUNING_PRESET_SCHEMA;
  sourceSchema?: string;
  version?: number;
  generatedAt: string;
  sourceStackFingerprint: string;
  groups?: string[];
  appliesTo?: string;
  note?: string;
  presets: TuningPreset[];
}

export interface TuningExportFile {
  path: string;
  kind: TuningKind;
  resource: string;
  data: unknown;
}

export interface TuningExportBundle {
  schema: typeof TUNING_EXPORT_SCHEMA;
  generatedAt: string;
  sourceStackFingerprint: string;
  changes: TuningAppliedChange[];
  files: TuningExportFile[];
}

export interface TuningPresetApplyResult extends TuningApplyResult {
  appliedOverrides: TuningPresetOverride[];
  skippedOverrides: TuningPresetOverride[];
}

const nowIso = () => new Date().toISOString();

export function tuningPresetId(group: string, name: string): string {
  return `${group || 'local'}:${name || 'untitled'}`
    .toLowerCase()
    .replace(/[^a-z0-9:_-]+/g, '-')
    .replace(/-+/g, '-');
}

export function buildTuningPresetPackFromChanges(
  name: string,
  group: string,
  sourceStackFingerprint: string,
  changes: readonly TuningAppliedChange[],
  now: () => string = nowIso,
): TuningPresetPack {
  const groupName = group || 'Local';
  return {
    schema: TUNING_PRESET_SCHEMA,
    version: 1,
    generatedAt: now(),
    sourceStackFingerprint,
    groups: [groupName],
    presets: [
      {
        id: tuningPresetId(group, name),
        name: name || 'Untitled Preset',
        group: groupName,
        description: 'Custom user preset generated from current tuning values.',
        overrides: changes.map((change) => ({ kind: change.kind, resource: change.resourceId, pointer: change.jsonPointer, value: change.value })),
      },
    ],
  };
}

const nonEmptyString = (value: unknown): value is string => typeof value === 'string' && value !== '';

function normalizeOverride(value: unknown): TuningPresetOverride[] {
  if (!isPlainObject(value)) return [];
  const { kind, resource, pointer } = value;
  if ((kind !== 'density_function' && kind !== 'noise') || typeof resource !== 'string' || typeof pointer !== 'string') return [];
  if (!isFiniteNumber(value.value)) return [];
  return [{ kind, resource, pointer, value: value.value }];
}

function normalizePreset(value: unknown, position: number): TuningPreset {
  const raw = isPlainObject(value) ? value : {};
  const preset: TuningPreset = {
    id: nonEmptyString(raw.id) ? raw.id : `preset-${position}`,
    name: nonEmptyString(raw.name) ? raw.name : `Preset ${position}`,
    group: nonEmptyString(raw.group) ? raw.group : 'Imported',
    overrides: Array.isArray(raw.overrides) ? raw.overrides.flatMap(normalizeOverride) : [],
  };
  if (typeof raw.description === 'string') preset.description = raw.description;
  return preset;
}

export function normalizeTuningPresetPack(value: unknown, now: () => string = nowIso): TuningPresetPack {
  if (!isPlainObject(value)) throw new Error(UNSUPPORTED_PRESET_SCHEMA);
  const schema = value.schema;
  if ((schema !== TUNING_PRESET_SCHEMA && schema !== OLDER_TUNING_PRESET_SCHEMA) || !Array.isArray(value.presets)) {
    throw new Error(UNSUPPORTED_PRESET_SCHEMA);
  }
  const pack: TuningPresetPack = {
    schema: TUNING_PRESET_SCHEMA,
    sourceSchema: schema,
    version: isFiniteNumber(value.version) ? value.version : 1,
    generatedAt: typeof value.generatedAt === 'string' ? value.generatedAt : now(),
    sourceStackFingerprint: typeof value.sourceStackFingerprint === 'string' ? value.sourceStackFingerprint : '',
    groups: Array.isArray(value.groups) ? value.groups.filter((g): g is string => typeof g === 'string' && g.trim() !== '') : [],
    presets: [],
  };
  if (typeof value.appliesTo === 'string') pack.appliesTo = value.appliesTo;
  if (typeof value.note === 'string') pack.note = value.note;
  pack.presets = value.presets.map((preset, index) => normalizePreset(preset, index + 1));
  return pack;
}

/** Parses preset text; the JSON reader's message or the schema refusal on failure. */
export function parseTuningPresetPack(text: string): TuningPresetPack {
  return normalizeTuningPresetPack(JSON.parse(text) as unknown);
}

const overrideKey = (o: TuningPresetOverride) => `${o.kind}\u0000${o.resource}\u0000${o.pointer}`;

/**
 * Returns every pointer the pack touches to the baseline, then writes the chosen preset's values,
 * so switching presets never leaves values of the previous one behind.
 */
export function applyTuningPresetToPreviewStack(
  baseline: TuningStack,
  working: TuningStack,
  pack: TuningPresetPack,
  presetId?: string,
): TuningPresetApplyResult {
  let stack = working;
  // Each touched resource is copied once, then written in place.
  const owned = new Map<string, unknown>();
  const writable = (kind: TuningKind, resource: string): unknown => {
    const key = `${kind}\u0000${resource}`;
    if (!owned.has(key)) {
      const copy = jsonCopy(tuningResourceJson(stack, kind, resource));
      stack = withTuningResourceJson(stack, kind, resource, copy);
      owned.set(key, copy);
    }
    return owned.get(key);
  };
  const baselineNumber = (o: TuningPresetOverride): number | undefined => {
    if (tuningResourceJson(working, o.kind, o.resource) === undefined) return undefined;
    const number = readJsonPath(tuningResourceJson(baseline, o.kind, o.resource), jsonPathFromPointer(o.pointer));
    return isFiniteNumber(number) ? number : undefined;
  };

  const skipped = new Map<string, TuningPresetOverride>();
  const undo = new Map<string, TuningPresetOverride>();
  for (const preset of pack.presets) for (const o of preset.overrides) undo.set(overrideKey(o), o);
  for (const o of undo.values()) {
    const number = baselineNumber(o);
    if (number === undefined || !writeJsonPath(writable(o.kind, o.resource), jsonPathFromPointer(o.pointer), number)) {
      skipped.set(overrideKey(o), o);
    }
  }

  const applied: TuningPresetOverride[] = [];
  const preset = presetId === undefined ? undefined : pack.presets.find((p) => p.id === presetId);
  for (const o of preset?.overrides ?? []) {
    if (baselineNumber(o) === undefined || !writeJsonPath(writable(o.kind, o.resource), jsonPathFromPointer(o.pointer), o.value)) {
      skipped.set(overrideKey(o), o);
      continue;
    }
    applied.push(o);
  }
  const payload = withTuningFingerprint(stack);
  return {
    payload,
    changes: collectTuningPayloadChanges(baseline, payload),
    sourceStackFingerprint: payload.sourceStackFingerprint,
    appliedOverrides: applied,
    skippedOverrides: [...skipped.values()],
  };
}

/** Namespace and path of an id for a bundle file: a second ":" ends the path. */
function bundleIdParts(id: string): { namespace: string; path: string } {
  const parts = id.split(':');
  return parts.length === 1 ? { namespace: 'minecraft', path: id } : { namespace: parts[0]!, path: parts[1]! };
}

export function buildTuningExportBundle(
  stack: TuningStack,
  changes: readonly TuningAppliedChange[],
  now: () => string = nowIso,
): TuningExportBundle {
  const files: TuningExportFile[] = [];
  const seen = new Set<string>();
  for (const change of changes) {
    if (change.kind !== 'density_function' && change.kind !== 'noise') continue;
    const key = `${change.kind}\u0000${change.resourceId}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const { namespace, path } = bundleIdParts(change.resourceId);
    const folder = change.kind === 'density_function' ? 'density_function' : 'noise';
    files.push({
      path: `data/${namespace}/worldgen/${folder}/${path}.json`,
      kind: change.kind,
      resource: change.resourceId,
      data: jsonCopy(tuningResourceJson(stack, change.kind, change.resourceId)),
    });
  }
  return {
    schema: TUNING_EXPORT_SCHEMA,
    generatedAt: now(),
    sourceStackFingerprint: stack.sourceStackFingerprint,
    changes: changes.map((change) => ({ ...change })),
    files,
  };
}
