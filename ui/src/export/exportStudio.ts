/**
 * The Export workspace's review documents, built on the page from the current source profile
 * state: the profile manifest, the Structurify draft and the pregen job draft (in the pregen job
 * manifest format), their file names, and the rows the workspace shows. None of them is written
 * by a native command; they leave the page as clipboard text or as JSON downloads.
 */
import type { NativeSourceProfilePreviewSource } from '../bridge/nativeSourceProfileSummary';
import type { SourceProfileState } from '../sources/sourceProfileState';

export const PROFILE_MANIFEST_SCHEMA = 'veyra-relief-lab-next.profile-manifest.v1';
export const STRUCTURIFY_DRAFT_SCHEMA = 'veyra-relief-lab.structurify-draft.v1';
export const PREGEN_JOB_SCHEMA = 'veyra-relief-lab.pregen-job.v1';
export const TUNING_PRESET_FILE_NAME = 'veyra-vrl-next-preset.json';
export const EXPORT_HUB_READY = 'Export hub ready.';

export interface ExportRow {
  label: string;
  value: string;
}

export type ExportArtifactId = 'profile-manifest' | 'structurify-draft' | 'tuning-preset' | 'pregen-job';

export interface ExportStudioArtifact {
  id: ExportArtifactId;
  label: string;
  fileName: string;
  status: string;
  detail: string;
  copyLabel: string;
  canDownload: boolean;
}

export interface ExportStudioReview {
  profileName: string;
  summaryRows: ExportRow[];
  artifacts: ExportStudioArtifact[];
  safetyRows: ExportRow[];
  pregenRows: ExportRow[];
}

export function exportProfileName(state: SourceProfileState): string {
  return state.nativeSummary?.profileName || state.snapshot.profileName || 'Vanilla';
}

/** Lower case; every run of characters other than a-z, 0-9, ".", "_" and "-" becomes one "-". */
export function safeProfileExportName(name: string | undefined): string {
  const stem = (name ?? '').toLowerCase().replace(/[^a-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
  return stem === '' ? 'veyra-relief-lab' : stem;
}

function exportBaseName(state: SourceProfileState): string {
  return safeProfileExportName(exportProfileName(state));
}

/** The selected sources (all of them when the selection is empty), ordered by key. */
export function selectedPreviewSources(state: SourceProfileState): NativeSourceProfilePreviewSource[] {
  const sources = state.nativeSummary?.previewSources ?? [];
  const keys = state.snapshot.selectedPreviewSourceKeys;
  const chosen = keys.length === 0 ? [...sources] : sources.filter((source) => keys.includes(source.key));
  return chosen.sort((a, b) => a.key.localeCompare(b.key));
}

function exportSourcePath(state: SourceProfileState): string | undefined {
  return state.nativeSummary?.sourcePath || state.snapshot.sourcePath || undefined;
}

function timeStamp(now: number): string {
  return new Date(now).toISOString();
}

export function buildProfileManifestExport(state: SourceProfileState, now: number = Date.now()) {
  const summary = state.nativeSummary;
  const { snapshot } = state;
  const sourcePath = exportSourcePath(state);
  return {
    schema: PROFILE_MANIFEST_SCHEMA,
    generatedAt: timeStamp(now),
    profile: {
      name: exportProfileName(state),
      ...(sourcePath !== undefined ? { sourcePath } : {}),
      fingerprint: summary?.fingerprint ?? 'vanilla',
      status: state.status,
    },
    mapTarget: { seed: snapshot.seed, dimension: snapshot.dimension, mapViewMode: snapshot.mapViewMode, yLevel: snapshot.yLevel },
    ...(summary ? { inventory: summary.inventory } : {}),
    selectedPreviewSources: selectedPreviewSources(state),
    warnings: summary?.warnings ?? [],
  };
}

export function buildStructurifyDraftExport(state: SourceProfileState, now: number = Date.now()) {
  const summary = state.nativeSummary;
  const worldgen = summary?.worldgen;
  const sources = selectedPreviewSources(state);
  const fromCatalog = (ids: readonly string[] | undefined, counted: number | undefined) =>
    ids && ids.length > 0 ? ids.length : (counted ?? 0);
  const namespaces = [...new Set(sources.flatMap((source) => source.namespaces ?? []))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    schema: STRUCTURIFY_DRAFT_SCHEMA,
    generatedAt: timeStamp(now),
    sourceProfile: exportProfileName(state),
    note: 'Draft only. Review in Structurify before using in a live pack. VRL currently exports counts and source namespaces, not live-world writes.',
    config_version: '2.0.22',
    general: {
      disable_all_structures: false,
      prevent_structure_overlap: false,
      enable_global_spacing_and_separation_modifier: false,
      global_spacing_and_separation_modifier: 1,
    },
    catalog: {
      structures: fromCatalog(worldgen?.structures, summary?.inventory.structures),
      structureSets: fromCatalog(worldgen?.structureSets, summary?.inventory.structureSets),
      templatePools: summary?.inventory.templatePools ?? 0,
      selectedPreviewSources: sources.length,
      accuracy: worldgen ? 'catalog' : 'counts-only',
    },
    structure_namespaces: (namespaces.length > 0 ? namespaces : ['minecraft']).map((namespace) => ({
      namespace,
      disabled: false,
      accuracy: namespace === 'minecraft' ? 'minecraft-default' : 'source-preview',
    })),
    structures: (worldgen?.structures ?? []).map((id) => ({
      id,
      disabled: false,
      accuracy: 'catalog',
      note: 'Populate placement rules after verifying runtime behavior.',
    })),
    structure_sets: (worldgen?.structureSets ?? []).map((id) => ({
      id,
      disabled: false,
      frequency: 1,
      spacing: null,
      separation: null,
      salt: null,
      accuracy: 'catalog',
    })),
  };
}

export function buildPregenJobDraftExport(state: SourceProfileState, now: number = Date.now()) {
  const name = exportProfileName(state);
  const sourcePath = exportSourcePath(state);
  return {
    schema: PREGEN_JOB_SCHEMA,
    jobId: `${exportBaseName(state)}-${now}`,
    createdAt: timeStamp(now),
    // The companion mod's runner targets this game version whatever version the map shows.
    minecraftVersion: '1.21.1',
    loader: 'neoforge',
    seed: state.snapshot.seed,
    dimension: state.snapshot.dimension,
    worldName: `${name} Pregen Test`,
    sourceProfile: {
      name,
      ...(sourcePath !== undefined ? { sourcePath } : {}),
      selectedPreviewSources: selectedPreviewSources(state).map((source) => ({
        key: source.key,
        name: source.name,
        kind: source.kind,
        relativePath: source.relativePath,
        namespaces: source.namespaces,
        dimensions: source.dimensions,
      })),
    },
    steps: [
      { id: 'step-1', status: 'open', shape: 'circle', center: [0, 0], radiusBlocks: 512, pattern: 'concentric', resourceProfile: 'medium' },
    ],
    safety: { liveInstanceWrite: false, requiresExplicitWorkspace: true, requiresEulaConfirmation: true, launchesProcess: false },
  };
}

/** Structure, set and pool counts of the review: the catalogue's lists, else the inventory. */
function reviewCounts(state: SourceProfileState): { structures: number; sets: number; pools: number } {
  const summary = state.nativeSummary;
  if (!summary) return { structures: 0, sets: 0, pools: 0 };
  if (summary.worldgen) {
    return {
      structures: summary.worldgen.structures.length,
      sets: summary.worldgen.structureSets.length,
      pools: summary.worldgen.templatePools.length,
    };
  }
  return {
    structures: summary.inventory.structures ?? 0,
    sets: summary.inventory.structureSets ?? 0,
    pools: summary.inventory.templatePools ?? 0,
  };
}

export function buildExportStudioReview(
  state: SourceProfileState,
  activeTuningChanges: number,
  importedPresets: number,
): ExportStudioReview {
  const base = exportBaseName(state);
  const sources = selectedPreviewSources(state).length;
  const { structures, sets, pools } = reviewCounts(state);
  const notes = state.nativeSummary?.warnings.length ?? 0;
  const artifact = (fields: Omit<ExportStudioArtifact, 'copyLabel'>): ExportStudioArtifact => ({ ...fields, copyLabel: 'Copy JSON' });
  return {
    profileName: exportProfileName(state),
    summaryRows: [
      { label: 'Profile', value: exportProfileName(state) },
      { label: 'Sources', value: String(sources) },
      { label: 'Structures', value: `${structures} / ${sets}` },
      { label: 'Pregen', value: 'Draft' },
    ],
    artifacts: [
      artifact({
        id: 'profile-manifest',
        label: 'Profile manifest',
        fileName: `${base}.veyra-pack-profile.json`,
        status: state.status === 'restored' ? 'Ready' : 'Vanilla',
        detail: `${sources} selected sources, ${notes} notes`,
        canDownload: true,
      }),
      artifact({
        id: 'structurify-draft',
        label: 'Structurify draft',
        fileName: `${base}.structurify-draft.json`,
        status: `${structures} structures`,
        detail: state.nativeSummary?.worldgen ? `${sets} sets, ${pools} pools` : 'Counts-only draft',
        canDownload: true,
      }),
      artifact({
        id: 'tuning-preset',
        label: 'Tuning preset',
        fileName: TUNING_PRESET_FILE_NAME,
        status: activeTuningChanges > 0 ? `${activeTuningChanges} active changes` : 'No active changes',
        detail: importedPresets > 0 ? `${importedPresets} imported presets available` : 'Export current active tuning only',
        canDownload: activeTuningChanges > 0,
      }),
      artifact({
        id: 'pregen-job',
        label: 'Pregen job',
        fileName: `${base}.pregen-job-draft.json`,
        status: 'Draft only',
        detail: 'Requires review before workspace or launch planning',
        canDownload: true,
      }),
    ],
    safetyRows: [
      { label: 'Live writes', value: 'Blocked' },
      { label: 'Process launch', value: 'Not started' },
      { label: 'Workspace', value: 'Explicit required' },
      { label: 'Review gate', value: 'Required' },
    ],
    pregenRows: [
      { label: 'Draft', value: 'Draft' },
      { label: 'Workspace', value: 'Not prepared' },
      { label: 'Launch', value: 'No launch plan' },
      { label: 'Log', value: 'No log summary' },
    ],
  };
}

/** The file name of an artifact; base name + ".export.json" for an id without a row. */
export function exportArtifactFileName(review: ExportStudioReview, id: string, state: SourceProfileState): string {
  return review.artifacts.find((a) => a.id === id)?.fileName ?? `${exportBaseName(state)}.export.json`;
}
