import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { dataFolder } from '../testing/dataFolders';
import { createStructureOverlayModel } from './structureOverlay';
import {
  getPotentialRandomSpreadChunk,
  passesStructureFrequency,
  structurePlacementAccuracy,
  structurePlacementRuleSet,
  structureWorldSeed,
  VANILLA_PLACEMENT_RULES,
} from './structurePlacement';

describe('rule set', () => {
  const rule = (setId: string, spacing: number, separation: number) => ({
    setId,
    structures: ['mod:tower'],
    spacing,
    separation,
    salt: 7,
    spreadType: 'linear',
    source: 'mod.jar',
  });

  it.each([
    ['a valid rule replaces its set in place', [rule('minecraft:villages', 20, 5)], 17, 20],
    ['separation equal to spacing is ignored', [rule('minecraft:villages', 20, 20)], 17, 34],
    ['a negative separation is ignored', [rule('minecraft:villages', 20, -1)], 17, 34],
    ['zero spacing is ignored', [rule('minecraft:villages', 0, 0)], 17, 34],
    ['a non-finite salt is ignored', [{ ...rule('minecraft:villages', 20, 5), salt: Number.NaN }], 17, 34],
  ])('%s', (_name, profile, index, spacing) => {
    const rules = structurePlacementRuleSet(profile);
    expect(rules.length).toBe(19);
    expect(rules[index]!.setId).toBe('minecraft:villages');
    expect(rules[index]!.spacing).toBe(spacing);
  });

  it('appends new sets, for every dimension', () => {
    const rules = structurePlacementRuleSet([rule('mod:towers', 12, 4)]);
    expect(rules.length).toBe(20);
    expect(rules[19]).toMatchObject({ setId: 'mod:towers', dimensions: [], source: 'mod.jar' });
  });
});

describe('placement accuracy', () => {
  const rules = structurePlacementRuleSet([
    { setId: 'mod:towers', structures: ['mod:tower'], spacing: 12, separation: 4, salt: 1, spreadType: 'linear' },
  ]);
  it.each([
    ['minecraft:igloo', 'minecraft:overworld', 'placement-candidate'],
    ['minecraft:igloo', 'minecraft:the_nether', 'unsupported'],
    ['minecraft:stronghold', 'minecraft:overworld', 'unsupported'],
    ['mod:castle', 'minecraft:overworld', 'catalog'],
    ['mod:tower', 'minecraft:the_end', 'placement-candidate'],
    ['ruined_portal', 'minecraft:the_nether', 'unsupported'],
    ['minecraft:ruined_portal', 'minecraft:the_nether', 'placement-candidate'],
  ])('%s in %s is %s', (id, dimension, expected) => {
    expect(structurePlacementAccuracy(id, dimension, rules)).toBe(expected);
  });
});

describe('seed', () => {
  // The terrain's seed-box rule: only plain decimal integers stay themselves.
  it.each([
    ['abc', 96354],
    [' 42 ', 42],
    ['abc ', 96354],
    ['', 0],
    ['0x10', 1546855], // hashed, as the terrain hashes it, not read as 16
    ['-1', 2 ** 48 - 1],
  ])('%j', (text, expected) => {
    const word = structureWorldSeed(text);
    expect(word.hi * 2 ** 24 + word.lo).toBe(expected);
  });
});

describe('candidate chunk of a region', () => {
  const villages = VANILLA_PLACEMENT_RULES.find((r) => r.setId === 'minecraft:villages')!;
  it('lies in its cell at an offset below spacing - separation, x drawn before z', () => {
    const seed = structureWorldSeed('0');
    for (const [rx, rz] of [
      [-34, -34],
      [0, 0],
      [34, 34],
      [-1, 5],
    ]) {
      const { chunkX, chunkZ } = getPotentialRandomSpreadChunk({ seed, regionChunkX: rx!, regionChunkZ: rz!, ...villages });
      const baseX = Math.floor(rx! / 34) * 34;
      const baseZ = Math.floor(rz! / 34) * 34;
      expect(chunkX - baseX).toBeGreaterThanOrEqual(0);
      expect(chunkX - baseX).toBeLessThan(26);
      expect(chunkZ - baseZ).toBeGreaterThanOrEqual(0);
      expect(chunkZ - baseZ).toBeLessThan(26);
    }
  });

  it('triangular spreads average two draws', () => {
    const seed = structureWorldSeed('12345');
    const monuments = VANILLA_PLACEMENT_RULES.find((r) => r.setId === 'minecraft:ocean_monuments')!;
    const spots = Array.from({ length: 200 }, (_, i) =>
      getPotentialRandomSpreadChunk({ seed, regionChunkX: i * 32, regionChunkZ: 0, ...monuments }),
    );
    const offsets = spots.map((s, i) => s.chunkX - i * 32);
    expect(Math.min(...offsets)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...offsets)).toBeLessThan(27);
    // The middle of the range is the most common under a triangular spread.
    const mid = offsets.filter((o) => o >= 9 && o <= 17).length;
    expect(mid).toBeGreaterThan(offsets.length / 2);
  });
});

describe('frequency', () => {
  it('a frequency of 1 or more always passes', () => {
    const seed = structureWorldSeed('1');
    for (const method of ['default', 'legacy_type_1', 'legacy_type_2', 'legacy_type_3'] as const) {
      expect(passesStructureFrequency({ seed, chunkX: 3, chunkZ: 4, salt: 0, frequency: 1, method })).toBe(true);
    }
  });

  it.each([
    ['legacy_type_2', 0.01],
    ['legacy_type_3', 0.004],
    ['default', 0.3],
  ] as const)('%s passes about its frequency over many chunks', (method, frequency) => {
    const seed = structureWorldSeed('98765');
    let passed = 0;
    const n = 40_000;
    for (let i = 0; i < n; i++) {
      if (passesStructureFrequency({ seed, chunkX: (i % 200) - 100, chunkZ: Math.floor(i / 200) - 100, salt: 5, frequency, method })) passed++;
    }
    expect(passed / n).toBeGreaterThan(frequency * 0.8);
    expect(passed / n).toBeLessThan(frequency * 1.2);
  });

  it('legacy_type_1 decides per 16 x 16 chunk block', () => {
    const seed = structureWorldSeed('55');
    const first = passesStructureFrequency({ seed, chunkX: 32, chunkZ: 48, salt: 0, frequency: 0.2, method: 'legacy_type_1' });
    for (const [x, z] of [
      [33, 48],
      [47, 63],
    ]) {
      expect(passesStructureFrequency({ seed, chunkX: x!, chunkZ: z!, salt: 0, frequency: 0.2, method: 'legacy_type_1' })).toBe(first);
    }
  });
});

// ---- a real 1.20.4 world -----------------------------------------------------------------------

type Nbt = number | bigint | string | Nbt[] | { [key: string]: Nbt } | Uint8Array;

/** A minimal reader of uncompressed NBT, enough to find a chunk's structure starts. */
function readNbt(bytes: Buffer): Nbt {
  let at = 0;
  const u8 = () => bytes.readUInt8(at++);
  const i16 = () => ((at += 2), bytes.readInt16BE(at - 2));
  const i32 = () => ((at += 4), bytes.readInt32BE(at - 4));
  const text = () => {
    const length = bytes.readUInt16BE(at);
    at += 2 + length;
    return bytes.toString('utf8', at - length, at);
  };
  const payload = (type: number): Nbt => {
    switch (type) {
      case 1:
        return (at += 1), bytes.readInt8(at - 1);
      case 2:
        return i16();
      case 3:
        return i32();
      case 4:
        return (at += 8), bytes.readBigInt64BE(at - 8);
      case 5:
        return (at += 4), bytes.readFloatBE(at - 4);
      case 6:
        return (at += 8), bytes.readDoubleBE(at - 8);
      case 7: {
        const n = i32();
        return (at += n), bytes.subarray(at - n, at);
      }
      case 8:
        return text();
      case 9: {
        const inner = u8();
        const n = i32();
        return Array.from({ length: n }, () => payload(inner));
      }
      case 10: {
        const out: Record<string, Nbt> = {};
        for (let t = u8(); t !== 0; t = u8()) out[text()] = payload(t);
        return out;
      }
      case 11:
        return Array.from({ length: i32() }, () => i32());
      case 12:
        return Array.from({ length: i32() }, () => ((at += 8), bytes.readBigInt64BE(at - 8)));
    }
    throw new Error(`NBT tag ${type}`);
  };
  const type = u8();
  text();
  return payload(type);
}

function regionStructureStarts(file: string): { structure: string; chunkX: number; chunkZ: number }[] {
  const region = readFileSync(file);
  const starts: { structure: string; chunkX: number; chunkZ: number }[] = [];
  for (let i = 0; i < 1024; i++) {
    const offset = region.readUIntBE(i * 4, 3) * 4096;
    if (offset === 0) continue;
    const length = region.readUInt32BE(offset);
    expect(region[offset + 4]).toBe(2); // zlib
    const chunk = readNbt(inflateSync(region.subarray(offset + 5, offset + 4 + length))) as Record<string, Nbt>;
    const structures = chunk.structures as Record<string, Record<string, Record<string, Nbt>>>;
    for (const [structure, start] of Object.entries(structures.starts ?? {})) {
      if (start.id === 'INVALID') continue;
      starts.push({ structure, chunkX: start.ChunkX as number, chunkZ: start.ChunkZ as number });
    }
  }
  return starts;
}

describe('a real 1.20.4 world (seed -4846182428012336372)', () => {
  const seed = '-4846182428012336372';
  const starts = regionStructureStarts(resolve(dataFolder('VRL_REALDATA_DIR'), 'worlds/nbt-1_20_4-regions/region/r.-3.-3.mca'));

  it('holds the outpost and mineshaft starts it is known for', () => {
    expect(starts).toEqual(
      expect.arrayContaining([
        { structure: 'minecraft:pillager_outpost', chunkX: -95, chunkZ: -85 },
        { structure: 'minecraft:mineshaft', chunkX: -91, chunkZ: -87 },
      ]),
    );
  });

  it('every structure start is a placement candidate, its frequency test passed', () => {
    expect(starts.length).toBeGreaterThan(0);
    for (const start of starts) {
      // A viewport of 16 x 16 chunks around the start (quarts).
      const viewportQuart = { minX: (start.chunkX - 8) * 4, minZ: (start.chunkZ - 8) * 4, maxX: (start.chunkX + 8) * 4, maxZ: (start.chunkZ + 8) * 4 };
      const model = createStructureOverlayModel({
        seed,
        dimension: 'minecraft:overworld',
        selectedStructureIds: [start.structure],
        viewportQuart,
        showFootprints: false,
      });
      expect(model.zoomLimited).toBe(false);
      expect(model.overlays.map((o) => o.id)).toContain(
        `${start.structure === 'minecraft:mineshaft' ? 'minecraft:mineshafts' : 'minecraft:pillager_outposts'}@${start.chunkX},${start.chunkZ}`,
      );
    }
  });

  it('the outpost would be missed under another seed', () => {
    const model = createStructureOverlayModel({
      seed: '-4846182428012336371',
      dimension: 'minecraft:overworld',
      selectedStructureIds: ['minecraft:pillager_outpost'],
      viewportQuart: { minX: -103 * 4, minZ: -93 * 4, maxX: -87 * 4, maxZ: -77 * 4 },
      showFootprints: false,
    });
    expect(model.overlays.map((o) => o.id)).not.toContain('minecraft:pillager_outposts@-95,-85');
  });
});
