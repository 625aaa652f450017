/**
 * The two orders the tuning model sorts by: code units (stack ids) and one fixed locale-aware
 * collation (keys, titles, canonical member names). The collation is fixed to English so the
 * catalogue and the stable hash agree on every run.
 */
const COLLATOR = new Intl.Collator('en');

export function compareText(a: string, b: string): number {
  return COLLATOR.compare(a, b);
}

export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Two key lists with the same keys in the same order. */
export function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((key, index) => key === b[index]);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
