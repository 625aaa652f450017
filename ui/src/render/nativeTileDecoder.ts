/**
 * Decoder of the native tile encoding, version 1 (all little-endian):
 * u32 version; f64 stepQuart; u32 tileSize; u32 cell count n; u32 palette byte length p;
 * p bytes of UTF-8 JSON (array of biome ids); n u16 biome indices; n f64 surface heights;
 * n f64 terrain values. Total 24 + p + 18 n bytes.
 *
 * The three arrays are copied so each starts aligned, whatever the palette length.
 */
import type { NativeDecodedTile } from './renderSession';

const HEADER_BYTES = 24;
const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// A plain Uint8Array view even of a subclass (a Node Buffer's slice() shares its pool, not copies it).
function asBytes(input: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  return new Uint8Array(input);
}

function copyUint16(bytes: Uint8Array, offset: number, count: number): Uint16Array {
  if (LITTLE_ENDIAN_HOST) return new Uint16Array(bytes.slice(offset, offset + 2 * count).buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset + offset, 2 * count);
  const out = new Uint16Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getUint16(2 * i, true);
  return out;
}

function copyFloat64(bytes: Uint8Array, offset: number, count: number): Float64Array {
  if (LITTLE_ENDIAN_HOST) return new Float64Array(bytes.slice(offset, offset + 8 * count).buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset + offset, 8 * count);
  const out = new Float64Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getFloat64(8 * i, true);
  return out;
}

export function decodeNativeTileResponse(input: ArrayBuffer | ArrayBufferView): NativeDecodedTile {
  const bytes = asBytes(input);
  if (bytes.byteLength < 4) throw new Error(`Native tile encoding is truncated: ${bytes.byteLength} bytes`);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint32(0, true);
  if (version !== 1) throw new Error(`Unsupported native tile encoding version ${version}`);
  if (bytes.byteLength < HEADER_BYTES) throw new Error(`Native tile encoding is truncated: ${bytes.byteLength} bytes`);
  const stepQuart = view.getFloat64(4, true);
  const tileSize = view.getUint32(12, true);
  const count = view.getUint32(16, true);
  const paletteBytes = view.getUint32(20, true);
  const expected = HEADER_BYTES + paletteBytes + 18 * count;
  if (bytes.byteLength < expected) {
    throw new Error(`Native tile encoding is truncated: ${bytes.byteLength} of ${expected} bytes`);
  }
  const paletteText = new TextDecoder('utf-8').decode(bytes.subarray(HEADER_BYTES, HEADER_BYTES + paletteBytes));
  const palette: unknown = JSON.parse(paletteText);
  if (!Array.isArray(palette) || !palette.every((id) => typeof id === 'string')) {
    throw new Error('Native tile palette is not an array of biome ids');
  }
  let offset = HEADER_BYTES + paletteBytes;
  const biomes = copyUint16(bytes, offset, count);
  offset += 2 * count;
  const surface = copyFloat64(bytes, offset, count);
  offset += 8 * count;
  const terrain = copyFloat64(bytes, offset, count);
  return { stepQuart, tileSize, palette: palette as string[], biomes, surface, terrain };
}
