// The native summary of a source profile, as the load_source_profile_summary command answers it
// and the page reads it.

export type NativeSourceProfileKind = 'directory' | 'file';

/** A source of an older summary may lack its counts; only the key is always there. */
export interface NativeSourceProfilePreviewSource {
  key: string;
  name?: string;
  kind?: string;
  relativePath?: string;
  namespaces?: string[];
  dimensions?: string[];
  worldgenEntries?: number;
  structureEntries?: number;
  customDimensions?: string[];
  version?: string;
  contentFingerprint?: string;
}

export const INVENTORY_COUNT_KEYS = [
  'mods',
  'datapacks',
  'resourcepacks',
  'configs',
  'namespaces',
  'dimensions',
  'structures',
  'structureSets',
  'densityFunctions',
  'noises',
  'biomes',
  'templatePools',
  'previewSources',
  'warnings',
] as const;
export type NativeSourceProfileInventoryCounts = Record<(typeof INVENTORY_COUNT_KEYS)[number], number>;

export function emptyInventoryCounts(): NativeSourceProfileInventoryCounts {
  return Object.fromEntries(INVENTORY_COUNT_KEYS.map((key) => [key, 0])) as NativeSourceProfileInventoryCounts;
}

export interface NativeRuntimeIdentity {
  minecraftVersion: string;
  loaderId: string;
  loaderVersion: string;
}

export interface NativeStructurePlacementRule {
  setId: string;
  structures: string[];
  spacing: number;
  separation: number;
  salt: number;
  spreadType: string;
  frequency: number | null;
  frequencyMethod: string | null;
  source: string;
}

export interface NativeSourceProfileWorldgenCatalog {
  structures: string[];
  structureSets: string[];
  templatePools: string[];
  placementRules: NativeStructurePlacementRule[];
}

export type BiomeColorMap = Record<string, string>;

export interface NativeBiomeColorModes {
  surface: BiomeColorMap;
  grass: BiomeColorMap;
  foliage: BiomeColorMap;
  water: BiomeColorMap;
}

export interface NativeSourceProfileSummary {
  schema?: string;
  profileName: string;
  sourcePath?: string;
  sourceKind?: NativeSourceProfileKind;
  fingerprint?: string;
  runtimeIdentity?: NativeRuntimeIdentity;
  inventory: NativeSourceProfileInventoryCounts;
  previewSources: NativeSourceProfilePreviewSource[];
  worldgen?: NativeSourceProfileWorldgenCatalog;
  biomeColors?: BiomeColorMap;
  biomeColorModes?: NativeBiomeColorModes;
  warnings: string[];
}
