/**
 * Decoder of the native chunk presence encoding, version 1 (the reply of
 * inspect_managed_world_chunks; pregen/chunks/chunk_presence_response.h on the native side), all
 * little-endian and packed: u32 version; u32 row count n; n i32 x; n i32 z; n u8 flags, bit 0
 * terrain, bit 1 entities, bit 2 poi. Total 8 + 9 n bytes. Rows come in chunk-set order (by x,
 * then z).
 */
import type { ChunkPresence } from './nativeCommands.generated';

const HEADER_BYTES = 8;

function asBytes(input: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  return new Uint8Array(input);
}

export function decodeChunkPresenceResponse(input: ArrayBuffer | ArrayBufferView): ChunkPresence[] {
  const bytes = asBytes(input);
  if (bytes.byteLength < HEADER_BYTES) throw new Error(`Chunk presence encoding is truncated: ${bytes.byteLength} bytes`);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint32(0, true);
  if (version !== 1) throw new Error(`Unsupported chunk presence encoding version ${version}`);
  const count = view.getUint32(4, true);
  const expected = HEADER_BYTES + 9 * count;
  if (bytes.byteLength < expected) throw new Error(`Chunk presence encoding is truncated: ${bytes.byteLength} of ${expected} bytes`);
  const zs = HEADER_BYTES + 4 * count;
  const flags = HEADER_BYTES + 8 * count;
  const rows = new Array<ChunkPresence>(count);
  for (let i = 0; i < count; i++) {
    const flag = bytes[flags + i];
    rows[i] = {
      x: view.getInt32(HEADER_BYTES + 4 * i, true),
      z: view.getInt32(zs + 4 * i, true),
      terrain: (flag & 1) !== 0,
      entities: (flag & 2) !== 0,
      poi: (flag & 4) !== 0,
    };
  }
  return rows;
}
