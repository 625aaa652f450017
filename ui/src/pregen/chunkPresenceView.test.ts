import { describe, expect, it } from 'vitest';
import type { ChunkPresence } from '../bridge/nativePregenControllerClient';
import { chunkGridCells, chunkGridNote, protectionOverrideIds, summarizeChunkPresence } from './chunkPresenceView';

const row = (x: number, terrain: boolean, entities: boolean, poi: boolean): ChunkPresence => ({ x, z: -x, terrain, entities, poi });

describe('summarizeChunkPresence', () => {
  it('counts terrain as existing, entities or poi alone as partial and nothing as missing', () => {
    const presence = [
      row(0, true, true, true),
      row(1, true, false, false),
      row(2, false, true, false),
      row(3, false, false, true),
      row(4, false, false, false),
    ];
    expect(summarizeChunkPresence(presence)).toEqual({ existing: 2, partial: 2, missing: 1, rows: 5 });
    expect(chunkGridCells(presence).map((cell) => cell.state)).toEqual(['existing', 'existing', 'partial', 'partial', 'missing']);
  });

  it('gives zero counts for no inspection', () => {
    expect(summarizeChunkPresence([])).toEqual({ existing: 0, partial: 0, missing: 0, rows: 0 });
  });
});

describe('the grid of 3,000 inspected rows', () => {
  const presence = Array.from({ length: 3_000 }, (_, i) => row(i, i % 3 === 0, i % 3 === 1, false));

  it('draws the first 2,048 in the returned order and counts all 3,000', () => {
    const cells = chunkGridCells(presence);
    expect(cells).toHaveLength(2_048);
    expect(cells[0]!.title).toBe('0,0 terrain=true entities=false poi=false');
    expect(cells[2_047]!.key).toBe('2047,-2047');
    expect(summarizeChunkPresence(presence)).toEqual({ existing: 1_000, partial: 1_000, missing: 1_000, rows: 3_000 });
    expect(chunkGridNote(presence.length)).toBe(
      'Grid preview shows the first 2,048 of 3,000 inspected chunks. The Existing / Partial / Missing counts cover all of them.',
    );
  });

  it.each([0, 2_047, 2_048])('shows no note for %i rows', (rows) => {
    expect(chunkGridNote(rows)).toBeUndefined();
  });
});

describe('protectionOverrideIds', () => {
  it.each([
    [' spawn-core , , second', ['spawn-core', 'second']],
    [' <id> , ,', ['<id>']],
    ['', []],
    [' , ', []],
    ['b,a', ['b', 'a']],
  ])('%j -> %j', (text, expected) => {
    expect(protectionOverrideIds(text)).toEqual(expected);
  });
});
