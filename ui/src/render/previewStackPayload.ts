/**
 * Preview stack documents as the page handles them: the vanilla form the page builds (the
 * native side fills in the definitions from its carried vanilla data), the map-target rewrite
 * applied to every stack just before upload, the seed-box rule that turns any typed seed into
 * the signed 64-bit integer text the sampler parses, and the Y range the Map panel offers.
 * Everything here is pure and synchronous.
 */
import { DEFAULT_MINECRAFT_VERSION, minecraftVersionNumber } from './minecraftVersion';
import type { NativeSourceProfilePreviewStackPayload } from './profilePreviewStackPayload.generated';
import { PREVIEW_STACK_SCHEMA } from './previewStackSchema.generated';
import { mapHeightRange, type PreviewStackLevel, VANILLA_DIMENSION_LEVELS } from './stackLevel';

export type PreviewHeightLimit = 320 | 512 | 2032;
export type CaveViewMode = 'off' | 'layered' | 'full';
export type MapViewMode = 'surface' | 'cave-layered' | 'cave-full';

export { PREVIEW_STACK_SCHEMA };
export type { NativeSourceProfilePreviewStackPayload };

export interface VanillaPreviewStackInput {
  seed: string;
  minecraftVersion?: string;
  dimension: string;
  mapViewMode?: string;
  yLevel?: number;
  previewHeightLimit?: number;
}

export interface VanillaPreviewStackPayload {
  schema: typeof PREVIEW_STACK_SCHEMA;
  seed: string;
  minecraftVersion: string;
  dimension: string;
  sourceStackFingerprint: string;
  preset: 'minecraft:normal';
  y: number;
  project_down: true;
  surface_biomes: true;
  cave_view: CaveViewMode;
  levelMinY: number;
  levelMaxY: number;
  mdfMode: false;
}

export type PreviewStackPayload = VanillaPreviewStackPayload | NativeSourceProfilePreviewStackPayload;

export function isProfilePreviewStackPayload(
  payload: PreviewStackPayload,
): payload is NativeSourceProfilePreviewStackPayload {
  return Object.prototype.hasOwnProperty.call(payload, 'sourceProfilePath');
}

export function normalizePreviewHeightLimit(value: unknown): PreviewHeightLimit {
  return value === 320 || value === 512 || value === 2032 ? value : 512;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function normalizePreviewYLevel(value: unknown): number {
  if (!isFiniteNumber(value)) return 320;
  return Math.round(Math.min(2031, Math.max(-64, value)));
}

export function caveViewForMapViewMode(value: unknown): CaveViewMode {
  if (value === 'cave-layered') return 'layered';
  if (value === 'cave-full' || value === 'cave') return 'full';
  return 'off';
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

/** Java's String.hashCode over UTF-16 code units, wrapping in 32 bits. */
function javaStringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h;
}

/** Unicode's White_Space property at either end (a byte-order mark is not white space). */
const OUTER_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

/**
 * The game's seed-box rule, as the native side applies it to a stack's seed: trimmed of Unicode
 * white space, a 64-bit integer stays itself, any other text is hashed (contract/cases/seed_text.json).
 */
export function canonicalWorldSeed(text: string): string {
  const trimmed = text.replace(OUTER_WHITE_SPACE, '');
  if (trimmed === '') return '0';
  if (/^[+-]?[0-9]+$/.test(trimmed)) {
    const value = BigInt(trimmed);
    if (value >= INT64_MIN && value <= INT64_MAX) return value.toString();
  }
  return String(javaStringHash(trimmed));
}

function mapTargetY(limit: PreviewHeightLimit, cave: CaveViewMode, yLevel: unknown): number {
  return cave === 'off' ? limit : normalizePreviewYLevel(yLevel);
}

export function createVanillaPreviewStackPayload(input: VanillaPreviewStackInput): VanillaPreviewStackPayload {
  const limit = normalizePreviewHeightLimit(input.previewHeightLimit);
  const cave = caveViewForMapViewMode(input.mapViewMode);
  const version = input.minecraftVersion || DEFAULT_MINECRAFT_VERSION;
  return {
    schema: PREVIEW_STACK_SCHEMA,
    seed: canonicalWorldSeed(input.seed),
    minecraftVersion: version,
    dimension: input.dimension,
    sourceStackFingerprint: `vanilla:${minecraftVersionNumber(version)}:${input.dimension}`,
    preset: 'minecraft:normal',
    y: mapTargetY(limit, cave, input.yLevel),
    project_down: true,
    surface_biomes: true,
    cave_view: cave,
    levelMinY: -64,
    levelMaxY: limit,
    mdfMode: false,
  };
}

export interface PreviewMapTarget {
  mapViewMode?: string;
  yLevel?: number;
  previewHeightLimit?: number;
}

/** The Y the sampler works from: the top of the world height in the surface view, else the target's Y. */
export function previewSampleY(target: PreviewMapTarget): number {
  return mapTargetY(normalizePreviewHeightLimit(target.previewHeightLimit), caveViewForMapViewMode(target.mapViewMode), target.yLevel);
}

/** A copy with y, cave_view and levelMaxY rewritten; every other key keeps its value and place. */
export function applyPreviewMapTarget<T extends PreviewStackPayload>(payload: T, target: PreviewMapTarget): T {
  const limit = normalizePreviewHeightLimit(target.previewHeightLimit);
  const cave = caveViewForMapViewMode(target.mapViewMode);
  return { ...payload, y: mapTargetY(limit, cave, target.yLevel), cave_view: cave, levelMaxY: limit };
}

export type PreviewYBoundsSource = 'preview-stack' | 'dimension-fallback' | 'height-limit-fallback';

export interface PreviewYBounds {
  min: number;
  max: number;
  source: PreviewYBoundsSource;
}

export interface PreviewYBoundsInput {
  dimension: string;
  previewHeightLimit: number;
  /** The height range of the map's installed stack, when it is a stack of this dimension. */
  stackLevel?: Pick<PreviewStackLevel, 'minY' | 'maxY'> | null;
}

function heightLimitMax(limit: number, min: number): number {
  return Number.isFinite(limit) ? Math.max(Math.round(limit) - 1, min) : 319;
}

/**
 * The Y levels the map offers, in every view: the installed stack's own heights (a Nether from 0
 * to 127), cut at the height limit; before its installation answers, those of the vanilla
 * dimension; for a dimension the game does not ship, the height limit's.
 */
export function resolvePreviewYBounds(input: PreviewYBoundsInput): PreviewYBounds {
  const vanilla = VANILLA_DIMENSION_LEVELS[input.dimension];
  const level = input.stackLevel ?? vanilla;
  if (level) {
    const range = mapHeightRange(level, input.previewHeightLimit);
    return { min: range.minY, max: range.maxY - 1, source: input.stackLevel ? 'preview-stack' : 'dimension-fallback' };
  }
  return { min: -64, max: heightLimitMax(input.previewHeightLimit, -64), source: 'height-limit-fallback' };
}

export function clampPreviewY(value: number, bounds: Pick<PreviewYBounds, 'min' | 'max'>): number {
  if (!Number.isFinite(value)) return bounds.max;
  return Math.min(bounds.max, Math.max(bounds.min, Math.round(value)));
}

export interface ChosenDimensionY {
  /** The Y input as it stands. */
  y: number;
  mapViewMode: string;
  /** The Y bounds of the dimension chosen until now, and of the one chosen instead. */
  from: Pick<PreviewYBounds, 'min' | 'max'>;
  to: Pick<PreviewYBounds, 'min' | 'max'>;
}

/**
 * The Y input once another dimension is chosen: a surface view at the top of the dimension it
 * leaves shows everything, so it goes to the top of the new one; any other Y stays where the new
 * one's heights allow.
 */
export function yForChosenDimension({ y, mapViewMode, from, to }: ChosenDimensionY): number {
  if (mapViewMode === 'surface' && clampPreviewY(y, from) === from.max) return to.max;
  return clampPreviewY(y, to);
}

export interface MapYLevelInput {
  /** The dimension chosen in the Map panel, and the applied one the map shows. */
  chosenDimension: string;
  appliedDimension: string;
  /** The Y input, which belongs to the chosen dimension. */
  yInput: number;
  /** The Y the map kept when another dimension was chosen; none before that. */
  keptY: number | undefined;
  /** The applied target's Y. */
  appliedY: number;
  /** The Y bounds of the applied dimension. */
  bounds: Pick<PreviewYBounds, 'min' | 'max'>;
}

/**
 * The Y of the map's slider and surface clip. While the Map panel's dimension is the applied one,
 * the field and the slider are one Y input. A dimension only chosen brings its Y and heights to
 * the pending target alone: the map keeps the Y it had, within the applied dimension's heights.
 */
export function mapYLevel({ chosenDimension, appliedDimension, yInput, keptY, appliedY, bounds }: MapYLevelInput): number {
  return clampPreviewY(chosenDimension === appliedDimension ? yInput : (keptY ?? appliedY), bounds);
}
