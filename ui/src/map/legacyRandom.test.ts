import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataFolder } from '../testing/dataFolders';
import { LegacyRandom, largeFeatureWithSaltRandom, mulWord48, word48, word48FromBigInt } from './legacyRandom';


interface LegacyVector {
  seed: string;
  state: string;
  next_long: string[];
  next_int: Record<string, number[]>;
  next_double: number[];
  next_float: number[];
}

const legacy = (JSON.parse(readFileSync(resolve(dataFolder('VRL_ORACLE_DIR'), 'random.json'), 'utf8')) as { legacy: LegacyVector[] }).legacy;

describe('legacy random against the reference vectors', () => {
  it('covers the stored seeds', () => expect(legacy.length).toBeGreaterThanOrEqual(7));

  it.each(legacy.map((v) => [v.seed, v] as const))('seed %s', (_seed, v) => {
    const seed = BigInt(v.seed);
    expect(LegacyRandom.fromSeed(seed).state).toBe(Number(v.state));

    const longs = LegacyRandom.fromSeed(seed);
    expect(v.next_long.map(() => longs.nextLong().toString())).toEqual(v.next_long);

    for (const [bound, draws] of Object.entries(v.next_int)) {
      const random = LegacyRandom.fromSeed(seed);
      expect(draws.map(() => random.nextIntBounded(Number(bound))), `bound ${bound}`).toEqual(draws);
    }

    const doubles = LegacyRandom.fromSeed(seed);
    expect(v.next_double.map(() => doubles.nextDouble())).toEqual(v.next_double);

    const floats = LegacyRandom.fromSeed(seed);
    expect(v.next_float.map(() => floats.nextFloat())).toEqual(v.next_float);
  });

  it('includes draws that the game redraws', () => {
    // Without the redraw these seeds' bound 1000000007 draws come out otherwise.
    const redrawn = legacy.filter((v) => Object.keys((v as unknown as { next_int_spec_rule: object }).next_int_spec_rule).length > 0);
    expect(redrawn.length).toBeGreaterThan(0);
  });
});

describe('48-bit seed words', () => {
  it.each([
    [0n, 0],
    [-1n, 2 ** 48 - 1],
    [2n ** 48n + 5n, 5],
    [-4846182428012336372n, Number(BigInt.asUintN(48, -4846182428012336372n))],
  ])('%s keeps its low 48 bits', (value, expected) => {
    const word = word48FromBigInt(value);
    expect(word.hi * 2 ** 24 + word.lo).toBe(expected);
  });

  it('multiplies modulo 2^48 exactly', () => {
    for (const [a, b] of [
      [-123456789, 341873128712],
      [2 ** 47 + 12345, 132897987541],
      [-1, -1],
    ]) {
      const product = mulWord48(word48(a!), word48(b!));
      expect(product.hi * 2 ** 24 + product.lo).toBe(Number(BigInt.asUintN(48, BigInt(a!) * BigInt(b!))));
    }
  });

  it('seeds a salted large feature as the game sums it', () => {
    const worldSeed = -4846182428012336372n;
    const [x, z, salt] = [-3, -3, 165745296];
    const sum = BigInt(x) * 341873128712n + BigInt(z) * 132897987541n + worldSeed + BigInt(salt);
    expect(largeFeatureWithSaltRandom(word48FromBigInt(worldSeed), x, z, salt).nextLong()).toBe(LegacyRandom.fromSeed(sum).nextLong());
  });
});
