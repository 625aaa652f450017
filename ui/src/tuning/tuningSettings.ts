/**
 * The numeric settings of one resource: every finite number of its JSON, with a slider range and
 * step derived from the baseline's number at the same path, in a fixed display order.
 */
import { jsonPointerFromPath, readJsonPath, type JsonPathSegment } from './jsonPointer';
import { compareText, isFiniteNumber, isPlainObject } from './tuningText';

export interface NumericTuningSetting {
  key: string;
  jsonPointer: string;
  path: JsonPathSegment[];
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

/** The slider range of a setting from its last path segment, the baseline number and the current value. */
export function tuningSliderRange(last: string, basis: number, current: number): SliderRange {
  if (last === 'firstOctave') return { min: -32, max: 8, step: 1 };
  if (last === 'derivative') return { min: Math.min(-4, current), max: Math.max(4, current), step: 0.01 };
  if (last === 'location') {
    const span = Math.max(2, 2 * Math.abs(basis));
    return { min: Math.min(-2, basis - span, current), max: Math.max(2, basis + span, current), step: 0.01 };
  }
  if (last.includes('scale')) {
    return {
      min: Math.min(0, current),
      max: Math.max(4, 3 * Math.abs(basis), basis + 2, current),
      step: basis >= 10 ? 1 : 0.01,
    };
  }
  const m = Math.max(1, Math.abs(basis));
  return { min: Math.min(basis - 2 * m, current), max: Math.max(basis + 2 * m, current), step: m >= 10 ? 0.1 : 0.01 };
}

function labelOf(path: readonly JsonPathSegment[]): string {
  return path.map((segment) => (typeof segment === 'number' ? `[${segment}]` : segment)).join('.');
}

function sortText(path: readonly JsonPathSegment[], label: string): string {
  const topLevel = path.length === 1;
  const a = topLevel && typeof path[0] === 'string' && /^argument\d+$/.test(path[0]) ? 0 : 1;
  const b = topLevel ? 0 : 1;
  const c = path.some((segment) => segment === 'points') ? 1 : 0;
  const d = String(path.length).padStart(3, '0');
  return [a, b, c, d, label].join('|');
}

/** The settings of `working`, ranged on `original` (the baseline's JSON of the same resource). */
export function collectNumericSettings(working: unknown, original: unknown): NumericTuningSetting[] {
  const found: { setting: NumericTuningSetting; order: string }[] = [];
  const visit = (value: unknown, path: JsonPathSegment[]) => {
    if (isFiniteNumber(value)) {
      if (path.length === 0) return;
      const baseline = readJsonPath(original, path);
      const basis = isFiniteNumber(baseline) ? baseline : value;
      const label = labelOf(path);
      const range = tuningSliderRange(typeof path[path.length - 1] === 'number' ? '' : String(path[path.length - 1]), basis, value);
      found.push({
        setting: { key: path.join('/'), jsonPointer: jsonPointerFromPath(path), path: [...path], label, value, ...range },
        order: sortText(path, label),
      });
      return;
    }
    if (Array.isArray(value)) value.forEach((element, index) => visit(element, [...path, index]));
    else if (isPlainObject(value)) for (const [name, member] of Object.entries(value)) visit(member, [...path, name]);
  };
  visit(working, []);
  found.sort((x, y) => compareText(x.order, y.order));
  return found.map((entry) => entry.setting);
}
