import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { decodeNativeTileResponse } from './nativeTileDecoder';

/** Builds the native encoding byte by byte, independently of the decoder. */
function encodeTile(options: {
  version?: number;
  stepQuart: number;
  tileSize: number;
  paletteJson: string;
  biomes: number[];
  surface: number[];
  terrain: number[];
}): Uint8Array {
  const palette = new TextEncoder().encode(options.paletteJson);
  const n = options.biomes.length;
  const bytes = new Uint8Array(24 + palette.length + 18 * n);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, options.version ?? 1, true);
  view.setFloat64(4, options.stepQuart, true);
  view.setUint32(12, options.tileSize, true);
  view.setUint32(16, n, true);
  view.setUint32(20, palette.length, true);
  bytes.set(palette, 24);
  let at = 24 + palette.length;
  for (const b of options.biomes) (view.setUint16(at, b, true), (at += 2));
  for (const s of options.surface) (view.setFloat64(at, s, true), (at += 8));
  for (const t of options.terrain) (view.setFloat64(at, t, true), (at += 8));
  return bytes;
}

describe('decodeNativeTileResponse', () => {
  it('reads a 1-cell tile (16 samples) with an odd-length UTF-8 palette', () => {
    const n = 16;
    const bytes = encodeTile({
      stepQuart: 0.5625,
      tileSize: 1,
      // "é" makes the palette 2 bytes longer than its characters and misaligns what follows.
      paletteJson: '["minecraft:plains","mod:café"]',
      biomes: Array.from({ length: n }, (_, i) => i % 2),
      surface: Array.from({ length: n }, (_, i) => 60 + i / 4),
      terrain: Array.from({ length: n }, () => Number.POSITIVE_INFINITY),
    });
    expect(bytes.length).toBe(24 + 32 + 18 * n);
    const tile = decodeNativeTileResponse(bytes);
    expect(tile.stepQuart).toBe(0.5625);
    expect(tile.tileSize).toBe(1);
    expect(tile.palette).toEqual(['minecraft:plains', 'mod:café']);
    expect(Array.from(tile.biomes)).toEqual(Array.from({ length: n }, (_, i) => i % 2));
    expect(tile.surface[15]).toBe(63.75);
    expect(tile.terrain.every((t) => t === Number.POSITIVE_INFINITY)).toBe(true);
    expect(tile.biomes).toBeInstanceOf(Uint16Array);
    expect(tile.surface).toBeInstanceOf(Float64Array);
  });

  it('decodes from a view into a larger buffer and does not alias it', () => {
    const inner = encodeTile({ stepQuart: 2, tileSize: 1, paletteJson: '["a"]', biomes: [0], surface: [70], terrain: [-0.5] });
    const outer = new Uint8Array(inner.length + 7);
    outer.set(inner, 3);
    const tile = decodeNativeTileResponse(outer.subarray(3, 3 + inner.length));
    outer.fill(0);
    expect(tile.surface[0]).toBe(70);
    expect(tile.terrain[0]).toBe(-0.5);
  });

  it('decodes an empty tile', () => {
    const tile = decodeNativeTileResponse(encodeTile({ stepQuart: 1, tileSize: 0, paletteJson: '[]', biomes: [], surface: [], terrain: [] }));
    expect(tile.palette).toEqual([]);
    expect(tile.biomes.length + tile.surface.length + tile.terrain.length).toBe(0);
  });

  it.each([
    [{ version: 2 }, 'Unsupported native tile encoding version 2'],
    [{ version: 0 }, 'Unsupported native tile encoding version 0'],
  ])('refuses %j', (override, message) => {
    const bytes = encodeTile({ stepQuart: 1, tileSize: 0, paletteJson: '[]', biomes: [], surface: [], terrain: [], ...override });
    expect(() => decodeNativeTileResponse(bytes)).toThrow(message);
  });

  it('refuses a reply cut short instead of reading past its end', () => {
    const bytes = encodeTile({ stepQuart: 1, tileSize: 1, paletteJson: '["a"]', biomes: [0, 0], surface: [1, 2], terrain: [3, 4] });
    expect(() => decodeNativeTileResponse(bytes.subarray(0, bytes.length - 1))).toThrow(/truncated/);
  });

  it('reads the tile the native side writes (fixture kept current by native_tile_response_test)', () => {
    const bytes = readFileSync(new URL('./fixtures/nativeTile.v1.bin', import.meta.url));
    const tile = decodeNativeTileResponse(bytes);
    expect(tile.stepQuart).toBe(4);
    expect(tile.tileSize).toBe(1);
    expect(tile.palette).toEqual(['minecraft:plains', 'minecraft:desert', 'minecraft:river']);
    expect(Array.from(tile.biomes)).toEqual(Array.from({ length: 16 }, (_, i) => [0, 1, 0, 2][i % 4]));
    expect(Array.from(tile.surface)).toEqual(Array.from({ length: 16 }, (_, i) => (i === 5 ? Infinity : 62 + 0.25 * i)));
    expect(Array.from(tile.terrain)).toEqual(Array.from({ length: 16 }, (_, i) => (i === 7 ? NaN : -1.5 + 0.125 * i)));
  });
});
