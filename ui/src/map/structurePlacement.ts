/**
 * Random-spread structure placement as the game repeats it: the built-in vanilla placement
 * rules, a profile's rules laid over them, the candidate chunk of one region cell, the
 * frequency reductions, and whether a structure can be placed in a dimension at all.
 * No biome or terrain check is made: a candidate is where the structure may start.
 */
import { canonicalWorldSeed } from '../render/previewStackPayload';
import {
  LegacyRandom,
  largeFeatureRandom,
  largeFeatureWithSaltRandom,
  type Word48,
  word48,
  word48FromBigInt,
  xorWord48,
} from './legacyRandom';

export type StructureSpreadType = 'linear' | 'triangular';
export type StructureFrequencyMethod = 'default' | 'legacy_type_1' | 'legacy_type_2' | 'legacy_type_3';

export interface StructurePlacementRule {
  setId: string;
  /** Empty: every dimension. */
  dimensions: readonly string[];
  structures: readonly string[];
  spacing: number;
  separation: number;
  salt: number;
  spreadType: StructureSpreadType;
  frequency?: number;
  frequencyMethod?: StructureFrequencyMethod;
  source?: string;
}

/** A placement rule as a profile summary carries it (free text where the scan keeps free text). */
export interface ProfileStructurePlacementRule {
  setId: string;
  structures: readonly string[];
  spacing: number;
  separation: number;
  salt: number;
  spreadType: string;
  frequency?: number | null;
  frequencyMethod?: string | null;
  source?: string;
}

export const VANILLA_PLACEMENT_SOURCE = 'Vanilla 1.21.1 baseline';

const OVERWORLD = 'minecraft:overworld';
const NETHER = 'minecraft:the_nether';
const END = 'minecraft:the_end';

type VanillaRow = [
  set: string,
  dimensions: string[],
  structures: string[],
  spacing: number,
  separation: number,
  salt: number,
  spread: StructureSpreadType,
  frequency?: [number, StructureFrequencyMethod],
];

const VANILLA_ROWS: readonly VanillaRow[] = [
  ['ancient_cities', [OVERWORLD], ['ancient_city'], 24, 8, 20083232, 'linear'],
  ['buried_treasures', [OVERWORLD], ['buried_treasure'], 1, 0, 0, 'linear', [0.01, 'legacy_type_2']],
  ['desert_pyramids', [OVERWORLD], ['desert_pyramid'], 32, 8, 14357617, 'linear'],
  ['end_cities', [END], ['end_city'], 20, 11, 10387313, 'triangular'],
  ['igloos', [OVERWORLD], ['igloo'], 32, 8, 14357618, 'linear'],
  ['jungle_temples', [OVERWORLD], ['jungle_pyramid'], 32, 8, 14357619, 'linear'],
  ['mineshafts', [OVERWORLD], ['mineshaft', 'mineshaft_mesa'], 1, 0, 0, 'linear', [0.004, 'legacy_type_3']],
  ['nether_complexes', [NETHER], ['fortress', 'bastion_remnant'], 27, 4, 30084232, 'linear'],
  ['nether_fossils', [NETHER], ['nether_fossil'], 2, 1, 14357921, 'linear'],
  ['ocean_monuments', [OVERWORLD], ['monument'], 32, 5, 10387313, 'triangular'],
  ['ocean_ruins', [OVERWORLD], ['ocean_ruin_cold', 'ocean_ruin_warm'], 20, 8, 14357621, 'linear'],
  ['pillager_outposts', [OVERWORLD], ['pillager_outpost'], 32, 8, 165745296, 'linear', [0.2, 'legacy_type_1']],
  ['ruined_portals', [OVERWORLD, NETHER], ['ruined_portal'], 40, 15, 34222645, 'linear'],
  ['shipwrecks', [OVERWORLD], ['shipwreck', 'shipwreck_beached'], 24, 4, 165745295, 'linear'],
  ['swamp_huts', [OVERWORLD], ['swamp_hut'], 32, 8, 14357620, 'linear'],
  ['trail_ruins', [OVERWORLD], ['trail_ruins'], 34, 8, 83469867, 'linear'],
  ['trial_chambers', [OVERWORLD], ['trial_chambers'], 34, 12, 94251327, 'linear'],
  [
    'villages',
    [OVERWORLD],
    ['village_desert', 'village_plains', 'village_savanna', 'village_snowy', 'village_taiga'],
    34,
    8,
    10387312,
    'linear',
  ],
  ['woodland_mansions', [OVERWORLD], ['mansion'], 80, 20, 10387319, 'triangular'],
];

export const VANILLA_PLACEMENT_RULES: readonly StructurePlacementRule[] = VANILLA_ROWS.map(
  ([set, dimensions, structures, spacing, separation, salt, spreadType, frequency]) => ({
    setId: `minecraft:${set}`,
    dimensions,
    structures: structures.map((s) => `minecraft:${s}`),
    spacing,
    separation,
    salt,
    spreadType,
    ...(frequency ? { frequency: frequency[0], frequencyMethod: frequency[1] } : {}),
    source: VANILLA_PLACEMENT_SOURCE,
  }),
);

const FREQUENCY_METHODS: readonly StructureFrequencyMethod[] = ['default', 'legacy_type_1', 'legacy_type_2', 'legacy_type_3'];

function profileRule(rule: ProfileStructurePlacementRule): StructurePlacementRule | undefined {
  const { spacing, separation, salt } = rule;
  if (![spacing, separation, salt].every(Number.isFinite) || !(spacing > 0) || separation < 0 || separation >= spacing) {
    return undefined;
  }
  const method = FREQUENCY_METHODS.find((m) => m === rule.frequencyMethod);
  const out: StructurePlacementRule = {
    setId: rule.setId,
    dimensions: [],
    structures: [...rule.structures],
    spacing,
    separation,
    salt,
    spreadType: rule.spreadType === 'triangular' ? 'triangular' : 'linear',
  };
  if (typeof rule.frequency === 'number') out.frequency = rule.frequency;
  if (method) out.frequencyMethod = method;
  if (rule.source) out.source = rule.source;
  return out;
}

/** The vanilla rules in table order; a valid profile rule replaces its set's rule in place or is appended. */
export function structurePlacementRuleSet(profileRules: readonly ProfileStructurePlacementRule[] = []): StructurePlacementRule[] {
  const rules = [...VANILLA_PLACEMENT_RULES];
  const index = new Map(rules.map((rule, i) => [rule.setId, i]));
  for (const raw of profileRules) {
    const rule = profileRule(raw);
    if (!rule) continue;
    const at = index.get(rule.setId);
    if (at === undefined) {
      index.set(rule.setId, rules.length);
      rules.push(rule);
    } else rules[at] = rule;
  }
  return rules;
}

export function ruleSupportsDimension(rule: Pick<StructurePlacementRule, 'dimensions'>, dimension: string): boolean {
  return rule.dimensions.length === 0 || rule.dimensions.includes(dimension);
}

/** The seed the terrain uses (the seed box's rule) as the 48-bit word the placement needs. */
export function structureWorldSeed(seedText: string): Word48 {
  return word48FromBigInt(BigInt(canonicalWorldSeed(seedText)));
}

export interface RandomSpreadInput {
  seed: Word48;
  regionChunkX: number;
  regionChunkZ: number;
  spacing: number;
  separation: number;
  salt: number;
  spreadType: StructureSpreadType;
}

export function getPotentialRandomSpreadChunk(input: RandomSpreadInput): { chunkX: number; chunkZ: number } {
  const regionX = Math.floor(input.regionChunkX / input.spacing);
  const regionZ = Math.floor(input.regionChunkZ / input.spacing);
  const random = largeFeatureWithSaltRandom(input.seed, regionX, regionZ, input.salt);
  const m = Math.max(1, input.spacing - input.separation);
  const offset = () =>
    input.spreadType === 'linear' ? random.nextIntBounded(m) : Math.floor((random.nextIntBounded(m) + random.nextIntBounded(m)) / 2);
  const offsetX = offset();
  const offsetZ = offset();
  return { chunkX: regionX * input.spacing + offsetX, chunkZ: regionZ * input.spacing + offsetZ };
}

export interface FrequencyInput {
  seed: Word48;
  chunkX: number;
  chunkZ: number;
  salt: number;
  frequency: number;
  method?: StructureFrequencyMethod;
}

/** The game keeps the frequency as a float; its comparisons are made against that float. */
export function passesStructureFrequency(input: FrequencyInput): boolean {
  const frequency = Math.fround(input.frequency);
  if (frequency >= 1) return true;
  const { seed, chunkX, chunkZ } = input;
  const method = input.method ?? 'default';
  switch (method) {
    case 'legacy_type_1': {
      const a = chunkX >> 4;
      const b = chunkZ >> 4;
      const random = new LegacyRandom(xorWord48(word48(a ^ (b << 4)), seed));
      random.nextInt();
      return random.nextIntBounded(Math.floor(Math.fround(1 / frequency))) === 0;
    }
    case 'legacy_type_2':
      return largeFeatureWithSaltRandom(seed, chunkX, chunkZ, 10387320).nextFloat() < frequency;
    case 'legacy_type_3':
      return largeFeatureRandom(seed, chunkX, chunkZ).nextDouble() < frequency;
    case 'default':
      return largeFeatureWithSaltRandom(seed, input.salt, chunkX, chunkZ).nextFloat() < frequency;
  }
  return method satisfies never;
}

export type StructurePlacementAccuracy = 'catalog' | 'placement-candidate' | 'unsupported';

/** The namespace of a resource id: the text before the first ":" ("minecraft" when there is none or it is empty). */
export function resourceNamespace(id: string): string {
  const colon = id.indexOf(':');
  return colon <= 0 ? 'minecraft' : id.slice(0, colon);
}

/** The first rule that places the structure decides; mod structures without one are catalogue entries only. */
export function structurePlacementAccuracy(
  structureId: string,
  dimension: string,
  rules: readonly StructurePlacementRule[],
): StructurePlacementAccuracy {
  const rule = rules.find((r) => r.structures.includes(structureId));
  if (!rule) return resourceNamespace(structureId) === 'minecraft' ? 'unsupported' : 'catalog';
  return ruleSupportsDimension(rule, dimension) ? 'placement-candidate' : 'unsupported';
}
