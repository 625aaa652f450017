// What the Sources workspace shows, as plain functions of the profile state: the counts, the
// preview sources in their groups and natural order, the check boxes, the compact fingerprint
// and the dimensions offered to the Map panel.
import { vanillaDimensionsForVersion, type MinecraftVersionId } from '../render/minecraftVersion';
import {
  emptyInventoryCounts,
  type NativeSourceProfileInventoryCounts,
  type NativeSourceProfilePreviewSource,
  type NativeSourceProfileSummary,
} from '../bridge/nativeSourceProfileSummary';
import { sourceProfileFingerprint, type SourceProfileState } from './sourceProfileState';

export const SOURCE_GROUPS = [
  { id: 'worldgen', title: 'Worldgen' },
  { id: 'dimension', title: 'Dimensions' },
  { id: 'structure', title: 'Structures' },
  { id: 'datapack', title: 'Datapacks' },
] as const;
export type SourceGroupId = (typeof SOURCE_GROUPS)[number]['id'];

export const INVENTORY_ROWS: ReadonlyArray<{ label: string; key: keyof NativeSourceProfileInventoryCounts }> = [
  { label: 'Mods', key: 'mods' },
  { label: 'Datapacks', key: 'datapacks' },
  { label: 'Namespaces', key: 'namespaces' },
  { label: 'Dimensions', key: 'dimensions' },
  { label: 'Structures', key: 'structures' },
  { label: 'Structure Sets', key: 'structureSets' },
  { label: 'Density Functions', key: 'densityFunctions' },
  { label: 'Noises', key: 'noises' },
  { label: 'Biomes', key: 'biomes' },
  { label: 'Template Pools', key: 'templatePools' },
];

const VANILLA_DIMENSION_IDS = new Set(['minecraft:overworld', 'minecraft:the_nether', 'minecraft:the_end']);

const naturalCollator = new Intl.Collator('en-US', { numeric: true, sensitivity: 'base' });

/** Natural order: digit runs by value, case and accents ignored; plain locale order breaks ties. */
export function naturalCompare(a: string, b: string): number {
  return naturalCollator.compare(a, b) || a.localeCompare(b);
}

function compareSources(a: NativeSourceProfilePreviewSource, b: NativeSourceProfilePreviewSource): number {
  return (
    naturalCollator.compare(a.name ?? '', b.name ?? '') ||
    naturalCollator.compare(a.relativePath ?? '', b.relativePath ?? '') ||
    naturalCompare(a.key, b.key)
  );
}

/** Listed while "Show all" is off: a source with worldgen data (an older summary: with a namespace or dimension). */
export function carriesWorldgen(source: NativeSourceProfilePreviewSource): boolean {
  if (typeof source.worldgenEntries === 'number') return source.worldgenEntries > 0;
  return (source.namespaces?.length ?? 0) > 0 || (source.dimensions?.length ?? 0) > 0;
}

export function addedDimensions(source: NativeSourceProfilePreviewSource): string[] {
  if (source.customDimensions) return source.customDimensions;
  return (source.dimensions ?? []).filter((d) => !VANILLA_DIMENSION_IDS.has(d));
}

export function sourceGroup(source: NativeSourceProfilePreviewSource): SourceGroupId {
  if (source.kind === 'datapack_zip') return 'datapack';
  if (addedDimensions(source).length > 0) return 'dimension';
  if ((source.structureEntries ?? 0) > 0) return 'structure';
  return 'worldgen';
}

export function sourceMetaLine(source: NativeSourceProfilePreviewSource): string {
  const dimensions = source.dimensions ?? [];
  if (dimensions.length > 0) return dimensions.join(', ');
  if ((source.structureEntries ?? 0) > 0) return `${source.structureEntries} structure resources`;
  if (source.relativePath) return source.relativePath;
  return (source.namespaces ?? []).join(', ');
}

export function sourceTooltip(source: NativeSourceProfilePreviewSource): string {
  return `${source.relativePath ?? ''} | ${(source.namespaces ?? []).join(', ')}`;
}

/** Up to 48 characters whole; longer: the first 24, "…", the last 16. */
export function compactFingerprint(text: string): string {
  return text.length <= 48 ? text : `${text.slice(0, 24)}…${text.slice(-16)}`;
}

export function selectedSourceCount(state: SourceProfileState): number {
  const selected = state.snapshot.selectedPreviewSourceKeys.length;
  return selected > 0 ? selected : (state.nativeSummary?.previewSources.length ?? 0);
}

export interface SourceCheck {
  checked: boolean;
  disabled: boolean;
}

export interface SourceRow extends SourceCheck {
  key: string;
  name: string;
  meta: string;
  tooltip: string;
}

export interface SourceGroupView {
  id: SourceGroupId;
  title: string;
  rows: SourceRow[];
  emptyText: string;
}

export interface SourceListView {
  /** Sources without worldgen data, counted whether shown or not. */
  hiddenCodeMods: number;
  showAllLabel: string;
  showAllTooltip: string;
  /** Empty when the summary has no preview sources. */
  groups: SourceGroupView[];
}

export function sourceListView(summary: NativeSourceProfileSummary | undefined, selection: readonly string[], showAll: boolean): SourceListView {
  const sources = summary?.previewSources ?? [];
  const hiddenCodeMods = sources.filter((s) => !carriesWorldgen(s)).length;
  const view: SourceListView = {
    hiddenCodeMods,
    showAllLabel: `Show all (${hiddenCodeMods} code mods hidden)`,
    showAllTooltip: `${hiddenCodeMods} pure code mods without worldgen data are hidden`,
    groups: [],
  };
  if (sources.length === 0) return view;
  const selected = new Set(selection);
  const byGroup = new Map<SourceGroupId, NativeSourceProfilePreviewSource[]>(SOURCE_GROUPS.map((g) => [g.id, []]));
  for (const source of sources) {
    if (showAll || carriesWorldgen(source)) byGroup.get(sourceGroup(source))!.push(source);
  }
  view.groups = SOURCE_GROUPS.map((group) => ({
    id: group.id,
    title: group.title,
    emptyText: `No ${group.title.toLowerCase()} sources in the loaded profile.`,
    rows: byGroup
      .get(group.id)!
      .sort(compareSources)
      .map((source) => ({
        key: source.key,
        name: source.name || source.key,
        meta: sourceMetaLine(source),
        tooltip: sourceTooltip(source),
        // An empty selection means every source; the one source left selected cannot be switched off.
        checked: selection.length === 0 || selected.has(source.key),
        disabled: selection.length === 1 && selected.has(source.key),
      })),
  }));
  return view;
}

export interface LoadedProfileView {
  profileName: string;
  profileTooltip: string;
  activeChip: string;
  activeHighlighted: boolean;
  warningCount: number;
  counts: Array<{ label: string; value: number }>;
  fingerprint: string;
  fingerprintTooltip: string;
}

export function loadedProfileView(state: SourceProfileState, minecraftVersion: string): LoadedProfileView {
  const summary = state.nativeSummary;
  const inventory = summary?.inventory ?? emptyInventoryCounts();
  const active = selectedSourceCount(state);
  const fullFingerprint = summary?.fingerprint ?? sourceProfileFingerprint(state.snapshot, minecraftVersion);
  return {
    profileName: state.snapshot.profileName || 'Vanilla',
    profileTooltip: summary?.sourcePath ?? '',
    activeChip: `${active} / ${inventory.previewSources ?? 0}`,
    activeHighlighted: active > 0,
    warningCount: summary?.warnings.length ?? 0,
    counts: INVENTORY_ROWS.map((row) => ({ label: row.label, value: inventory[row.key] ?? 0 })),
    fingerprint: compactFingerprint(fullFingerprint),
    fingerprintTooltip: fullFingerprint,
  };
}

export function sourcesStatusLine(busy: boolean, state: SourceProfileState): string {
  if (busy) return 'Loading profile...';
  return state.message || 'Ready';
}

/** The Map panel's dimension list: the current one, the version's vanilla ones and those of the selected sources. */
export function dimensionChoices(
  currentDimension: string,
  minecraftVersion: MinecraftVersionId,
  state: SourceProfileState,
): string[] {
  const sources = state.nativeSummary?.previewSources ?? [];
  const selection = new Set(state.snapshot.selectedPreviewSourceKeys);
  const chosen = selection.size > 0 ? sources.filter((s) => selection.has(s.key)) : sources;
  const all = [currentDimension, ...vanillaDimensionsForVersion(minecraftVersion), ...chosen.flatMap((s) => s.dimensions ?? [])];
  return [...new Set(all.filter((d) => d !== ''))].sort();
}
