/**
 * The relief renderer's gamma step, `round(255 × (x / 255)^gamma)` for x in 0..255, without a
 * Math.pow per channel. The curve rises monotonically, so it is fully described by the 255 inputs
 * at which its byte steps up: those are found once per gamma by bisection over the exact formula,
 * and a channel then costs a table look-up and a comparison or two, with the same bytes.
 */

/** Buckets per unit of input: a bucket's first byte is stored, steps inside it are compared. */
const BUCKETS_PER_UNIT = 16;

export interface GammaCurve {
  readonly gamma: number;
  /** thresholds[b]: the least input whose byte is at least b (index 0 unused). */
  readonly thresholds: Float64Array;
  /** The byte at the start of each bucket. */
  readonly bucketBytes: Uint8Array;
}

/** The formula itself, for inputs already within 0..255. */
export function exactGammaByte(x: number, gamma: number): number {
  return Math.min(255, Math.max(0, Math.round(255 * Math.pow(x / 255, gamma))));
}

function buildGammaCurve(gamma: number): GammaCurve {
  const thresholds = new Float64Array(256);
  for (let b = 1; b <= 255; b++) {
    let lo = 0;
    let hi = 255;
    for (;;) {
      const mid = lo + (hi - lo) / 2;
      if (mid <= lo || mid >= hi) break;
      if (exactGammaByte(mid, gamma) >= b) hi = mid;
      else lo = mid;
    }
    thresholds[b] = hi;
  }
  const bucketBytes = new Uint8Array(255 * BUCKETS_PER_UNIT + 1);
  for (let k = 0, b = 0; k < bucketBytes.length; k++) {
    const start = k / BUCKETS_PER_UNIT;
    while (b < 255 && thresholds[b + 1]! <= start) b++;
    bucketBytes[k] = b;
  }
  return { gamma, thresholds, bucketBytes };
}

const curves = new Map<number, GammaCurve>();
const KEPT_CURVES = 8;

/** The curve of a gamma, or none where the table would not hold (gamma not a positive number). */
export function gammaCurve(gamma: number): GammaCurve | undefined {
  if (!(gamma > 0) || !Number.isFinite(gamma)) return undefined;
  let curve = curves.get(gamma);
  if (!curve) {
    curve = buildGammaCurve(gamma);
    if (curves.size >= KEPT_CURVES) curves.delete(curves.keys().next().value!);
    curves.set(gamma, curve);
  }
  return curve;
}

/** The byte of an input within 0..255 (NaN stays NaN). */
export function gammaByte(curve: GammaCurve, x: number): number {
  if (!(x >= 0 && x <= 255)) return x > 255 ? 255 : x < 0 ? 0 : x;
  const thresholds = curve.thresholds;
  let b = curve.bucketBytes[Math.floor(x * BUCKETS_PER_UNIT)]!;
  while (b < 255 && x >= thresholds[b + 1]!) b++;
  return b;
}
