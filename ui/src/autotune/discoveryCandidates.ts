/**
 * Which numbers of a preview stack Parameter Discovery sweeps, in which order, and at which
 * tested values. Only density functions and noises take part.
 */
import { createTuningCatalogFromPreviewStack, tuningResourceJson, tuningResourceKey, type TuningStack } from '../tuning/tuningCatalog';
import { collectNumericSettings } from '../tuning/tuningSettings';
import { readJsonPath, type JsonPathSegment } from '../tuning/jsonPointer';
import { isFiniteNumber, isPlainObject } from '../tuning/tuningText';
import { semanticRelevanceFor } from './controlDescriptions';

export type DiscoveryKind = 'density_function' | 'noise';

export interface DiscoveryCandidate {
  resourceKey: string;
  kind: DiscoveryKind;
  resourceId: string;
  settingKey: string;
  jsonPointer: string;
  baselineValue: number;
  sourceKey?: string;
  thresholdProbeValue?: number;
}

export interface DiscoveryFilters {
  kinds?: readonly DiscoveryKind[];
  namespaces?: readonly string[];
  resourceKeys?: readonly string[];
  maxControls?: number;
  includeExpert?: boolean;
  fullSweep?: boolean;
}

export const DEFAULT_MAX_CONTROLS = 40;

const lastSegment = (settingKey: string) => {
  const segments = settingKey.split('/');
  return (segments[segments.length - 1] ?? '').toLowerCase();
};

/** Spline location and derivative keys: sweeping them distorts spline shapes unpredictably. */
export function isExpertOnlySetting(settingKey: string): boolean {
  const last = lastSegment(settingKey);
  return last === 'location' || last === 'derivative';
}

const HEIGHT_BOUND = /(^|[_/])(from_y|to_y|min_y|max_y|height)($|_)/i;

/** World-bounds and height keys are never swept. */
export function isHeightBoundSetting(settingKey: string): boolean {
  return HEIGHT_BOUND.test(settingKey);
}

/**
 * A spline value that sits just below a neighbouring point at nearly the same location is a
 * gate: a value above both opens it. The probe is that value, or none.
 */
export function thresholdProbeFor(resourceJson: unknown, path: readonly JsonPathSegment[], baseline: number): number | undefined {
  const n = path.length;
  if (n < 3 || path[n - 1] !== 'value' || typeof path[n - 2] !== 'number' || path[n - 3] !== 'points') return undefined;
  const points = readJsonPath(resourceJson, path.slice(0, n - 2));
  if (!Array.isArray(points)) return undefined;
  const index = path[n - 2] as number;
  const point = points[index];
  if (!isPlainObject(point) || point.value !== baseline || !isFiniteNumber(point.location)) return undefined;
  const location = point.location;
  for (const neighbourIndex of [index - 1, index + 1]) {
    const neighbour = points[neighbourIndex];
    if (!isPlainObject(neighbour) || !isFiniteNumber(neighbour.location) || !isFiniteNumber(neighbour.value)) continue;
    if (Math.abs(neighbour.location - location) > 0.0100001 || neighbour.value < baseline + 0.5) continue;
    const probe = Math.max(baseline, location, neighbour.value, neighbour.location) + 0.5;
    return Number(probe.toPrecision(12));
  }
  return undefined;
}

export function testedValuesForCandidate(candidate: Pick<DiscoveryCandidate, 'settingKey' | 'baselineValue' | 'thresholdProbeValue'>): number[] {
  const b = candidate.baselineValue;
  const last = lastSegment(candidate.settingKey);
  if (last === 'firstoctave') return [b - 2, b + 2];
  if (last.includes('scale')) return b === 0 ? [-0.5, 0.5] : [b * 0.5, b * 2];
  if (candidate.settingKey.includes('points/') && last === 'value') {
    const step = Math.max(0.25, Math.abs(b) * 0.25);
    const values = [b - step, b + step];
    if (candidate.thresholdProbeValue !== undefined) values.push(candidate.thresholdProbeValue);
    return values;
  }
  if (Math.abs(b) >= 10) return [b * 0.75, b * 1.25];
  const step = Math.max(0.1, Math.abs(b) * 0.5);
  return [b - step, b + step];
}

function priority(candidate: DiscoveryCandidate): number {
  if (candidate.resourceId === 'still_life:temperature' && candidate.settingKey.endsWith('argument1')) return 4;
  if (candidate.thresholdProbeValue !== undefined) return 3;
  if (candidate.settingKey.endsWith('xz_scale')) return 2;
  if (candidate.settingKey.endsWith('y_scale')) return 1;
  return 0;
}

/** First of every list, then second of every list, and so on. */
function interleave<T>(lists: readonly T[][]): T[] {
  const result: T[] = [];
  const longest = Math.max(0, ...lists.map((list) => list.length));
  for (let i = 0; i < longest; i += 1) for (const list of lists) if (i < list.length) result.push(list[i]!);
  return result;
}

function originOf(stack: TuningStack, kind: DiscoveryKind, id: string): string | undefined {
  const origins = stack.resourceOrigins?.[kind === 'density_function' ? 'densityFunctions' : 'noises'];
  const origin = origins?.[id];
  return typeof origin === 'string' ? origin : undefined;
}

const allowed = <T>(list: readonly T[] | undefined, value: T) => !list || list.length === 0 || list.includes(value);

export function enumerateDiscoveryCandidates(stack: TuningStack, filters: DiscoveryFilters = {}): DiscoveryCandidate[] {
  const semantic: DiscoveryCandidate[][] = [];
  const other: DiscoveryCandidate[][] = [];
  for (const resource of createTuningCatalogFromPreviewStack(stack).resources) {
    if (resource.kind !== 'density_function' && resource.kind !== 'noise') continue;
    const kind: DiscoveryKind = resource.kind;
    const resourceKey = tuningResourceKey(resource);
    if (!allowed(filters.kinds, kind) || !allowed(filters.namespaces, resource.namespace) || !allowed(filters.resourceKeys, resourceKey)) continue;
    const json = tuningResourceJson(stack, kind, resource.id);
    const sourceKey = originOf(stack, kind, resource.id);
    const candidates: DiscoveryCandidate[] = [];
    for (const setting of collectNumericSettings(json, json)) {
      if (!filters.includeExpert && isExpertOnlySetting(setting.key)) continue;
      if (isHeightBoundSetting(setting.key)) continue;
      const candidate: DiscoveryCandidate = {
        resourceKey,
        kind,
        resourceId: resource.id,
        settingKey: setting.key,
        jsonPointer: setting.jsonPointer,
        baselineValue: setting.value,
      };
      if (sourceKey !== undefined) candidate.sourceKey = sourceKey;
      const probe = thresholdProbeFor(json, setting.path, setting.value);
      if (probe !== undefined) candidate.thresholdProbeValue = probe;
      candidates.push(candidate);
    }
    const ordered = candidates.map((candidate, order) => ({ candidate, order, rank: priority(candidate) }));
    ordered.sort((a, b) => b.rank - a.rank || a.order - b.order);
    if (ordered.length === 0) continue;
    (semanticRelevanceFor(resource.id).length > 0 ? semantic : other).push(ordered.map((entry) => entry.candidate));
  }
  const all = [...interleave(semantic), ...interleave(other)];
  return filters.fullSweep ? all : all.slice(0, Math.max(1, filters.maxControls ?? DEFAULT_MAX_CONTROLS));
}
