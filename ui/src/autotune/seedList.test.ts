import { describe, expect, it } from 'vitest';
import { drawRandomSeeds, parseSeedList, randomSeedCount } from './seedList';

describe('typed seed lists', () => {
  const sixtyFive = Array.from({ length: 65 }, (_, i) => String(i + 1));
  it.each([
    ['1, 2;2 3', ['1', '2', '3']],
    ['  \n;,', []],
    ['abc\tdef\n\nabc', ['abc', 'def']],
    [sixtyFive.join('\n'), sixtyFive.slice(0, 64)],
  ])('%j gives %j', (text, seeds) => {
    expect(parseSeedList(text)).toEqual(seeds);
  });
});

describe('random seed count', () => {
  it.each([
    ['', 8],
    ['0', 8],
    ['abc', 8],
    ['2', 2],
    ['2.6', 3],
    ['-5', 1],
    ['500', 64],
    [12, 12],
  ] as const)('%j draws %i', (field, count) => {
    expect(randomSeedCount(field)).toBe(count);
  });
});

describe('drawn seeds', () => {
  it('joins two 32-bit halves into one signed 64-bit decimal', () => {
    const halves = [0, 1, 0xffffffff, 0xffffffff, 0x80000000, 0];
    const seeds = drawRandomSeeds(3, () => halves.shift()!);
    expect(seeds).toEqual(['1', '-1', '-9223372036854775808']);
  });
});
