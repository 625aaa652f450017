// The Structures workspace's three filter fields and the catalogue rows they let through.
import { ALL_DIMENSIONS, type StructureCatalog } from './structureCatalog';

export const ALL = 'all';

export interface StructureFilter {
  namespace: string;
  dimension: string;
  query: string;
}

export function defaultStructureFilter(): StructureFilter {
  return { namespace: ALL, dimension: ALL, query: '' };
}

const lower = (text: string) => text.toLocaleLowerCase('en-US');

/** The filter as applied: an unknown namespace is "all", an empty dimension "all", the query trimmed. */
function normalizeStructureFilter(catalog: StructureCatalog, filter: Partial<StructureFilter>): StructureFilter {
  const namespaceFilter = filter.namespace ?? ALL;
  return {
    namespace: namespaceFilter !== ALL && catalog.namespaces.some((row) => row.namespace === namespaceFilter) ? namespaceFilter : ALL,
    dimension: filter.dimension || ALL,
    query: (filter.query ?? '').trim(),
  };
}

/** The structures, sets and pools the filter lets through; pools have no dimension to filter by. */
export function filterStructureCatalog(catalog: StructureCatalog, filter: Partial<StructureFilter>) {
  const normalizedFilter = normalizeStructureFilter(catalog, filter);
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

  return {
    filter: normalizedFilter,
    visibleStructures: catalog.structures.filter((row) => namespaceMatches(row) && dimensionMatches(row) && queryMatches(row)),
    visibleStructureSets: catalog.structureSets.filter((row) => namespaceMatches(row) && dimensionMatches(row) && queryMatches(row)),
    visibleTemplatePools: catalog.templatePools.filter((row) => namespaceMatches(row) && queryMatches(row)),
  };
}
