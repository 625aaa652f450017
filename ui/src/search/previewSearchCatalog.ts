/**
 * The Search workspace's catalogue: the biomes and structures that the selected sources of the
 * current profile and the vanilla baseline can produce, the query and namespace filter over
 * them, and the selection operations on the visible entries. Pure functions of their inputs.
 */
import { biomeDisplayName, MINECRAFT_BIOME_SURFACE_PALETTE } from '../render/biomeSurfacePalette';
import { rgbToHex } from '../render/color';
import {
  type ProfileStructurePlacementRule,
  resourceNamespace,
  type StructurePlacementAccuracy,
  structurePlacementAccuracy,
  structurePlacementRuleSet,
  VANILLA_PLACEMENT_SOURCE,
} from '../map/structurePlacement';

export type PreviewSearchTab = 'biomes' | 'structures';
export type PreviewSearchSupport = 'exact' | 'partial' | 'unsupported';

export interface PreviewSearchEntry {
  id: string;
  label: string;
  namespace: string;
  aliases: string[];
  sourceLabel: string;
  color?: string;
  support: PreviewSearchSupport;
  accuracy?: StructurePlacementAccuracy;
}

export interface PreviewSearchCatalog {
  biomes: PreviewSearchEntry[];
  structures: PreviewSearchEntry[];
  biomeNamespaces: string[];
  structureNamespaces: string[];
}

type ColorMap = Readonly<Record<string, string>>;

/** The parts of a profile state the catalogue reads (the summary's fields may be absent). */
export interface SearchCatalogProfile {
  snapshot: { selectedPreviewSourceKeys: readonly string[] };
  nativeSummary?: {
    previewSources: ReadonlyArray<{ key: string; name?: string; namespaces?: readonly string[] }>;
    worldgen?: { structures?: readonly string[]; placementRules?: readonly ProfileStructurePlacementRule[] };
    biomeColors?: ColorMap;
    biomeColorModes?: { surface?: ColorMap; grass?: ColorMap; foliage?: ColorMap; water?: ColorMap };
  } | null;
}

export const VANILLA_STRUCTURE_IDS: readonly string[] = [
  'ancient_city',
  'bastion_remnant',
  'buried_treasure',
  'desert_pyramid',
  'end_city',
  'fortress',
  'igloo',
  'jungle_pyramid',
  'mansion',
  'mineshaft',
  'mineshaft_mesa',
  'monument',
  'nether_fossil',
  'ocean_ruin_cold',
  'ocean_ruin_warm',
  'pillager_outpost',
  'ruined_portal',
  'shipwreck',
  'shipwreck_beached',
  'stronghold',
  'swamp_hut',
  'trail_ruins',
  'trial_chambers',
  'village_desert',
  'village_plains',
  'village_savanna',
  'village_snowy',
  'village_taiga',
].map((name) => `minecraft:${name}`);

const NATURAL = new Intl.Collator('en-US', { numeric: true, sensitivity: 'base' });
const PLAIN = new Intl.Collator('en-US');

/** Natural text order: digit runs numerically, case and accents ignored, plain locale order on ties. */
export function compareNaturalText(a: string, b: string): number {
  return NATURAL.compare(a, b) || PLAIN.compare(a, b);
}

function compareEntries(a: PreviewSearchEntry, b: PreviewSearchEntry): number {
  return compareNaturalText(a.label, b.label) || compareNaturalText(a.id, b.id);
}

function idPath(id: string): string {
  const colon = id.indexOf(':');
  return colon < 0 ? id : id.slice(colon + 1);
}

function aliasesOf(id: string, label: string): string[] {
  const path = idPath(id);
  return [path, path.replaceAll('_', ' '), label];
}

function selectedSources(profile: SearchCatalogProfile) {
  const summary = profile.nativeSummary;
  if (!summary) return [];
  const keys = new Set(profile.snapshot.selectedPreviewSourceKeys);
  return keys.size === 0 ? [...summary.previewSources] : summary.previewSources.filter((s) => keys.has(s.key));
}

function uniqueNatural(values: readonly string[]): string[] {
  return [...new Set(values)].sort(compareNaturalText);
}

export function buildPreviewSearchCatalog(profile: SearchCatalogProfile): PreviewSearchCatalog {
  const summary = profile.nativeSummary ?? undefined;
  const sources = selectedSources(profile);
  const allowed = new Set(['minecraft', ...sources.flatMap((s) => s.namespaces ?? [])]);
  const sourceLabel = (namespace: string) =>
    namespace === 'minecraft'
      ? VANILLA_PLACEMENT_SOURCE
      : (sources.find((s) => s.namespaces?.includes(namespace))?.name ?? 'Selected source stack');

  const colors = new Map<string, string>();
  for (const [id, rgb] of MINECRAFT_BIOME_SURFACE_PALETTE) colors.set(id, rgbToHex(rgb).toLowerCase());
  const modes = summary?.biomeColorModes;
  for (const map of [summary?.biomeColors, modes?.surface, modes?.grass, modes?.foliage, modes?.water]) {
    for (const [id, color] of Object.entries(map ?? {})) colors.set(id, color);
  }
  const biomes: PreviewSearchEntry[] = [];
  for (const [id, color] of colors) {
    const namespace = resourceNamespace(id);
    if (!allowed.has(namespace)) continue;
    const label = biomeDisplayName(id);
    biomes.push({
      id,
      label,
      namespace,
      aliases: aliasesOf(id, label),
      sourceLabel: sourceLabel(namespace),
      color,
      support: namespace === 'minecraft' ? 'partial' : 'exact',
    });
  }
  biomes.sort(compareEntries);

  const structureIds = new Set(VANILLA_STRUCTURE_IDS);
  for (const id of summary?.worldgen?.structures ?? []) {
    if (allowed.has(resourceNamespace(id))) structureIds.add(id);
  }
  const structures: PreviewSearchEntry[] = [...structureIds].map((id) => {
    const namespace = resourceNamespace(id);
    const label = biomeDisplayName(id);
    return {
      id,
      label,
      namespace,
      aliases: aliasesOf(id, label),
      sourceLabel: sourceLabel(namespace),
      support: namespace === 'minecraft' ? 'exact' : 'partial',
      accuracy: 'catalog',
    };
  });
  structures.sort(compareEntries);

  return {
    biomes,
    structures,
    biomeNamespaces: uniqueNatural(biomes.map((e) => e.namespace)),
    structureNamespaces: uniqueNatural(structures.map((e) => e.namespace)),
  };
}

/** Each structure's accuracy as placement decides it in the dimension. */
export function withStructurePlacementAccuracy(
  entries: readonly PreviewSearchEntry[],
  dimension: string,
  placementRules: readonly ProfileStructurePlacementRule[] = [],
): PreviewSearchEntry[] {
  const rules = structurePlacementRuleSet(placementRules);
  return entries.map((entry) => ({ ...entry, accuracy: structurePlacementAccuracy(entry.id, dimension, rules) }));
}

const haystacks = new WeakMap<PreviewSearchEntry, string>();

function haystackOf(entry: PreviewSearchEntry): string {
  let text = haystacks.get(entry);
  if (text === undefined) {
    text = [entry.id, entry.label, entry.namespace, entry.sourceLabel, entry.aliases.join(' ')].join(' ').toLocaleLowerCase('en-US');
    haystacks.set(entry, text);
  }
  return text;
}

export function filterPreviewSearchEntries(
  entries: readonly PreviewSearchEntry[],
  query: string,
  namespace = 'all',
): PreviewSearchEntry[] {
  const trimmed = query.trim().toLocaleLowerCase('en-US');
  const tokens = trimmed === '' ? [] : trimmed.split(/\s+/);
  return entries.filter(
    (entry) => (namespace === 'all' || entry.namespace === namespace) && tokens.every((token) => haystackOf(entry).includes(token)),
  );
}

export type VisibleSelectionOperation = 'select' | 'clear' | 'invert';

export function applyVisibleSelection(
  selectedIds: Iterable<string>,
  visibleIds: Iterable<string>,
  operation: VisibleSelectionOperation,
): Set<string> {
  const next = new Set(selectedIds);
  for (const id of visibleIds) {
    switch (operation) {
      case 'select':
        next.add(id);
        continue;
      case 'clear':
        next.delete(id);
        continue;
      case 'invert':
        if (next.has(id)) next.delete(id);
        else next.add(id);
        continue;
    }
    operation satisfies never;
  }
  return next;
}

export interface NamespaceGroup {
  namespace: string;
  selected: number;
  total: number;
}

/** One row per namespace of the tab's catalogue, in the order the namespaces first occur. */
export function previewSearchNamespaceGroups(entries: readonly PreviewSearchEntry[], selectedIds: readonly string[]): NamespaceGroup[] {
  const selected = new Set(selectedIds);
  const groups = new Map<string, NamespaceGroup>();
  for (const entry of entries) {
    let group = groups.get(entry.namespace);
    if (!group) {
      group = { namespace: entry.namespace, selected: 0, total: 0 };
      groups.set(entry.namespace, group);
    }
    group.total += 1;
    if (selected.has(entry.id)) group.selected += 1;
  }
  return [...groups.values()];
}

export function previewSearchCounts(input: {
  entries: readonly PreviewSearchEntry[];
  visible: readonly PreviewSearchEntry[];
  selectedIds: readonly string[];
}): { total: string; visible: string; selected: string; unsupported: string } {
  const unsupported = input.visible.filter((e) => (e.accuracy ?? e.support) === 'unsupported' || e.support === 'unsupported').length;
  return {
    total: `${input.entries.length} total`,
    visible: `${input.visible.length} visible`,
    selected: `${input.selectedIds.length} selected`,
    unsupported: `${unsupported} unsupported`,
  };
}

/** Settings keep selections as sorted lists. */
export function selectionList(ids: Iterable<string>): string[] {
  return [...new Set(ids)].sort();
}
