import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { decodeChunkPresenceResponse } from './chunkPresenceDecoder';

describe('chunk presence decoder', () => {
  it('reads the rows the native side writes (fixture kept current by chunk_presence_test)', () => {
    const bytes = readFileSync(new URL('./fixtures/chunkPresence.v1.bin', import.meta.url));
    expect(decodeChunkPresenceResponse(bytes)).toEqual([
      { x: -1, z: -1, terrain: false, entities: true, poi: false },
      { x: 0, z: 2147483647, terrain: true, entities: false, poi: true },
      { x: -2147483648, z: 40, terrain: true, entities: true, poi: true },
    ]);
  });

  it.each([
    [new Uint8Array([1, 0, 0]), 'Chunk presence encoding is truncated: 3 bytes'],
    [new Uint8Array([2, 0, 0, 0, 0, 0, 0, 0]), 'Unsupported chunk presence encoding version 2'],
    [new Uint8Array([1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]), 'Chunk presence encoding is truncated: 12 of 17 bytes'],
  ])('refuses %j', (bytes, message) => {
    expect(() => decodeChunkPresenceResponse(bytes)).toThrow(message);
  });

  it('reads an empty reply as no rows', () => {
    expect(decodeChunkPresenceResponse(new Uint8Array([1, 0, 0, 0, 0, 0, 0, 0]).buffer)).toEqual([]);
  });
});
