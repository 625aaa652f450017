/**
 * The tuning fingerprint's hash: FNV-1a over the UTF-16 code units of a canonical JSON text whose
 * object members are sorted by the fixed collation, written in base 36 and padded to 7 places.
 */
import { compareText, sameKeys } from './tuningText';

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
 * The canonical text of a map (id to value) with each member written by `memberText` (the id in
 * JSON, ":" and the value's text): a map of thousands of resources need not collate its ids again
 * while they stay the same.
 */
export function canonicalMapText(map: Record<string, unknown>, memberText: (id: string, value: unknown) => string): string {
  const ids = sortedIds(Object.keys(map));
  return `{${ids.map((id) => memberText(id, map[id])).join(',')}}`;
}

// The last orders made: derived maps keep their ids, so an edit need not collate thousands again.
const recentOrders: Array<{ keys: string[]; sorted: string[] }> = [];

function sortedIds(keys: string[]): string[] {
  const known = recentOrders.find((order) => sameKeys(order.keys, keys));
  if (known) return known.sorted;
  const sorted = [...keys].sort(compareText);
  recentOrders.unshift({ keys, sorted });
  recentOrders.length = Math.min(recentOrders.length, 4);
  return sorted;
}

let hashedUnits = 0;

/** The code units hashed since the page loaded: how much an operation hashes, for tests and benchmarks. */
export function hashedCodeUnitCount(): number {
  return hashedUnits;
}

export function fnv1a32(text: string): number {
  hashedUnits += text.length;
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** The hash of a canonical text: FNV-1a in base 36, padded to 7 places. */
export function hashOfCanonicalText(text: string): string {
  return fnv1a32(text).toString(36).padStart(7, '0');
}

export function stableHash(value: unknown): string {
  return hashOfCanonicalText(canonicalJsonText(value));
}
