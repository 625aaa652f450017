/**
 * Friendly names for worldgen resources and numeric settings from a curated alias file, and the
 * assignment that walks a tuning stack and turns them into runtime tuning labels. The file is
 * data only; the rules here are the same for every language.
 */
import { collectNumericSettings } from '../tuning/tuningSettings';
import { createTuningCatalogFromPreviewStack, tuningResourceJson, tuningResourceKey, type TuningStack } from '../tuning/tuningCatalog';
import { isPlainObject } from '../tuning/tuningText';
import ENGLISH_ALIASES from './worldgenAliases.en.json';

export interface WorldgenFunctionAlias {
  displayName?: string;
  description?: string;
  risk?: string;
  category?: string;
  group?: string;
  technicalTypes?: string[];
  tags?: string[];
}

export interface WorldgenParameterAlias {
  displayName?: string;
  description?: string;
  risk?: string;
}

export interface WorldgenArrayPattern {
  pattern: string;
  displayNameTemplate?: string;
  descriptionTemplate?: string;
  risk?: string;
  indexLabels?: string[];
  fallbackTemplate?: string;
}

export interface WorldgenSourceProfile {
  label?: string;
  sourceNamespaces?: string[];
  functionAliases?: Record<string, WorldgenFunctionAlias>;
}

export interface WorldgenAliasFile {
  schema: string;
  language?: string;
  sourceProfiles?: Record<string, WorldgenSourceProfile>;
  globalFunctionAliases?: Record<string, WorldgenFunctionAlias>;
  parameterAliases?: {
    globalExact?: Record<string, WorldgenParameterAlias>;
    arrayPatterns?: WorldgenArrayPattern[];
    /** Per resource id: alias key to display name. */
    contextualAliases?: Record<string, Record<string, unknown>>;
  };
  [section: string]: unknown;
}

export const WORLDGEN_ALIASES_EN: WorldgenAliasFile = ENGLISH_ALIASES;

/** Runtime tuning labels: resource key to label, "{resource key}|{setting key}" to label. */
export interface TuningLabelData {
  resources: Record<string, string>;
  settings: Record<string, string>;
}

const NUMERIC_SEGMENT = /^\d+$/;
const WRAPPER_SEGMENT = /^(argument|arguments|value|input)\d*$/;

/** "spline/points/0/location" becomes "spline.points[0].location". */
export function settingKeyToAliasKey(settingKey: string): string {
  const parts: string[] = [];
  for (const segment of settingKey.split('/')) {
    if (segment === '') continue;
    if (NUMERIC_SEGMENT.test(segment) && parts.length > 0) parts[parts.length - 1] += `[${segment}]`;
    else if (NUMERIC_SEGMENT.test(segment)) parts.push(`[${segment}]`);
    else parts.push(segment);
  }
  return parts.join('.');
}

/** The last segment of a setting key that is not an array index. */
export function settingKeyTail(settingKey: string): string {
  const names = settingKey.split('/').filter((segment) => segment !== '' && !NUMERIC_SEGMENT.test(segment));
  return names[names.length - 1] ?? '';
}

const own = <T>(table: Record<string, T> | undefined, key: string): T | undefined =>
  table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export function resolveFunctionAlias(file: WorldgenAliasFile, resourceId: string): WorldgenFunctionAlias | undefined {
  for (const profile of Object.values(file.sourceProfiles ?? {})) {
    const alias = own(profile.functionAliases, resourceId);
    if (alias) return alias;
  }
  return own(file.globalFunctionAliases, resourceId);
}

function contextualAlias(file: WorldgenAliasFile, resourceId: string, settingKey: string): WorldgenParameterAlias | undefined {
  const entries = own(file.parameterAliases?.contextualAliases, resourceId);
  if (!entries) return undefined;
  const aliasKey = settingKeyToAliasKey(settingKey);
  const direct = own(entries, aliasKey) ?? own(entries, settingKeyTail(settingKey));
  if (typeof direct === 'string') return { displayName: direct };
  // Wrapper nodes ("argument2", "value", ...) say nothing; the key without them may be known.
  const kept = settingKey.split('/').filter((segment) => segment !== '' && !WRAPPER_SEGMENT.test(segment));
  if (kept.length === 0) return undefined;
  const normalised = settingKeyToAliasKey(kept.join('/'));
  if (normalised === aliasKey) return undefined;
  const entry = own(entries, normalised);
  return typeof entry === 'string' ? { displayName: entry } : undefined;
}

function patternAlias(pattern: WorldgenArrayPattern, aliasKey: string): WorldgenParameterAlias | undefined {
  let expression: RegExp;
  try {
    expression = new RegExp(pattern.pattern);
  } catch {
    return undefined;
  }
  const match = expression.exec(aliasKey);
  if (!match) return undefined;
  const index = Number(match[1] ?? 0);
  let name = pattern.displayNameTemplate ?? '{octaveLabel}';
  if (name.includes('{octaveLabel}')) {
    const label = pattern.indexLabels?.[index];
    name = label !== undefined ? name.replaceAll('{octaveLabel}', label) : (pattern.fallbackTemplate ?? aliasKey);
  }
  const alias: WorldgenParameterAlias = { displayName: name.replaceAll('{indexPlusOne}', String(index + 1)) };
  if (pattern.descriptionTemplate !== undefined) alias.description = pattern.descriptionTemplate;
  if (pattern.risk !== undefined) alias.risk = pattern.risk;
  return alias;
}

export function resolveParameterAlias(file: WorldgenAliasFile, resourceId: string, settingKey: string): WorldgenParameterAlias | undefined {
  const contextual = contextualAlias(file, resourceId, settingKey);
  if (contextual) return contextual;
  const aliasKey = settingKeyToAliasKey(settingKey);
  const exact = file.parameterAliases?.globalExact;
  const global = own(exact, aliasKey) ?? own(exact, settingKeyTail(settingKey));
  if (global) return global;
  for (const pattern of file.parameterAliases?.arrayPatterns ?? []) {
    const alias = patternAlias(pattern, aliasKey);
    if (alias) return alias;
  }
  return undefined;
}

/** Labels for every resource and numeric setting of the stack that the file knows. */
export function buildTuningLabelDataFromAliases(
  file: WorldgenAliasFile,
  stack: TuningStack,
): { labels: TuningLabelData; resourceCount: number; settingCount: number } {
  const labels: TuningLabelData = { resources: {}, settings: {} };
  let resourceCount = 0;
  let settingCount = 0;
  for (const resource of createTuningCatalogFromPreviewStack(stack).resources) {
    const key = tuningResourceKey(resource);
    const functionAlias = resolveFunctionAlias(file, resource.id);
    if (functionAlias?.displayName) {
      labels.resources[key] = functionAlias.displayName;
      resourceCount += 1;
    }
    const json = tuningResourceJson(stack, resource.kind, resource.id);
    for (const setting of collectNumericSettings(json, json)) {
      const alias = resolveParameterAlias(file, resource.id, setting.key);
      if (!alias?.displayName) continue;
      labels.settings[`${key}|${setting.key}`] = alias.displayName;
      settingCount += 1;
    }
  }
  return { labels, resourceCount, settingCount };
}

export const ALIAS_LABELS_STORAGE_KEY = 'veyra-vrl-next.alias-labels.v1';

/** The stored labels, language to label table; none (and the key removed) when unreadable. */
export function readStoredAliasLabels(storage: Pick<Storage, 'getItem' | 'removeItem'>): Record<string, Record<string, string>> {
  let text: string | null;
  try {
    text = storage.getItem(ALIAS_LABELS_STORAGE_KEY);
  } catch {
    return {};
  }
  if (text === null) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isPlainObject(parsed)) throw new Error('not an object');
    const result: Record<string, Record<string, string>> = {};
    for (const [language, table] of Object.entries(parsed)) {
      if (!isPlainObject(table)) throw new Error('not a label table');
      result[language] = Object.fromEntries(Object.entries(table).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
    }
    return result;
  } catch {
    try {
      storage.removeItem(ALIAS_LABELS_STORAGE_KEY);
    } catch {
      // Best effort: the labels are only a convenience.
    }
    return {};
  }
}
