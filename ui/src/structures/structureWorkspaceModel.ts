/**
 * The Structures & Rules workspace as one model of the current source profile state and three
 * filter fields: the structure, structure-set and template-pool catalogue grouped by namespace,
 * the preview sources that provide them, the marker and /locate readiness rows and the review of
 * the Structurify draft. Read-only: nothing here writes anything.
 */
import { buildStructurifyDraftExport, exportProfileName, selectedPreviewSources } from '../export/exportStudio';
import type { SourceProfileState } from '../sources/sourceProfileState';
import { buildStructureCatalog, uniqueSorted } from './structureCatalog';
import { ALL, filterStructureCatalog, type StructureFilter } from './structureFilter';

export { structureIdNamespace } from './structureCatalog';
export { defaultStructureFilter, type StructureFilter } from './structureFilter';

export interface LabelValueRow {
  label: string;
  value: string;
}

export function buildStructureWorkspaceModel(state: SourceProfileState, filter: Partial<StructureFilter> = {}) {
  const summary = state.nativeSummary;
  const catalog = buildStructureCatalog(state);
  const { previewSources, namespaces, structures, structureSets, templatePools } = catalog;
  const { filter: normalizedFilter, visibleStructures, visibleStructureSets, visibleTemplatePools } = filterStructureCatalog(catalog, filter);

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
      { label: 'Accuracy', value: catalog.hasCatalog ? 'Catalog IDs' : 'Counts only' },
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
