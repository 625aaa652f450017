// The native summary of a source profile, as the load_source_profile_summary command answers it
// and the page reads it; its records are the contract's.
import type { NativeSourceProfileInventoryCounts } from './nativeCommands.generated';

export type {
  NativeBiomeColorModes,
  NativeRuntimeIdentity,
  NativeSourceProfileInventoryCounts,
  NativeSourceProfileKind,
  NativeSourceProfilePreviewSource,
  NativeSourceProfileSummary,
  NativeSourceProfileWorldgenCatalog,
  NativeStructurePlacementRule,
} from './nativeCommands.generated';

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
] as const satisfies ReadonlyArray<keyof NativeSourceProfileInventoryCounts>;

type InventoryCountKey = (typeof INVENTORY_COUNT_KEYS)[number];

export function emptyInventoryCounts(): NativeSourceProfileInventoryCounts {
  // Does not compile while the list lacks one of the record's keys.
  const counts = Object.fromEntries(INVENTORY_COUNT_KEYS.map((key) => [key, 0])) as Record<InventoryCountKey, number>;
  return counts;
}

export type BiomeColorMap = Record<string, string>;
