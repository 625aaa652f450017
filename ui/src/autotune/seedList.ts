/** The Seed Discovery tab's seed list: typed seeds, or random ones drawn when nothing is typed. */

export const MAX_SEEDS_PER_SCAN = 64;
export const DEFAULT_RANDOM_SEED_COUNT = 8;

/** Split at runs of white space, commas and semicolons; first occurrence kept; at most 64. */
export function parseSeedList(text: string): string[] {
  const seen = new Set<string>();
  for (const piece of text.split(/[\s,;]+/)) {
    if (piece === '' || seen.has(piece)) continue;
    seen.add(piece);
    if (seen.size === MAX_SEEDS_PER_SCAN) break;
  }
  return [...seen];
}

/** The "Random seed count" field: rounded into 1..64; empty, zero or unreadable gives 8. */
export function randomSeedCount(field: string | number): number {
  const value = typeof field === 'number' ? field : field.trim() === '' ? 0 : Number(field);
  const rounded = Math.round(value);
  if (!Number.isFinite(rounded) || rounded === 0) return DEFAULT_RANDOM_SEED_COUNT;
  return Math.min(MAX_SEEDS_PER_SCAN, Math.max(1, rounded));
}

/** A random unsigned 32-bit integer. */
export type Random32 = () => number;

export const cryptoRandom32: Random32 = () => crypto.getRandomValues(new Uint32Array(1))[0]!;

/** Signed 64-bit seeds in decimal, each made of two random 32-bit halves. */
export function drawRandomSeeds(count: number, random32: Random32 = cryptoRandom32): string[] {
  const seeds: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const high = BigInt(random32() >>> 0);
    const low = BigInt(random32() >>> 0);
    seeds.push(BigInt.asIntN(64, (high << 32n) | low).toString());
  }
  return seeds;
}
