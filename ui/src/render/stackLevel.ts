/**
 * The level of the map's installed stack, as set_preview_stack answers it: the sea of its noise
 * settings (level, default fluid, whether aquifers decide what fills caves below it) and its
 * height range. The map paints, clamps its Y and measures regions with it, so the End has no sea,
 * the Nether a lava sea at 32 and heights from 0 to 127. Until the answer comes, the vanilla
 * dimension's own level stands in. Pure and synchronous.
 */
import type { PreviewStackLevel } from './previewStackLevel.generated';

export type { PreviewStackLevel };

/** The level of an installed stack, with the dimension the stack is of. */
export interface InstalledStackLevel {
  dimension: string;
  level: PreviewStackLevel;
}

/** What fills the world below its sea level where nothing else decides. */
export type SeaFluid = 'water' | 'lava' | 'none';

export const OVERWORLD_LEVEL: Readonly<PreviewStackLevel> = Object.freeze({
  seaLevel: 63,
  defaultFluid: 'minecraft:water',
  aquifersEnabled: true,
  minY: -64,
  maxY: 320,
});

/** The vanilla noise settings of the three vanilla dimensions (the same in every carried version). */
export const VANILLA_DIMENSION_LEVELS: Readonly<Record<string, Readonly<PreviewStackLevel>>> = Object.freeze({
  'minecraft:overworld': OVERWORLD_LEVEL,
  'minecraft:the_nether': Object.freeze({ seaLevel: 32, defaultFluid: 'minecraft:lava', aquifersEnabled: false, minY: 0, maxY: 128 }),
  'minecraft:the_end': Object.freeze({ seaLevel: 0, defaultFluid: 'minecraft:air', aquifersEnabled: false, minY: 0, maxY: 128 }),
});

/** The level a stack of this dimension is expected to have before its installation answers. */
export function expectedStackLevel(dimension: string): Readonly<PreviewStackLevel> {
  return VANILLA_DIMENSION_LEVELS[dimension] ?? OVERWORLD_LEVEL;
}

export function seaFluidOf(level: Pick<PreviewStackLevel, 'defaultFluid'>): SeaFluid {
  if (level.defaultFluid === 'minecraft:water') return 'water';
  if (level.defaultFluid === 'minecraft:lava') return 'lava';
  return 'none';
}

const isInt32 = (value: unknown): value is number => Number.isInteger(value) && Math.abs(value as number) <= 2 ** 31;

/** The installation's answer as a level; nothing when it is not one. */
export function readPreviewStackLevel(reply: unknown): PreviewStackLevel | undefined {
  if (typeof reply !== 'object' || reply === null) return undefined;
  const r = reply as Record<string, unknown>;
  if (!isInt32(r.seaLevel) || !isInt32(r.minY) || !isInt32(r.maxY) || r.maxY <= r.minY) return undefined;
  if (typeof r.defaultFluid !== 'string' || typeof r.aquifersEnabled !== 'boolean') return undefined;
  return { seaLevel: r.seaLevel, defaultFluid: r.defaultFluid, aquifersEnabled: r.aquifersEnabled, minY: r.minY, maxY: r.maxY };
}

/** The sea as the painters draw it. */
export interface PaintedSea {
  level: number;
  fluid: SeaFluid;
  /** Open cave cells below the sea level are filled with its fluid: no aquifer decides otherwise. */
  floodsCaves: boolean;
}


export function paintedSea(level: PreviewStackLevel): PaintedSea {
  const fluid = seaFluidOf(level);
  return { level: level.seaLevel, fluid, floodsCaves: fluid !== 'none' && !level.aquifersEnabled };
}

/** The raster key part of a level: what of it the painters use (its floor and its sea). */
export function stackLevelPaintKey(level: PreviewStackLevel): string {
  const sea = paintedSea(level);
  return `level:${level.minY}:${sea.level}:${sea.fluid}:${sea.floodsCaves ? 'flooded' : 'dry'}`;
}

/** Whether a surface height lies in the sea (below its level, with a fluid to fill it). */
export function isBelowSea(sea: PaintedSea, height: number): boolean {
  return sea.fluid !== 'none' && height < sea.level;
}

/**
 * The heights the map offers and samples: the stack's range, cut at the preview height limit
 * (the top of a 320, 512 or 2032 block world). minY is the lowest block, maxY the first above.
 */
export function mapHeightRange(level: Pick<PreviewStackLevel, 'minY' | 'maxY'>, previewHeightLimit: number): { minY: number; maxY: number } {
  const top = Number.isFinite(previewHeightLimit) ? Math.min(level.maxY, Math.round(previewHeightLimit)) : level.maxY;
  return { minY: level.minY, maxY: Math.max(top, level.minY + 1) };
}
