/**
 * The known set of discovered controls: merging runs and imports into it, reading a stored or
 * imported report back, storing it without its bulky metric vectors, and the lookups the
 * Tuning workspace colours and explains its controls with.
 */
import { isPlainObject } from '../tuning/tuningText';
import { isExpertOnlySetting, isHeightBoundSetting } from './discoveryCandidates';
import type { ControlSafety } from './discoveryClassification';
import {
  PARAMETER_DISCOVERY_SCHEMA,
  sortDiscoveryEntries,
  type ParameterDiscoveryEntry,
  type ParameterDiscoveryReport,
} from './parameterDiscovery';

export const DISCOVERY_STORAGE_KEY = 'veyra-vrl-next.autotune-discovery.v1';
export const NOT_A_DISCOVERY_REPORT = 'Not a parameter-discovery.v1 report JSON.';

const entryKey = (entry: Pick<ParameterDiscoveryEntry, 'resourceKey' | 'settingKey'>) => `${entry.resourceKey}|${entry.settingKey}`;
const sweptKind = (entry: ParameterDiscoveryEntry) => entry.kind === 'density_function' || entry.kind === 'noise';

export function mergeParameterDiscoveryReports(previous: ParameterDiscoveryReport | undefined, next: ParameterDiscoveryReport): ParameterDiscoveryReport {
  if (!previous) return next;
  const byKey = new Map<string, ParameterDiscoveryEntry>();
  for (const entry of previous.controls) if (sweptKind(entry)) byKey.set(entryKey(entry), entry);
  for (const entry of next.controls) byKey.set(entryKey(entry), entry);
  const controls = sortDiscoveryEntries([...byKey.values()]);
  return {
    ...next,
    candidatesRequested: controls.length,
    controlsScanned: controls.length,
    controls,
    labelsPatch: {
      resources: { ...previous.labelsPatch.resources, ...next.labelsPatch.resources },
      settings: { ...previous.labelsPatch.settings, ...next.labelsPatch.settings },
    },
    warnings: [...new Set([...previous.warnings, ...next.warnings])],
  };
}

/** The report as stored: every sample's metric vector left out. */
export function stripDiscoverySampleMetrics(report: ParameterDiscoveryReport): ParameterDiscoveryReport {
  return {
    ...report,
    controls: report.controls.map((entry) => ({ ...entry, samples: entry.samples.map((sample) => ({ ...sample, metrics: null })) })),
  };
}

const TERRAIN_TAGS = ['height', 'flatland', 'caves'];

/**
 * An imported or stored report made usable; throws the import message when the value is not a
 * report. Climate controls once held back only for their extreme reach are cleared as safe.
 */
export function normalizeParameterDiscoveryReport(value: unknown): ParameterDiscoveryReport {
  if (!isPlainObject(value) || value.schema !== PARAMETER_DISCOVERY_SCHEMA || !Array.isArray(value.controls)) {
    throw new Error(NOT_A_DISCOVERY_REPORT);
  }
  const controls = (value.controls as unknown[])
    .filter(
      (entry): entry is ParameterDiscoveryEntry =>
        isPlainObject(entry) &&
        typeof entry.resourceKey === 'string' &&
        typeof entry.settingKey === 'string' &&
        (entry.kind === 'density_function' || entry.kind === 'noise'),
    )
    .map((entry) => {
      const relevance: string[] = Array.isArray(entry.relevance) ? entry.relevance : [];
      const climateOnly =
        entry.safety === 'expert' &&
        entry.impact === 'extreme' &&
        entry.behavior !== 'fragile' &&
        relevance.some((tag) => tag === 'climate' || tag === 'biomes') &&
        !relevance.some((tag) => TERRAIN_TAGS.includes(tag));
      return climateOnly ? { ...entry, safety: 'safe' as const } : entry;
    });
  const labelsPatch = isPlainObject(value.labelsPatch) ? value.labelsPatch : {};
  return {
    ...(value as unknown as ParameterDiscoveryReport),
    controls,
    candidatesRequested: controls.length,
    controlsScanned: controls.length,
    labelsPatch: {
      resources: isPlainObject(labelsPatch.resources) ? (labelsPatch.resources as Record<string, string>) : {},
      settings: isPlainObject(labelsPatch.settings) ? (labelsPatch.settings as Record<string, string>) : {},
    },
    warnings: Array.isArray(value.warnings) ? (value.warnings as string[]) : [],
  };
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Best effort: a failing storage leaves the known set only in memory. */
export function storeDiscoveryKnownSet(storage: StorageLike, report: ParameterDiscoveryReport | undefined): void {
  try {
    if (!report || report.controls.length === 0) storage.removeItem(DISCOVERY_STORAGE_KEY);
    else storage.setItem(DISCOVERY_STORAGE_KEY, JSON.stringify(stripDiscoverySampleMetrics(report)));
  } catch {
    // The message of the action that stored it stays as it was.
  }
}

/** The stored known set; an unreadable value is removed. */
export function readStoredDiscoveryKnownSet(storage: StorageLike): ParameterDiscoveryReport | undefined {
  let text: string | null;
  try {
    text = storage.getItem(DISCOVERY_STORAGE_KEY);
  } catch {
    return undefined;
  }
  if (text === null) return undefined;
  try {
    return normalizeParameterDiscoveryReport(JSON.parse(text));
  } catch {
    try {
      storage.removeItem(DISCOVERY_STORAGE_KEY);
    } catch {
      // Best effort.
    }
    return undefined;
  }
}

export type DiscoverySafetyClass = 'discovery-safety-red' | 'discovery-safety-yellow' | 'discovery-safety-green';

const SAFETY_RANK: Record<ControlSafety, number> = { do_not_touch: 3, danger: 2, expert: 2, linked: 2, safe: 1 };
const SAFETY_CLASS: Record<number, DiscoverySafetyClass> = { 3: 'discovery-safety-red', 2: 'discovery-safety-yellow', 1: 'discovery-safety-green' };

/** The lookups over a known set, keyed by tuning resource key and setting key. */
export function createDiscoveryLookups(report: ParameterDiscoveryReport | undefined) {
  const bySetting = new Map<string, ParameterDiscoveryEntry>();
  const worstByResource = new Map<string, ParameterDiscoveryEntry>();
  for (const entry of report?.controls ?? []) {
    bySetting.set(entryKey(entry), entry);
    const worst = worstByResource.get(entry.resourceKey);
    if (!worst || (SAFETY_RANK[entry.safety] ?? 0) > (SAFETY_RANK[worst.safety] ?? 0)) worstByResource.set(entry.resourceKey, entry);
  }
  const classOf = (entry: ParameterDiscoveryEntry | undefined) => (entry ? SAFETY_CLASS[SAFETY_RANK[entry.safety] ?? 0] : undefined);
  return {
    entry: (resourceKey: string, settingKey: string) => bySetting.get(`${resourceKey}|${settingKey}`),
    settingSafetyClass: (resourceKey: string, settingKey: string) => classOf(bySetting.get(`${resourceKey}|${settingKey}`)),
    resourceSafetyClass: (resourceKey: string) => classOf(worstByResource.get(resourceKey)),
    settingTooltip: (resourceKey: string, settingKey: string) => discoveryTooltip(settingKey, bySetting.get(`${resourceKey}|${settingKey}`)),
  };
}

const softcapText = (softcap: NonNullable<ParameterDiscoveryEntry['softcap']>, separator: string) =>
  [softcap.min !== undefined ? `min ${softcap.min}` : '', softcap.max !== undefined ? `max ${softcap.max}` : ''].filter((part) => part !== '').join(separator) +
  ` (${softcap.reason})`;

export function discoveryTooltip(settingKey: string, entry: ParameterDiscoveryEntry | undefined): string {
  if (!entry) {
    const why = isExpertOnlySetting(settingKey)
      ? 'Intentionally skipped by Parameter Discovery: spline location/derivative keys are expert-only (sweeping them distorts spline shapes unpredictably).'
      : isHeightBoundSetting(settingKey)
        ? 'Intentionally skipped by Parameter Discovery: world-bounds/height keys (from_y/to_y/height) are not swept; they belong to the future Height Assistant.'
        : 'Not scanned by Parameter Discovery yet - run Discover in the AutoTune tab for empirical impact/safety data.';
    return `Raw key: ${settingKey}\n${why}`;
  }
  const lines = [
    entry.aliasSuggestion ? `Alias: ${entry.aliasSuggestion}` : 'Alias: none matched',
    `Safety: ${entry.safety} | Impact: ${entry.impact} | Behavior: ${entry.behavior}`,
    `Relevance: ${entry.relevance.join(', ')}`,
    `Baseline ${entry.baselineValue} | tested ${entry.testedValues.join(' / ')}`,
  ];
  if (entry.softcap) lines.push(`Softcap: ${softcapText(entry.softcap, ' ')}`);
  if (entry.descriptionSuggestion) lines.push(entry.descriptionSuggestion);
  if (entry.warnings.length > 0) lines.push(`Warnings: ${entry.warnings.join('; ')}`);
  return lines.join('\n');
}

const signed = (value: number) => `${value >= 0 ? '+' : ''}${value.toFixed(2)}`;
const RATIO_DELTAS = new Set(['surface.rangeRatio', 'roughness.meanLocalReliefRatio']);

/** The evidence lines the control list shows under "Evidence". */
export function discoveryEvidenceLines(entry: ParameterDiscoveryEntry): string[] {
  const lines = [`relevance: ${entry.relevance.join(', ')} | baseline ${entry.baselineValue} | tested ${entry.testedValues.join(' / ')}`];
  for (const sample of entry.samples) {
    const moved = Object.entries(sample.deltas)
      .map(([name, value]) => [name, RATIO_DELTAS.has(name) ? value - 1 : value] as const)
      .filter(([, value]) => Math.abs(value) > 0.01)
      .slice(0, 4)
      .map(([name, value]) => `${name} ${signed(value)}`);
    let line = `value ${sample.value}: ${moved.length > 0 ? moved.join(', ') : 'no measurable change'}`;
    if (sample.dangerSignals.length > 0) line += ` | DANGER: ${sample.dangerSignals.join('; ')}`;
    if (sample.warnings.length > 0) line += ` | ${sample.warnings.join('; ')}`;
    lines.push(line);
  }
  if (entry.softcap) lines.push(`softcap: ${softcapText(entry.softcap, ' ')}`);
  if (entry.descriptionSuggestion) lines.push(entry.descriptionSuggestion);
  return lines;
}
