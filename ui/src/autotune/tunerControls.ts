/**
 * The dimensions a target-mix search moves: discovery controls cleared as safe and relevant to the
 * goals, the values tried around a control's current value, and the climate-band controls that
 * open the goal biomes' parameter ranges in the stack's multi-noise biome source directly.
 */
import { semanticRelevanceFor, type ControlRelevance } from './controlDescriptions';
import { classifyBiomeGroups, biomeMatchesToken, DEFAULT_BIOME_GROUP_TOKENS } from './metricVector';
import type { TargetMixGoalRow } from './goalRows';
import type { NumericOverride } from './numericOverrides';
import type { ParameterDiscoveryEntry } from './parameterDiscovery';
import { learningControlKey } from './learningRecords';

export const DEFAULT_GOAL_RELEVANCE: readonly ControlRelevance[] = ['biomes', 'climate'];

export interface TunerSearchControl {
  label: string;
  origin: 'discovery' | 'climate-band';
  /** Its source token: a namespace, or "biome_source" for vanilla bands. */
  namespace: string;
  /** The fixed levels of a band control; a discovery control's values follow its current value. */
  values: number[];
  /** Override keys "{kind}|{resource}|{pointer}" this control owns. */
  ownedKeys: Set<string>;
  entry?: ParameterDiscoveryEntry;
  overridesFor(value: number): NumericOverride[];
}

export function resourceNamespace(resourceId: string): string {
  const colon = resourceId.indexOf(':');
  return colon < 0 ? 'minecraft' : resourceId.slice(0, colon);
}

export function discoveryOverride(entry: ParameterDiscoveryEntry, value: number): NumericOverride {
  return { kind: entry.kind, resource: entry.resourceId, pointer: entry.jsonPointer, value };
}

export interface SelectTunerControlsOptions {
  goalRelevance?: readonly ControlRelevance[];
  includeExpert?: boolean;
  /** Ordered source tokens; only their namespaces are allowed ("biome_source" never is). */
  sourcePriority?: readonly string[];
  /** The namespace of a control's winning source, when the caller knows the profile's sources. */
  sourceToken?: (entry: ParameterDiscoveryEntry) => string | undefined;
  maxControls?: number;
}

export function controlSourceToken(entry: ParameterDiscoveryEntry, options: Pick<SelectTunerControlsOptions, 'sourceToken'>): string {
  return (options.sourceToken ? options.sourceToken(entry) : undefined) ?? resourceNamespace(entry.resourceId);
}

export function selectTunerControls(entries: readonly ParameterDiscoveryEntry[], options: SelectTunerControlsOptions = {}): ParameterDiscoveryEntry[] {
  const relevance = options.goalRelevance ?? DEFAULT_GOAL_RELEVANCE;
  const priority = options.sourcePriority && options.sourcePriority.length > 0 ? options.sourcePriority : undefined;
  const allowed = priority ? new Set(priority.filter((token) => token !== 'biome_source')) : undefined;
  const shares = (tags: readonly ControlRelevance[]) => tags.some((tag) => relevance.includes(tag));
  const kept = entries.filter((entry) => {
    const safe = entry.safety === 'safe' || (options.includeExpert === true && entry.safety === 'expert');
    if (!safe || !shares(entry.relevance)) return false;
    if (allowed && !allowed.has(controlSourceToken(entry, options))) return false;
    // Band-threshold levers look inert in a coarse sweep: their name has to say they matter.
    return entry.impact !== 'none' || shares(semanticRelevanceFor(entry.resourceId));
  });
  const position = (entry: ParameterDiscoveryEntry) => {
    if (!priority) return 0;
    const index = priority.indexOf(controlSourceToken(entry, options));
    return index < 0 ? priority.length : index;
  };
  const sorted = kept
    .map((entry, order) => ({ entry, order }))
    .sort((a, b) => position(a.entry) - position(b.entry) || b.entry.impactScore - a.entry.impactScore || a.order - b.order)
    .map((item) => item.entry);
  return sorted.slice(0, Math.max(1, options.maxControls ?? sorted.length));
}

function lastSegment(settingKey: string): string {
  const segments = settingKey.split('/');
  return (segments[segments.length - 1] ?? '').toLowerCase();
}

/** The values tried for a discovery control at a spread fraction around its current value. */
export function candidateValuesForControl(entry: ParameterDiscoveryEntry, current: number, fractionIn: number): number[] {
  const f = Math.min(4, Math.max(0.0005, fractionIn));
  const b = current;
  const last = lastSegment(entry.settingKey);
  let values: number[];
  if (last === 'firstoctave') {
    values = f >= 0.3 ? [b - 3, b - 2, b - 1, b + 1, b + 2, b + 3] : [b - 1, b + 1];
  } else if (last.includes('scale')) {
    values = b === 0 ? [-f, f] : [Math.max(0.05, 1 - 1.5 * f), Math.max(0.1, 1 - f), 1 + f, 1 + 3 * f].map((factor) => b * factor);
  } else {
    const s = Math.max(0.002, 0.2 * f, Math.abs(b) * f);
    values = [b - 4 * s, b - 2 * s, b - s, b + s, b + 2 * s, b + 4 * s];
  }
  if (f >= 0.3) {
    if (entry.resourceId === 'still_life:temperature' && entry.settingKey.toLowerCase().endsWith('argument1')) values.push(0.725);
    if (entry.settingKey.includes('points/')) values.push(...entry.testedValues);
  }
  const min = entry.softcap?.min;
  const max = entry.softcap?.max;
  const unique: number[] = [];
  for (const value of values) {
    if (!Number.isFinite(value) || value === b || unique.includes(value)) continue;
    if ((min !== undefined && value < min) || (max !== undefined && value > max)) continue;
    unique.push(value);
  }
  return unique;
}

export function discoverySearchControl(entry: ParameterDiscoveryEntry, namespace: string): TunerSearchControl {
  const probe = discoveryOverride(entry, 0);
  return {
    label: `${entry.resourceId} ${entry.settingKey}`,
    origin: 'discovery',
    namespace,
    values: [],
    ownedKeys: new Set([learningControlKey(probe)]),
    entry,
    overridesFor: (value) => [discoveryOverride(entry, value)],
  };
}

const PAIR_AXES = ['temperature', 'humidity', 'continentalness', 'erosion', 'weirdness'] as const;
export const BAND_OPENNESS_LEVELS: readonly number[] = [0.35, 0.7, 1];
const MAX_BAND_CONTROLS = 6;

interface BandEntry {
  pointer: string;
  biome: string;
  /** Axis name to its (low, high) bounds. */
  axes: Array<{ axis: string; low: number; high: number }>;
  offset: number | undefined;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function escapePointerSegment(segment: string): string {
  return segment.replace(/~/g, '~0').replace(/\//g, '~1');
}

/** Every object with a string "biome" and an object "parameters"; entries are not searched further. */
function collectBandEntries(json: unknown): BandEntry[] {
  const entries: BandEntry[] = [];
  const walk = (node: unknown, pointer: string): void => {
    if (Array.isArray(node)) {
      node.forEach((child, index) => walk(child, `${pointer}/${index}`));
      return;
    }
    if (!isRecord(node)) return;
    if (typeof node.biome === 'string' && isRecord(node.parameters)) {
      const parameters = node.parameters;
      const axes: BandEntry['axes'] = [];
      for (const axis of PAIR_AXES) {
        const pair = parameters[axis];
        if (Array.isArray(pair) && pair.length === 2 && pair.every((n) => typeof n === 'number' && Number.isFinite(n))) {
          axes.push({ axis, low: pair[0] as number, high: pair[1] as number });
        }
      }
      const offset = parameters.offset;
      entries.push({ pointer, biome: node.biome, axes, offset: typeof offset === 'number' && Number.isFinite(offset) ? offset : undefined });
      return;
    }
    for (const [key, child] of Object.entries(node)) walk(child, `${pointer}/${escapePointerSegment(key)}`);
  };
  walk(json, '');
  return entries;
}

function biomeWantedBy(biome: string, goal: TargetMixGoalRow): boolean {
  switch (goal.matcherKind ?? 'group') {
    case 'biome':
      return biome === goal.matcher;
    case 'token':
      return biome.toLowerCase().includes(goal.matcher.toLowerCase());
    case 'group': {
      const tokens = DEFAULT_BIOME_GROUP_TOKENS[goal.matcher];
      return tokens ? classifyBiomeGroups(biome).includes(goal.matcher) : biomeMatchesToken(biome, goal.matcher);
    }
    case 'terrain':
    case 'metric':
      return false;
  }
}

const lerp = (from: number, to: number, a: number) => (a >= 1 ? to : from + (to - from) * a);
const clampClimate = (value: number) => Math.min(2, Math.max(-2, value));
const bandKey = (pointer: string) => learningControlKey({ kind: 'biome_source', pointer });

/** One dominance control per wanted goal biome with a pair axis, at most six. */
export function collectClimateBandControls(biomeSourceJson: unknown, goals: readonly TargetMixGoalRow[], owner: string): TunerSearchControl[] {
  const wanted = goals.filter((goal) => goal.forbid !== true);
  const entries = collectBandEntries(biomeSourceJson);
  const biomes = [...new Set(entries.map((entry) => entry.biome))];
  const controls: TunerSearchControl[] = [];
  for (const biome of biomes) {
    if (controls.length >= MAX_BAND_CONTROLS) break;
    if (!wanted.some((goal) => biomeWantedBy(biome, goal))) continue;
    const own = entries.filter((entry) => entry.biome === biome);
    if (!own.some((entry) => entry.axes.length > 0)) continue;
    const competitors = entries.filter((entry) => entry.biome !== biome && entry.offset !== undefined);
    const ownedKeys = new Set<string>();
    for (const entry of own) {
      for (const { axis } of entry.axes) {
        ownedKeys.add(bandKey(`${entry.pointer}/parameters/${axis}/0`));
        ownedKeys.add(bandKey(`${entry.pointer}/parameters/${axis}/1`));
      }
      if (entry.offset !== undefined && entry.offset !== 0) ownedKeys.add(bandKey(`${entry.pointer}/parameters/offset`));
    }
    for (const entry of competitors) ownedKeys.add(bandKey(`${entry.pointer}/parameters/offset`));
    controls.push({
      label: `${biome} band dominance (${own.length} entries, ${competitors.length} competitors penalized)`,
      origin: 'climate-band',
      namespace: owner === 'minecraft' ? 'biome_source' : owner,
      values: [...BAND_OPENNESS_LEVELS],
      ownedKeys,
      overridesFor: (a) => {
        const overrides: NumericOverride[] = [];
        for (const entry of own) {
          for (const { axis, low, high } of entry.axes) {
            overrides.push({ kind: 'biome_source', pointer: `${entry.pointer}/parameters/${axis}/0`, value: clampClimate(lerp(low, -2, a)) });
            overrides.push({ kind: 'biome_source', pointer: `${entry.pointer}/parameters/${axis}/1`, value: clampClimate(lerp(high, 2, a)) });
          }
          if (entry.offset !== undefined && entry.offset !== 0) {
            overrides.push({ kind: 'biome_source', pointer: `${entry.pointer}/parameters/offset`, value: lerp(entry.offset, 0, a) });
          }
        }
        // Competitors are penalised, never eased.
        for (const entry of competitors) {
          overrides.push({ kind: 'biome_source', pointer: `${entry.pointer}/parameters/offset`, value: Math.max(entry.offset!, 0.5 * a) });
        }
        return overrides;
      },
    });
  }
  return controls;
}

/** Stable order by the position of a control's namespace in the priority (unlisted last). */
export function orderByPriority<T extends { namespace: string }>(controls: readonly T[], priority: readonly string[] | undefined): T[] {
  if (!priority || priority.length === 0) return [...controls];
  const position = (namespace: string) => {
    const index = priority.indexOf(namespace);
    return index < 0 ? priority.length : index;
  };
  return controls
    .map((control, order) => ({ control, order }))
    .sort((a, b) => position(a.control.namespace) - position(b.control.namespace) || a.order - b.order)
    .map((item) => item.control);
}
