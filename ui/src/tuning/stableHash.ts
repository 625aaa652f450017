/**
 * The tuning fingerprint's hash: FNV-1a over the UTF-16 code units of a canonical JSON text whose
 * object members are sorted by the fixed collation, written in base 36 and padded to 7 places.
 */
import { compareText } from './tuningText';

function writeCanonical(value: unknown, out: string[]): void {
  if (Array.isArray(value)) {
    out.push('[');
    value.forEach((element, index) => {
      if (index > 0) out.push(',');
      writeCanonical(element, out);
    });
    out.push(']');
    return;
  }
  if (typeof value === 'object' && value !== null) {
    const record = value as Record<string, unknown>;
    const names = Object.keys(record).sort(compareText);
    out.push('{');
    names.forEach((name, index) => {
      if (index > 0) out.push(',');
      out.push(JSON.stringify(name), ':');
      writeCanonical(record[name], out);
    });
    out.push('}');
    return;
  }
  // undefined has no JSON form: its bare word stands in.
  out.push(value === undefined ? 'undefined' : String(JSON.stringify(value)));
}

export function canonicalJsonText(value: unknown): string {
  const out: string[] = [];
  writeCanonical(value, out);
  return out.join('');
}

/**
 * The canonical text of a map of resources (id to JSON), each resource's text kept per object:
 * stacks share untouched resources, so a stack derived by one edit writes only that resource anew.
 */
export function canonicalMapText(map: Record<string, unknown>, cache: WeakMap<object, string>): string {
  const ids = sortedIds(Object.keys(map));
  const out: string[] = ['{'];
  ids.forEach((id, index) => {
    if (index > 0) out.push(',');
    out.push(JSON.stringify(id), ':', cachedCanonicalText(map[id], cache));
  });
  out.push('}');
  return out.join('');
}

// The last orders made: derived maps keep their ids, so an edit need not collate thousands again.
const recentOrders: Array<{ keys: string[]; sorted: string[] }> = [];

function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((key, index) => key === b[index]);
}

function sortedIds(keys: string[]): string[] {
  const known = recentOrders.find((order) => sameKeys(order.keys, keys));
  if (known) return known.sorted;
  const sorted = [...keys].sort(compareText);
  recentOrders.unshift({ keys, sorted });
  recentOrders.length = Math.min(recentOrders.length, 4);
  return sorted;
}

/** The canonical text of a value, kept per object in `cache`. */
export function cachedCanonicalText(value: unknown, cache: WeakMap<object, string>): string {
  if (typeof value !== 'object' || value === null) return canonicalJsonText(value);
  let text = cache.get(value);
  if (text === undefined) {
    text = canonicalJsonText(value);
    cache.set(value, text);
  }
  return text;
}

export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function stableHash(value: unknown): string {
  return fnv1a32(canonicalJsonText(value)).toString(36).padStart(7, '0');
}
