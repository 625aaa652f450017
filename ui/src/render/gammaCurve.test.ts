import { describe, expect, it } from 'vitest';
import { exactGammaByte, gammaByte, gammaCurve } from './gammaCurve';

describe('gamma curve', () => {
  it.each([0.5, 0.96, 1, 1.02, 2.2])('gives the bytes of the formula for gamma %s, at every step and between', (gamma) => {
    const curve = gammaCurve(gamma)!;
    let seed = 12345;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const inputs = [0, -0, 1e-300, 254.99999999999997, 255, ...Array.from({ length: 20_000 }, () => random() * 255)];
    // Each step itself, the double below it and the double above it.
    for (let b = 1; b <= 255; b++) {
      const t = curve.thresholds[b]!;
      inputs.push(t, t - Math.max(Number.MIN_VALUE, t * 2 ** -52), t + t * 2 ** -52);
    }
    const wrong = inputs.filter((x) => x >= 0 && x <= 255 && gammaByte(curve, x) !== exactGammaByte(x, gamma));
    expect(wrong).toEqual([]);
  });

  it.each([
    [-3, 0],
    [300, 255],
  ])('clamps the input %s to byte %s', (x, byte) => {
    expect(gammaByte(gammaCurve(0.96)!, x)).toBe(byte);
  });

  it('leaves NaN as NaN (a zero byte once stored) and refuses gammas the table cannot hold', () => {
    expect(gammaByte(gammaCurve(1)!, Number.NaN)).toBeNaN();
    expect([0, -1, Number.NaN, Number.POSITIVE_INFINITY].map(gammaCurve)).toEqual([undefined, undefined, undefined, undefined]);
  });
});
