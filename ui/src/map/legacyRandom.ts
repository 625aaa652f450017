/**
 * The game's legacy 48-bit linear congruential generator, with the game's own nextInt (redraw
 * on the last partial range) and nextDouble (26 + 27 bits), as the native legacy random has it.
 *
 * Only the low 48 bits of any seed reach the state, so seeds and seed arithmetic are kept as
 * 48-bit words made of two 24-bit halves: every product of halves stays below 2^53 and is exact
 * in doubles, which keeps a candidate's seeding free of BigInt on the overlay's hot path.
 */

const HALF = 16_777_216; // 2^24
const WORD = HALF * HALF; // 2^48
const MULTIPLIER_HI = 0x5de; // 0x5DEECE66D split at bit 24
const MULTIPLIER_LO = 0xece66d;
const ADDEND = 11;

/** A value modulo 2^48 as two 24-bit halves. */
export interface Word48 {
  hi: number;
  lo: number;
}

function mod(value: number, modulus: number): number {
  const r = value % modulus;
  return r < 0 ? r + modulus : r;
}

/** An integer (|n| < 2^53) modulo 2^48. */
export function word48(n: number): Word48 {
  const m = mod(n, WORD);
  const lo = m % HALF;
  return { hi: (m - lo) / HALF, lo };
}

/** A 64-bit integer modulo 2^48. */
export function word48FromBigInt(n: bigint): Word48 {
  const m = Number(BigInt.asUintN(48, n));
  const lo = m % HALF;
  return { hi: (m - lo) / HALF, lo };
}

export function addWord48(a: Word48, b: Word48): Word48 {
  const lo = a.lo + b.lo;
  const carry = lo >= HALF ? 1 : 0;
  return { hi: (a.hi + b.hi + carry) % HALF, lo: lo - carry * HALF };
}

export function mulWord48(a: Word48, b: Word48): Word48 {
  const low = a.lo * b.lo;
  const lo = low % HALF;
  const carry = (low - lo) / HALF;
  return { hi: (carry + ((a.hi * b.lo) % HALF) + ((a.lo * b.hi) % HALF)) % HALF, lo };
}

/** Bitwise XOR of the two words (each half below 2^24, so 32-bit XOR is exact). */
export function xorWord48(a: Word48, b: Word48): Word48 {
  return { hi: (a.hi ^ b.hi) >>> 0, lo: (a.lo ^ b.lo) >>> 0 };
}

export class LegacyRandom {
  private hi = 0;
  private lo = 0;

  constructor(seed: Word48) {
    this.setSeed(seed);
  }

  static fromSeed(seed: bigint): LegacyRandom {
    return new LegacyRandom(word48FromBigInt(seed));
  }

  /** state = (seed XOR 0x5DEECE66D) mod 2^48 */
  setSeed(seed: Word48): void {
    this.hi = (seed.hi ^ MULTIPLIER_HI) >>> 0;
    this.lo = (seed.lo ^ MULTIPLIER_LO) >>> 0;
  }

  get state(): number {
    return this.hi * HALF + this.lo;
  }

  /** The top `bits` (1..32) bits of the next state; 32 bits read as a signed integer. */
  next(bits: number): number {
    const low = this.lo * MULTIPLIER_LO + ADDEND;
    const lo = low % HALF;
    const carry = (low - lo) / HALF;
    this.hi = (carry + ((this.hi * MULTIPLIER_LO) % HALF) + ((this.lo * MULTIPLIER_HI) % HALF)) % HALF;
    this.lo = lo;
    const value = Math.floor((this.hi * HALF + this.lo) / 2 ** (48 - bits));
    return bits === 32 ? value | 0 : value;
  }

  nextInt(): number {
    return this.next(32);
  }

  /** The game's nextInt(bound): top bits for powers of two, else a redraw on the last partial range. */
  nextIntBounded(bound: number): number {
    if (!(bound > 0)) return 0;
    if ((bound & (bound - 1)) === 0) return Math.floor((bound * this.next(31)) / 2 ** 31);
    for (;;) {
      const draw = this.next(31);
      const value = draw % bound;
      // Java's int overflow test of draw - value + (bound - 1).
      if (draw - value + (bound - 1) <= 0x7fffffff) return value;
    }
  }

  /** nextLong modulo 2^48: all the seeding arithmetic needs of it. */
  nextLongWord(): Word48 {
    const high = this.next(32);
    const low = this.next(32);
    return addWord48(word48(mod(high, 65_536) * 2 ** 32), word48(low));
  }

  nextLong(): bigint {
    const high = BigInt(this.next(32));
    const low = BigInt(this.next(32));
    return BigInt.asIntN(64, (high << 32n) + low);
  }

  nextFloat(): number {
    return this.next(24) / HALF;
  }

  nextDouble(): number {
    const high = this.next(26);
    const low = this.next(27);
    return (high * 2 ** 27 + low) * 2 ** -53;
  }
}

const X_FACTOR = word48(341_873_128_712);
const Z_FACTOR = word48(132_897_987_541);

/** Seeded with x · 341873128712 + z · 132897987541 + worldSeed + salt. */
export function largeFeatureWithSaltRandom(worldSeed: Word48, x: number, z: number, salt: number): LegacyRandom {
  const seed = addWord48(addWord48(mulWord48(word48(x), X_FACTOR), mulWord48(word48(z), Z_FACTOR)), addWord48(worldSeed, word48(salt)));
  return new LegacyRandom(seed);
}

/** Seeded from the world seed's first two longs: (x · a) XOR (z · b) XOR worldSeed. */
export function largeFeatureRandom(worldSeed: Word48, x: number, z: number): LegacyRandom {
  const random = new LegacyRandom(worldSeed);
  const a = random.nextLongWord();
  const b = random.nextLongWord();
  random.setSeed(xorWord48(xorWord48(mulWord48(word48(x), a), mulWord48(word48(z), b)), worldSeed));
  return random;
}
