/**
 * The Structures & Rules workspace as one model of the current source profile state and three
 * filter fields: the structure, structure-set and template-pool catalogue grouped by namespace,
 * the preview sources that provide them, the marker and /locate readiness rows and the review of
 * the Structurify draft. Read-only: nothing here writes anything.
 */
import { buildStructurifyDraftExport, exportProfileName, selectedPreviewSources } from '../export/exportStudio';
import type { SourceProfileState } from '../sources/sourceProfileState';

export const ALL = 'all';
export const ALL_DIMENSIONS = 'all dimensions';

export interface StructureFilter {
  namespace: string;
  dimension: string;
  query: string;
}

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

export interface LabelValueRow {
  label: string;
  value: string;
}

export function defaultStructureFilter(): StructureFilter {
  return { namespace: ALL, dimension: ALL, query: '' };
}

/** The text before the first ":" ("unknown" when empty); an id without ":" is "minecraft"'s. */
export function structureIdNamespace(id: string): string {
  const colon = id.indexOf(':');
  if (colon < 0) return 'minecraft';
  return colon === 0 ? 'unknown' : id.slice(0, colon);
}

const byLocale = (a: string, b: string) => a.localeCompare(b);
const uniqueSorted = (values: Iterable<string>) => [...new Set(values)].sort(byLocale);
const lower = (text: string) => text.toLocaleLowerCase('en-US');

export function buildStructureWorkspaceModel(state: SourceProfileState, filter: Partial<StructureFilter> = {}) {
  const summary = state.nativeSummary;
  const worldgen = summary?.worldgen;
  const accuracy: StructureAccuracy = worldgen ? 'catalog' : 'counts-only';
  const selection = state.snapshot.selectedPreviewSourceKeys;

  const previewSources: StructureSourceRow[] = (summary?.previewSources ?? [])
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

  const sourcesOf = (namespace: string) => previewSources.filter((row) => row.namespaces.includes(namespace));
  const sourceLabel = (namespace: string) => sourcesOf(namespace)[0]?.name ?? namespace;
  const namespaceDimensions = (namespace: string) => {
    const dimensions = uniqueSorted(sourcesOf(namespace).flatMap((row) => row.dimensions));
    return dimensions.length > 0 ? dimensions : [ALL_DIMENSIONS];
  };

  const structureIds = worldgen?.structures ?? [];
  const setIds = worldgen?.structureSets ?? [];
  const poolIds = worldgen?.templatePools ?? [];

  const counts = new Map<string, { structures: number; structureSets: number; templatePools: number }>();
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

  const namespaces: StructureNamespaceRow[] = [...counts.entries()]
    .map(([namespace, c]) => ({
      namespace,
      ...c,
      selectedSources: sourcesOf(namespace).filter((row) => row.selected).length,
      dimensions: namespaceDimensions(namespace),
      accuracy,
    }))
    .sort((a, b) => b.structures - a.structures || b.structureSets - a.structureSets || byLocale(a.namespace, b.namespace));

  const catalogOrder = <T extends { id: string; namespace: string }>(rows: T[]) =>
    rows.sort((a, b) => byLocale(a.namespace, b.namespace) || byLocale(a.id, b.id));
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

  const namespaceFilter = filter.namespace ?? ALL;
  const normalizedFilter: StructureFilter = {
    namespace: namespaceFilter !== ALL && namespaces.some((row) => row.namespace === namespaceFilter) ? namespaceFilter : ALL,
    dimension: filter.dimension || ALL,
    query: (filter.query ?? '').trim(),
  };
  const query = lower(normalizedFilter.query);
  const namespaceMatches = (row: { namespace: string }) =>
    normalizedFilter.namespace === ALL || row.namespace === normalizedFilter.namespace;
  const dimensionMatches = (row: { dimensions: string[] }) =>
    normalizedFilter.dimension === ALL ||
    row.dimensions.length === 0 ||
    row.dimensions.includes(ALL_DIMENSIONS) ||
    row.dimensions.includes(normalizedFilter.dimension);
  const queryMatches = (row: { id: string; namespace: string; sourceLabel: string }) =>
    query === '' || lower(`${row.id} ${row.namespace} ${row.sourceLabel}`).includes(query);

  const visibleStructures = structures.filter((row) => namespaceMatches(row) && dimensionMatches(row) && queryMatches(row));
  const visibleStructureSets = structureSets.filter((row) => namespaceMatches(row) && dimensionMatches(row) && queryMatches(row));
  const visibleTemplatePools = templatePools.filter((row) => namespaceMatches(row) && queryMatches(row));

  const draft = buildStructurifyDraftExport(state);
  return {
    profileName: exportProfileName(state),
    status: state.status,
    filter: normalizedFilter,
    summaryRows: [
      { label: 'Structures', value: String(summary?.inventory.structures ?? structures.length) },
      { label: 'Sets', value: String(summary?.inventory.structureSets ?? structureSets.length) },
      { label: 'Pools', value: String(summary?.inventory.templatePools ?? templatePools.length) },
      { label: 'Sources', value: String(selectedPreviewSources(state).length) },
    ] as LabelValueRow[],
    namespaces,
    namespaceOptions: [ALL, ...namespaces.map((row) => row.namespace)],
    dimensionOptions: [ALL, ...uniqueSorted(previewSources.flatMap((row) => row.dimensions))],
    previewSources,
    structures,
    structureSets,
    templatePools,
    visibleStructures,
    visibleStructureSets,
    visibleTemplatePools,
    markerRows: [
      { label: 'Marker overlay', value: 'Not ported' },
      { label: 'Catalog candidates', value: String(visibleStructures.length) },
      { label: 'Footprints', value: 'Needs native/map pass' },
      { label: 'Accuracy', value: worldgen ? 'Catalog IDs' : 'Counts only' },
    ] as LabelValueRow[],
    locateRows: [
      { label: 'Runtime /locate', value: 'Manual review' },
      { label: 'Comparison samples', value: 'Not captured' },
      { label: 'Dimension filter', value: normalizedFilter.dimension === ALL ? 'All' : normalizedFilter.dimension },
      { label: 'Live world writes', value: 'Blocked' },
    ] as LabelValueRow[],
    review: {
      draft,
      namespaceRules: draft.structure_namespaces.length,
      structureRules: draft.structures.length,
      structureSetRules: draft.structure_sets.length,
      writePolicy: 'review-only' as const,
      liveWorldWrites: false as const,
    },
    unavailableRows: [
      { label: 'Marker locate parity', value: 'Not ported' },
      { label: 'Runtime /locate samples', value: 'Not captured' },
      { label: 'Structure rule editing', value: 'Draft export only' },
      { label: 'Live config writes', value: 'Blocked' },
    ] as LabelValueRow[],
  };
}

export type StructureWorkspaceModel = ReturnType<typeof buildStructureWorkspaceModel>;

/** The filter after a model change: a namespace or dimension no longer offered returns to "all". */
export function reconcileStructureFilter(filter: StructureFilter, model: StructureWorkspaceModel): StructureFilter {
  return {
    namespace: model.namespaceOptions.includes(filter.namespace) ? filter.namespace : ALL,
    dimension: model.dimensionOptions.includes(filter.dimension) ? filter.dimension : ALL,
    query: filter.query,
  };
}
