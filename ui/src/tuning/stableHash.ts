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

// The last orders made: derived maps keep their ids, so an edit need not collate thousands again.
const recentOrders: Array<{ keys: string[]; sorted: string[] }> = [];

/** Member names in canonical order; the order of a key list met lately is not made again. */
export function canonicalMemberOrder(keys: string[]): string[] {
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

export const FNV1A_OFFSET = 2166136261;
const FNV1A_PRIME = 16777619;

/** FNV-1a from `hash` on over the text's code units: a text hashed in parts gives the hash of the whole. */
export function fnv1aContinue(hash: number, text: string): number {
  hashedUnits += text.length;
  let next = hash | 0;
  for (let i = 0; i < text.length; i++) next = Math.imul(next ^ text.charCodeAt(i), FNV1A_PRIME);
  return next >>> 0;
}

/** As `fnv1aContinue` over code units kept in an array, which a loop reads several times faster than a text. */
export function fnv1aContinueUnits(hash: number, units: Uint16Array): number {
  hashedUnits += units.length;
  let next = hash | 0;
  for (let i = 0; i < units.length; i++) next = Math.imul(next ^ units[i]!, FNV1A_PRIME);
  return next >>> 0;
}

const utf8 = new TextEncoder();

/** The UTF-16 code units of a text; an ASCII text (its UTF-8 bytes as many as its units) is widened natively. */
export function codeUnitsOf(text: string): Uint16Array {
  const bytes = utf8.encode(text);
  if (bytes.length === text.length) return new Uint16Array(bytes);
  const units = new Uint16Array(text.length);
  for (let i = 0; i < text.length; i++) units[i] = text.charCodeAt(i);
  return units;
}

export function fnv1a32(text: string): number {
  return fnv1aContinue(FNV1A_OFFSET, text);
}

/** A hash as the stable hash writes it: base 36, padded to 7 places. */
export function stableHashText(hash: number): string {
  return hash.toString(36).padStart(7, '0');
}

export function stableHash(value: unknown): string {
  return stableHashText(fnv1a32(canonicalJsonText(value)));
}
