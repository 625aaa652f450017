/**
 * The structure catalogue of a source profile: its preview sources, and its structures,
 * structure sets and template pools with the namespaces they belong to and count in.
 */
import type { SourceProfileState } from '../sources/sourceProfileState';

/** The dimensions of a namespace no preview source names any for. */
export const ALL_DIMENSIONS = 'all dimensions';

export type StructureAccuracy = 'catalog' | 'counts-only';

export interface StructureSourceRow {
  key: string;
  name: string;
  kind: string;
  relativePath: string;
  namespaces: string[];
  dimensions: string[];
  selected: boolean;
}

export interface StructureNamespaceRow {
  namespace: string;
  structures: number;
  structureSets: number;
  templatePools: number;
  selectedSources: number;
  dimensions: string[];
  accuracy: StructureAccuracy;
}

export interface StructureRow {
  id: string;
  namespace: string;
  sourceLabel: string;
  dimensions: string[];
  setCount: number;
  templatePoolCount: number;
  markerStatus: 'ready';
  locateStatus: 'not_ported';
  accuracy: StructureAccuracy;
}

export interface StructureSetRow {
  id: string;
  namespace: string;
  sourceLabel: string;
  dimensions: string[];
  accuracy: StructureAccuracy;
}

export interface TemplatePoolRow {
  id: string;
  namespace: string;
  sourceLabel: string;
  accuracy: StructureAccuracy;
}

interface NamespaceCounts {
  structures: number;
  structureSets: number;
  templatePools: number;
}

/** The text before the first ":" ("unknown" when empty); an id without ":" is "minecraft"'s. */
export function structureIdNamespace(id: string): string {
  const colon = id.indexOf(':');
  if (colon < 0) return 'minecraft';
  return colon === 0 ? 'unknown' : id.slice(0, colon);
}

const byLocale = (a: string, b: string) => a.localeCompare(b);
export const uniqueSorted = (values: Iterable<string>) => [...new Set(values)].sort(byLocale);

/** The profile's preview sources, the selected ones first (all of them when none is chosen). */
function previewSourceRows(state: SourceProfileState): StructureSourceRow[] {
  const selection = state.snapshot.selectedPreviewSourceKeys;
  return (state.nativeSummary?.previewSources ?? [])
    .map((source) => ({
      key: source.key,
      name: source.name ?? source.key,
      kind: source.kind ?? '',
      relativePath: source.relativePath ?? '',
      namespaces: [...(source.namespaces ?? [])],
      dimensions: [...(source.dimensions ?? [])],
      selected: selection.length === 0 || selection.includes(source.key),
    }))
    .sort((a, b) => Number(b.selected) - Number(a.selected) || byLocale(a.name, b.name));
}

/** Per namespace, what it holds; every source's namespace is listed, and "minecraft" when nothing is. */
function countNamespaces(previewSources: StructureSourceRow[], structureIds: string[], setIds: string[], poolIds: string[]) {
  const counts = new Map<string, NamespaceCounts>();
  const countsOf = (namespace: string) => {
    let entry = counts.get(namespace);
    if (!entry) {
      entry = { structures: 0, structureSets: 0, templatePools: 0 };
      counts.set(namespace, entry);
    }
    return entry;
  };
  for (const row of previewSources) for (const namespace of row.namespaces) countsOf(namespace);
  for (const id of structureIds) countsOf(structureIdNamespace(id)).structures += 1;
  for (const id of setIds) countsOf(structureIdNamespace(id)).structureSets += 1;
  for (const id of poolIds) countsOf(structureIdNamespace(id)).templatePools += 1;
  if (counts.size === 0) countsOf('minecraft');
  return counts;
}

const catalogOrder = <T extends { id: string; namespace: string }>(rows: T[]) =>
  rows.sort((a, b) => byLocale(a.namespace, b.namespace) || byLocale(a.id, b.id));

export function buildStructureCatalog(state: SourceProfileState) {
  const worldgen = state.nativeSummary?.worldgen;
  const accuracy: StructureAccuracy = worldgen ? 'catalog' : 'counts-only';
  const previewSources = previewSourceRows(state);

  const sourcesOf = (namespace: string) => previewSources.filter((row) => row.namespaces.includes(namespace));
  const sourceLabel = (namespace: string) => sourcesOf(namespace)[0]?.name ?? namespace;
  const namespaceDimensions = (namespace: string) => {
    const dimensions = uniqueSorted(sourcesOf(namespace).flatMap((row) => row.dimensions));
    return dimensions.length > 0 ? dimensions : [ALL_DIMENSIONS];
  };

  const structureIds = worldgen?.structures ?? [];
  const setIds = worldgen?.structureSets ?? [];
  const poolIds = worldgen?.templatePools ?? [];
  const counts = countNamespaces(previewSources, structureIds, setIds, poolIds);

  const namespaces: StructureNamespaceRow[] = [...counts.entries()]
    .map(([namespace, c]) => ({
      namespace,
      ...c,
      selectedSources: sourcesOf(namespace).filter((row) => row.selected).length,
      dimensions: namespaceDimensions(namespace),
      accuracy,
    }))
    .sort((a, b) => b.structures - a.structures || b.structureSets - a.structureSets || byLocale(a.namespace, b.namespace));

  const structures: StructureRow[] = catalogOrder(
    structureIds.map((id) => {
      const namespace = structureIdNamespace(id);
      return {
        id,
        namespace,
        sourceLabel: sourceLabel(namespace),
        dimensions: namespaceDimensions(namespace),
        setCount: counts.get(namespace)!.structureSets,
        templatePoolCount: counts.get(namespace)!.templatePools,
        markerStatus: 'ready' as const,
        locateStatus: 'not_ported' as const,
        accuracy,
      };
    }),
  );
  const structureSets: StructureSetRow[] = catalogOrder(
    setIds.map((id) => {
      const namespace = structureIdNamespace(id);
      return { id, namespace, sourceLabel: sourceLabel(namespace), dimensions: namespaceDimensions(namespace), accuracy };
    }),
  );
  const templatePools: TemplatePoolRow[] = catalogOrder(
    poolIds.map((id) => {
      const namespace = structureIdNamespace(id);
      return { id, namespace, sourceLabel: sourceLabel(namespace), accuracy };
    }),
  );

  return { hasCatalog: worldgen !== undefined, previewSources, namespaces, structures, structureSets, templatePools };
}

export type StructureCatalog = ReturnType<typeof buildStructureCatalog>;
