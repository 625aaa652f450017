/**
 * What Parameter Discovery knows about worldgen controls before measuring them: the curated
 * English description list that suggests aliases, and the relevance a resource's name implies.
 */

export type ControlRelevance = 'height' | 'mountains' | 'rivers' | 'flatland' | 'biomes' | 'climate' | 'caves' | 'halvane' | 'atlas' | 'unknown';

export interface ControlDescription {
  id: string;
  /** Lower case; a token matches when the lower-cased resource id contains it. Empty matches all. */
  resourceTokens: readonly string[];
  /** Lower case; matched against the lower-cased setting key. Empty matches all. */
  settingTokens: readonly string[];
  relevance: readonly ControlRelevance[];
  alias: string;
  description: string;
}

export const CONTROL_DESCRIPTIONS_EN: readonly ControlDescription[] = [
  {
    id: 'continents-scale',
    resourceTokens: ['continent', 'continentalness', 'landmass'],
    settingTokens: ['xz_scale'],
    relevance: ['height', 'biomes'],
    alias: 'Continent size',
    description:
      'Horizontal scale of the continentalness noise: smaller values stretch continents larger, bigger values fragment land into islands.',
  },
  {
    id: 'continents-shift',
    resourceTokens: ['continent', 'continentalness', 'offset'],
    settingTokens: [],
    relevance: ['height'],
    alias: 'Land/ocean balance',
    description: 'Shifts the land/ocean threshold: raising it produces more land, lowering it more ocean.',
  },
  {
    id: 'erosion-strength',
    resourceTokens: ['erosion'],
    settingTokens: [],
    relevance: ['height', 'flatland', 'mountains'],
    alias: 'Erosion strength',
    description:
      'Controls how strongly terrain is flattened: higher erosion produces flatter, smoother landscapes; lower erosion keeps terrain rugged.',
  },
  {
    id: 'ridge-jaggedness',
    resourceTokens: ['ridge', 'jagged', 'peak'],
    settingTokens: [],
    relevance: ['mountains', 'height'],
    alias: 'Peak jaggedness',
    description: 'Shapes mountain ridge sharpness: higher values create more jagged peaks and cliffs.',
  },
  {
    id: 'mountain-height',
    resourceTokens: ['mountain', 'peak', 'hill'],
    settingTokens: ['argument1', 'argument2', 'y_scale'],
    relevance: ['mountains', 'height'],
    alias: 'Mountain height factor',
    description: 'Scales vertical mountain growth: higher values push peaks taller, lower values cap them into hills.',
  },
  {
    id: 'river-width',
    resourceTokens: ['river', 'stream'],
    settingTokens: ['xz_scale'],
    relevance: ['rivers'],
    alias: 'River size',
    description: 'Horizontal scale of the river noise: smaller values widen and lengthen river systems, larger values shrink them.',
  },
  {
    id: 'river-threshold',
    resourceTokens: ['river', 'stream'],
    settingTokens: [],
    relevance: ['rivers'],
    alias: 'River presence',
    description: 'Threshold-like control on river carving: moving it changes how much of the world qualifies as river.',
  },
  {
    id: 'temperature-scale',
    resourceTokens: ['temperature'],
    settingTokens: ['xz_scale'],
    relevance: ['climate', 'biomes'],
    alias: 'Climate zone size (temperature)',
    description: 'Horizontal scale of the temperature noise: smaller values make hot/cold climate bands larger and calmer.',
  },
  {
    id: 'temperature-shift',
    resourceTokens: ['temperature'],
    settingTokens: [],
    relevance: ['climate', 'biomes'],
    alias: 'Global temperature bias',
    description: 'Biases world temperature: raising it favors warm biomes (desert/savanna/jungle), lowering favors cold biomes (taiga/snow).',
  },
  {
    id: 'humidity-scale',
    resourceTokens: ['humidity', 'vegetation', 'moisture'],
    settingTokens: ['xz_scale'],
    relevance: ['climate', 'biomes'],
    alias: 'Climate zone size (humidity)',
    description: 'Horizontal scale of the humidity/vegetation noise: smaller values create larger contiguous wet or dry regions.',
  },
  {
    id: 'humidity-shift',
    resourceTokens: ['humidity', 'vegetation', 'moisture'],
    settingTokens: [],
    relevance: ['climate', 'biomes'],
    alias: 'Global humidity bias',
    description: 'Biases world humidity: raising it favors wet biomes (swamp/jungle), lowering favors dry biomes (desert/badlands).',
  },
  {
    id: 'weirdness',
    resourceTokens: ['weirdness', 'ridges'],
    settingTokens: [],
    relevance: ['biomes', 'mountains'],
    alias: 'Biome variant weirdness',
    description: 'Drives rare biome variants and ridge folding; strong changes reshuffle biome variants and ridge lines.',
  },
  {
    id: 'depth-offset',
    resourceTokens: ['depth', 'offset', 'base'],
    settingTokens: [],
    relevance: ['height'],
    alias: 'Base terrain height',
    description: 'Raises or lowers the base terrain surface relative to sea level.',
  },
  {
    id: 'cave-noise',
    resourceTokens: ['cave', 'spaghetti', 'noodle', 'cheese', 'aquifer'],
    settingTokens: [],
    relevance: ['caves'],
    alias: 'Cave shape',
    description: 'Shapes underground cave systems; surface metrics barely move, check cave views for the real effect.',
  },
  {
    id: 'first-octave',
    resourceTokens: [],
    settingTokens: ['firstoctave'],
    relevance: [],
    alias: 'Noise detail start (octave)',
    description:
      'Lowest noise octave: raising it adds fine detail but removes large-scale variation; one step doubles/halves the base frequency.',
  },
  {
    id: 'amplitude',
    resourceTokens: [],
    settingTokens: ['amplitudes'],
    relevance: [],
    alias: 'Noise layer strength',
    description: "Strength of one noise octave layer: higher values amplify that frequency band's contribution.",
  },
  {
    id: 'xz-scale-generic',
    resourceTokens: [],
    settingTokens: ['xz_scale'],
    relevance: [],
    alias: 'Horizontal feature size',
    description: 'Horizontal noise scale: smaller values enlarge features, larger values shrink and densify them.',
  },
  {
    id: 'y-scale-generic',
    resourceTokens: [],
    settingTokens: ['y_scale'],
    relevance: [],
    alias: 'Vertical stretch',
    description: 'Vertical noise scale: affects how features stretch or compress with height.',
  },
];

const SEMANTIC_RELEVANCE: ReadonlyArray<{ tokens: readonly string[]; tags: readonly ControlRelevance[] }> = [
  { tokens: ['temperature'], tags: ['climate', 'biomes'] },
  { tokens: ['humidity', 'vegetation', 'moisture'], tags: ['climate', 'biomes'] },
  { tokens: ['continent'], tags: ['height', 'biomes'] },
  { tokens: ['erosion'], tags: ['height', 'flatland', 'biomes'] },
  { tokens: ['river', 'stream'], tags: ['rivers'] },
  { tokens: ['ridge', 'weirdness'], tags: ['mountains', 'biomes'] },
  { tokens: ['biome', 'climate'], tags: ['biomes', 'climate'] },
];

const containsAny = (text: string, tokens: readonly string[]) => tokens.length === 0 || tokens.some((token) => text.includes(token));

/** The tags a resource's name implies, in first-added order without repeats. */
export function semanticRelevanceFor(resourceId: string): ControlRelevance[] {
  const id = resourceId.toLowerCase();
  const tags = new Set<ControlRelevance>();
  for (const row of SEMANTIC_RELEVANCE) {
    if (row.tokens.some((token) => id.includes(token))) for (const tag of row.tags) tags.add(tag);
  }
  return [...tags];
}

/** Matching entries, strongest first (one point each for non-empty resource and setting tokens). */
export function matchControlDescriptions(
  resourceId: string,
  settingKey: string,
  relevance: readonly ControlRelevance[],
  entries: readonly ControlDescription[] = CONTROL_DESCRIPTIONS_EN,
): ControlDescription[] {
  const id = resourceId.toLowerCase();
  const key = settingKey.toLowerCase();
  const matches = entries
    .filter(
      (entry) =>
        containsAny(id, entry.resourceTokens) &&
        containsAny(key, entry.settingTokens) &&
        (entry.relevance.length === 0 || relevance.length === 0 || entry.relevance.some((tag) => relevance.includes(tag))),
    )
    .map((entry, order) => ({ entry, order, strength: (entry.resourceTokens.length > 0 ? 1 : 0) + (entry.settingTokens.length > 0 ? 1 : 0) }));
  matches.sort((a, b) => b.strength - a.strength || a.order - b.order);
  return matches.map((match) => match.entry);
}
