import { randomFillSync } from 'node:crypto';
import { crc32 } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { decodePng } from '../../e2e/pngImage';
import { createPngStreamEncoder } from './pngStreamEncoder';

/** An opaque RGBA image whose every pixel differs from its neighbours, or random noise. */
function image(width: number, height: number, noise = false): Uint8Array {
  const rgba = noise ? randomFillSync(new Uint8Array(width * height * 4)) : new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    if (!noise) rgba.set([(i * 7) & 0xff, (i * 13) & 0xff, (i >> 3) & 0xff], i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

async function encode(width: number, height: number, rgba: Uint8Array, bandRows: number): Promise<Buffer> {
  const encoder = createPngStreamEncoder(width, height);
  for (let y = 0; y < height; y += bandRows) {
    const rows = Math.min(bandRows, height - y);
    await encoder.addRows(rgba.subarray(y * width * 4, (y + rows) * width * 4), rows);
  }
  return Buffer.concat(await encoder.finish());
}

/** Type and CRC check of every chunk after the signature. */
function chunks(png: Buffer): { type: string; crcOk: boolean }[] {
  const out: { type: string; crcOk: boolean }[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const typeAndData = png.subarray(at + 4, at + 8 + length);
    out.push({ type: typeAndData.subarray(0, 4).toString('latin1'), crcOk: crc32(typeAndData) === png.readUInt32BE(at + 8 + length) });
    at += 12 + length;
  }
  return out;
}

describe('createPngStreamEncoder', () => {
  it.each([
    ['one band', 37, 23, 23, false],
    ['bands of 5 rows, the last shorter', 37, 23, 5, false],
    ['a row at a time', 9, 4, 1, false],
    ['noise that fills more than one IDAT chunk', 800, 600, 64, true],
  ])('writes the rows it was given, as RGB: %s', async (_name, width, height, bandRows, noise) => {
    const rgba = image(width, height, noise);
    const png = await encode(width, height, rgba, bandRows);
    const decoded = decodePng(png);
    expect([decoded.width, decoded.height]).toEqual([width, height]);
    expect(Buffer.from(decoded.data).equals(Buffer.from(rgba))).toBe(true);
    const types = chunks(png);
    expect(types.every((c) => c.crcOk)).toBe(true);
    expect(types[0]!.type).toBe('IHDR');
    expect(types.at(-1)!.type).toBe('IEND');
    expect(types.filter((c) => c.type === 'IDAT').length).toBe(noise ? 2 : 1);
  });

  it('ignores the alpha of the rows: the export is opaque', async () => {
    const rgba = image(4, 2);
    for (let i = 3; i < rgba.length; i += 4) rgba[i] = 0;
    const decoded = decodePng(await encode(4, 2, rgba, 2));
    expect([...decoded.data.filter((_, i) => i % 4 === 3)]).toEqual(new Array(8).fill(255));
  });

  it('refuses rows beyond its height and an end before its last row', async () => {
    const encoder = createPngStreamEncoder(3, 2);
    await encoder.addRows(new Uint8Array(12), 1);
    await expect(encoder.addRows(new Uint8Array(24), 2)).rejects.toThrow('PNG rows 1 + 2 do not fit 3 x 2.');
    await expect(encoder.finish()).rejects.toThrow('PNG has 1 of its 2 rows.');
    expect(() => createPngStreamEncoder(0, 2)).toThrow('PNG of 0 x 2 pixels cannot be encoded.');
  });
});
