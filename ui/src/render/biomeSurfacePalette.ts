/**
 * Biome surface palette: decides the base colour of every map cell before relief shading.
 *
 * A colour comes from the profile (declared by mods and datapacks), from the carried table of
 * earthy surface colours of the vanilla biomes, from a family rule on the words of the biome id,
 * or from the default green. Except in the "original" mode, colours are harmonised: pulled
 * towards their family's anchor, desaturated and kept in a brightness band, because declared
 * colours often look neon under the renderer's lighting.
 */
import { type RGB, clamp, luminance, mixRgb, parseStrictHexColor, rgb, rgbToHex } from './color';

export type BiomePaletteMode = 'original' | 'surface' | 'grass' | 'foliage' | 'water';
export type BiomePaletteSource = 'profile' | 'minecraft-table' | 'family-fallback' | 'default-fallback';

export interface BiomeSurfaceColorResolution {
  rgb: RGB;
  hex: string;
  source: BiomePaletteSource;
  note: string;
}

export interface BiomeLegendEntry {
  id: string;
  label: string;
  color: string;
  detail: string;
}

export interface BiomePaletteDiagnosticEntry extends BiomeLegendEntry {
  source: BiomePaletteSource;
  note: string;
  mode: BiomePaletteMode;
}

export type BiomeColorMap = Readonly<Record<string, string>>;

const TABLE: ReadonlyArray<readonly [string, number, number, number]> = [
  ['plains', 118, 159, 85], ['sunflower_plains', 130, 170, 82],
  ['forest', 66, 120, 65], ['flower_forest', 89, 139, 77],
  ['birch_forest', 96, 145, 78], ['old_growth_birch_forest', 84, 134, 74],
  ['dark_forest', 44, 86, 55], ['taiga', 72, 112, 85],
  ['old_growth_pine_taiga', 62, 101, 76], ['old_growth_spruce_taiga', 55, 94, 73],
  ['jungle', 48, 124, 49], ['sparse_jungle', 67, 139, 59],
  ['bamboo_jungle', 43, 115, 45], ['savanna', 177, 174, 87],
  ['savanna_plateau', 165, 157, 84], ['windswept_savanna', 142, 143, 91],
  ['desert', 219, 189, 112], ['badlands', 190, 104, 67],
  ['wooded_badlands', 171, 116, 74], ['eroded_badlands', 198, 116, 69],
  ['swamp', 83, 110, 63], ['mangrove_swamp', 70, 104, 66],
  ['meadow', 137, 172, 93], ['cherry_grove', 177, 143, 146],
  ['snowy_plains', 211, 222, 217], ['ice_spikes', 197, 219, 225],
  ['snowy_taiga', 163, 188, 179], ['frozen_river', 136, 181, 205],
  ['river', 76, 131, 176], ['ocean', 55, 108, 171],
  ['deep_ocean', 42, 83, 142], ['cold_ocean', 65, 122, 170],
  ['deep_cold_ocean', 50, 95, 145], ['frozen_ocean', 115, 166, 190],
  ['deep_frozen_ocean', 86, 135, 169], ['warm_ocean', 54, 156, 183],
  ['lukewarm_ocean', 57, 132, 184], ['deep_lukewarm_ocean', 47, 112, 164],
  ['beach', 215, 197, 128], ['snowy_beach', 216, 220, 203],
  ['stony_shore', 132, 135, 121], ['windswept_hills', 128, 139, 116],
  ['windswept_forest', 91, 120, 85], ['gravelly_mountains', 135, 139, 128],
  ['jagged_peaks', 176, 183, 178], ['frozen_peaks', 196, 210, 211],
  ['stony_peaks', 159, 150, 122], ['grove', 151, 176, 159],
  ['dripstone_caves', 120, 105, 89], ['lush_caves', 77, 134, 70],
  // Biomes of the carried versions beyond the overworld surface set: without these the
  // family rules would paint crimson and warped forests green and leave the End and the
  // Nether to the default green.
  ['windswept_gravelly_hills', 135, 139, 128], ['snowy_slopes', 206, 218, 216],
  ['pale_garden', 156, 164, 150], ['mushroom_fields', 128, 104, 132],
  ['deep_dark', 34, 44, 52], ['nether_wastes', 122, 46, 42],
  ['crimson_forest', 148, 42, 40], ['warped_forest', 44, 112, 106],
  ['soul_sand_valley', 92, 74, 60], ['basalt_deltas', 72, 70, 74],
  ['the_end', 222, 218, 166], ['end_highlands', 214, 210, 158],
  ['end_midlands', 206, 202, 152], ['end_barrens', 200, 196, 146],
  ['small_end_islands', 190, 186, 140], ['the_void', 18, 18, 24],
];

/** The carried surface colours of the vanilla biomes, keyed by full biome id. */
export const MINECRAFT_BIOME_SURFACE_PALETTE: ReadonlyMap<string, RGB> = new Map(
  TABLE.map(([path, r, g, b]) => [`minecraft:${path}`, rgb(r, g, b)]),
);

export const DEFAULT_BIOME_GREEN: RGB = rgb(111, 155, 95);

function tableColor(path: string): RGB {
  const found = MINECRAFT_BIOME_SURFACE_PALETTE.get(`minecraft:${path}`);
  if (!found) throw new Error(`missing anchor ${path}`);
  return found;
}

interface FamilyRule {
  matches: (path: string) => boolean;
  anchor: RGB;
  family: string;
}

const has = (path: string, ...words: string[]) => words.some((w) => path.includes(w));

const FAMILY_RULES: readonly FamilyRule[] = [
  { matches: (p) => has(p, 'lukewarm_ocean'), anchor: tableColor('lukewarm_ocean'), family: 'lukewarm ocean' },
  { matches: (p) => has(p, 'warm_ocean'), anchor: tableColor('warm_ocean'), family: 'warm ocean' },
  { matches: (p) => has(p, 'frozen_ocean'), anchor: tableColor('frozen_ocean'), family: 'frozen ocean' },
  { matches: (p) => p.includes('deep') && p.includes('ocean'), anchor: tableColor('deep_ocean'), family: 'deep ocean' },
  { matches: (p) => has(p, 'ocean'), anchor: tableColor('ocean'), family: 'ocean' },
  { matches: (p) => has(p, 'river'), anchor: tableColor('river'), family: 'river' },
  { matches: (p) => has(p, 'beach'), anchor: tableColor('beach'), family: 'beach' },
  { matches: (p) => p.includes('dark') && p.includes('forest'), anchor: tableColor('dark_forest'), family: 'dark forest' },
  { matches: (p) => has(p, 'rainforest', 'jungle'), anchor: tableColor('jungle'), family: 'jungle' },
  { matches: (p) => has(p, 'forest'), anchor: tableColor('forest'), family: 'forest' },
  { matches: (p) => has(p, 'taiga'), anchor: tableColor('taiga'), family: 'taiga' },
  { matches: (p) => has(p, 'swamp', 'marsh', 'mangrove'), anchor: tableColor('swamp'), family: 'swamp' },
  { matches: (p) => has(p, 'desert'), anchor: tableColor('desert'), family: 'desert' },
  { matches: (p) => has(p, 'badlands', 'mesa'), anchor: tableColor('badlands'), family: 'badlands' },
  { matches: (p) => has(p, 'savanna'), anchor: tableColor('savanna'), family: 'savanna' },
  { matches: (p) => has(p, 'snow', 'frozen', 'ice'), anchor: tableColor('snowy_plains'), family: 'snow' },
  { matches: (p) => has(p, 'peak'), anchor: tableColor('jagged_peaks'), family: 'peak' },
  { matches: (p) => has(p, 'mountain', 'alpine', 'highland'), anchor: tableColor('windswept_hills'), family: 'mountain' },
  { matches: (p) => has(p, 'meadow', 'grassland', 'prairie'), anchor: tableColor('meadow'), family: 'meadow' },
  { matches: (p) => has(p, 'tundra'), anchor: rgb(157, 166, 128), family: 'tundra' },
];

function biomePath(id: string): string {
  const colon = id.lastIndexOf(':');
  return colon < 0 ? id : id.slice(colon + 1);
}

function familyRuleFor(id: string): FamilyRule | undefined {
  const path = biomePath(id);
  return FAMILY_RULES.find((rule) => rule.matches(path));
}

export function isWaterBiomeId(id: string): boolean {
  const path = biomePath(id);
  return path.includes('ocean') || path.includes('river');
}

function brightnessBand(id: string, water: boolean): readonly [number, number] {
  const path = biomePath(id);
  if (water) return [64, 170];
  if (has(path, 'snow', 'ice', 'frozen')) return [176, 236];
  if (has(path, 'desert', 'beach')) return [124, 214];
  if (has(path, 'forest', 'taiga', 'jungle')) return [48, 150];
  return [58, 198];
}

function harmonize(color: RGB, id: string): RGB {
  const water = isWaterBiomeId(id);
  let c = color;
  const rule = familyRuleFor(id);
  if (rule) c = mixRgb(c, rule.anchor, water ? 0.42 : 0.24);
  const s = water ? 0.72 : 0.68;
  const lum = luminance(c);
  c = { r: lum + (c.r - lum) * s, g: lum + (c.g - lum) * s, b: lum + (c.b - lum) * s };
  const [min, max] = brightnessBand(id, water);
  const bandLum = luminance(c);
  if (bandLum > 0) {
    if (bandLum < min) c = mixRgb(c, rgb(min, min, min), 0.28);
    else if (bandLum > max) c = mixRgb(c, rgb(max, max, max), 0.25);
  }
  return roundClamp(c);
}

function roundClamp(c: RGB): RGB {
  const ch = (v: number) => clamp(Math.round(v), 0, 255);
  return rgb(ch(c.r), ch(c.g), ch(c.b));
}

function resolution(color: RGB, source: BiomePaletteSource, note: string): BiomeSurfaceColorResolution {
  const rounded = roundClamp(color);
  return { rgb: rounded, hex: rgbToHex(rounded), source, note };
}

export function resolveBiomeSurfaceColor(
  id: string,
  profileColors: BiomeColorMap = {},
  mode: BiomePaletteMode = 'surface',
): BiomeSurfaceColorResolution {
  const profile = Object.prototype.hasOwnProperty.call(profileColors, id)
    ? parseStrictHexColor(profileColors[id])
    : undefined;
  if (profile) {
    if (mode === 'original') return resolution(profile, 'profile', 'Original profile color');
    const note = mode === 'surface' ? 'Profile color harmonized' : `Profile ${mode} color harmonized`;
    return resolution(harmonize(profile, id), 'profile', note);
  }
  const table = MINECRAFT_BIOME_SURFACE_PALETTE.get(id);
  if (table) {
    if (mode === 'original') return resolution(table, 'minecraft-table', 'Original Minecraft palette table color');
    return resolution(harmonize(table, id), 'minecraft-table', 'Minecraft palette table harmonized');
  }
  const rule = familyRuleFor(id);
  if (rule) {
    return resolution(harmonize(rule.anchor, id), 'family-fallback', `Family fallback harmonized: ${rule.family}`);
  }
  return resolution(
    harmonize(DEFAULT_BIOME_GREEN, id),
    'default-fallback',
    'No profile, table, or family color; using default biome green',
  );
}

export function resolveBiomeSurfaceHex(id: string, profileColors?: BiomeColorMap, mode?: BiomePaletteMode): string {
  return resolveBiomeSurfaceColor(id, profileColors, mode).hex;
}

export function biomeDisplayName(id: string): string {
  return biomePath(id)
    .split(/[_-]+/)
    .filter((piece) => piece.length > 0)
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(' ');
}

/** Colour of a biome outside the filter selection. */
export const FILTERED_BIOME_COLOR = '#171b1d';

export interface MapBiomeColorLookupOptions {
  profileColors: BiomeColorMap;
  mode: BiomePaletteMode;
  biomeFilterEnabled: boolean;
  visibleBiomeIds: readonly string[];
}

/** The map's colour lookup: biome id to hex colour, greying out biomes outside an active filter. */
export function createMapBiomeColorLookup(options: MapBiomeColorLookupOptions): (id: string) => string {
  const filter = options.biomeFilterEnabled && options.visibleBiomeIds.length > 0 ? new Set(options.visibleBiomeIds) : undefined;
  const memo = new Map<string, string>();
  return (id) => {
    if (filter && !filter.has(id)) return FILTERED_BIOME_COLOR;
    let hex = memo.get(id);
    if (hex === undefined) {
      hex = resolveBiomeSurfaceHex(id, options.profileColors, options.mode);
      memo.set(id, hex);
    }
    return hex;
  };
}

export interface BiomeShareInput {
  id: string;
  percent?: number;
}

export interface BiomeLegendInput {
  topBiomes?: readonly BiomeShareInput[];
  profileColors?: BiomeColorMap;
  paletteMode?: BiomePaletteMode;
  limit?: number;
}

const LEGEND_PLACEHOLDER_IDS = ['minecraft:ocean', 'minecraft:plains', 'minecraft:forest', 'minecraft:desert'];

function percentText(percent: number | undefined): string {
  if (percent === undefined || !Number.isFinite(percent)) return '';
  const text = percent >= 10 ? percent.toFixed(0) : percent.toFixed(1);
  return `${text.endsWith('.0') ? text.slice(0, -2) : text}%`;
}

function legendSources(input: BiomeLegendInput): BiomeShareInput[] {
  const given = input.topBiomes ?? [];
  const list = given.length > 0 ? given : LEGEND_PLACEHOLDER_IDS.map((id) => ({ id }));
  const seen = new Set<string>();
  const unique = list.filter((entry) => {
    if (!entry.id || seen.has(entry.id)) return false;
    seen.add(entry.id);
    return true;
  });
  return unique.slice(0, input.limit ?? 5);
}

export function createBiomeLegendEntries(input: BiomeLegendInput): BiomeLegendEntry[] {
  return legendSources(input).map((entry) => ({
    id: entry.id,
    label: biomeDisplayName(entry.id),
    color: resolveBiomeSurfaceHex(entry.id, input.profileColors, input.paletteMode),
    detail: percentText(entry.percent),
  }));
}

export function createBiomePaletteDiagnostics(input: BiomeLegendInput): BiomePaletteDiagnosticEntry[] {
  const mode = input.paletteMode ?? 'surface';
  return legendSources(input).map((entry) => {
    const resolved = resolveBiomeSurfaceColor(entry.id, input.profileColors, mode);
    const percent = percentText(entry.percent);
    return {
      id: entry.id,
      label: biomeDisplayName(entry.id),
      color: resolved.hex,
      detail: percent ? `${percent} | ${resolved.note}` : resolved.note,
      source: resolved.source,
      note: resolved.note,
      mode,
    };
  });
}
