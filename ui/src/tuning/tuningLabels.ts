/**
 * Display labels of settings and resources: curated data of the active language, then the runtime
 * overlay AutoTune's alias assignment fills, then a prettified raw label. English is the only
 * language and its curated data is empty.
 */
import type { TuningResource } from './tuningCatalog';

type LabelTable = Record<string, string>;

const CURATED: Record<string, LabelTable> = { en: {} };
const runtime: Record<string, LabelTable> = {};
const language = 'en';

export function mergeRuntimeTuningLabels(labels: LabelTable, lang = language): void {
  runtime[lang] = { ...(runtime[lang] ?? {}), ...labels };
}

export function clearRuntimeTuningLabels(lang?: string): void {
  if (lang === undefined) for (const key of Object.keys(runtime)) delete runtime[key];
  else delete runtime[lang];
}

export function getRuntimeTuningLabels(lang = language): LabelTable {
  return { ...(runtime[lang] ?? {}) };
}

const FILLER_SEGMENT = /^(argument|arguments|value|input)\d*$/;

export function prettifyTuningSettingKey(raw: string): string {
  const segments = raw.split('.').map((segment) => segment.trim()).filter((segment) => segment !== '');
  const kept = segments.filter((segment) => !FILLER_SEGMENT.test(segment));
  if (kept.length > 0) return kept.join('.');
  return segments.length > 1 ? `value (depth ${segments.length})` : raw;
}

function lookUp(keys: readonly string[]): string | undefined {
  for (const table of [CURATED[language], runtime[language]]) {
    for (const key of keys) {
      const label = table?.[key];
      if (label) return label;
    }
  }
  return undefined;
}

export function resolveTuningSettingLabel(resourceKey: string, settingKey: string, rawLabel: string): string {
  return lookUp([`${resourceKey}|${settingKey}`, settingKey]) ?? prettifyTuningSettingKey(rawLabel);
}

export function resolveTuningResourceLabel(resource: TuningResource, resourceKey: string): string {
  return lookUp([resourceKey]) ?? resource.title;
}
