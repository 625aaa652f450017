/**
 * The Pregen workspace's one form, shared by the workspace, its panels and the world setup: the
 * managed world being worked on, the area being planned and the limits of the next job.
 */
import { type ChunkSelection, normalizeChunkSelection } from './chunkSelection';
import type { ManagedWorldProfileV2, MinecraftLoader } from './managedWorldProfile';
import { type PregenRuntimeLimits, type ResourceProfileName, resolvePregenRuntimeLimits } from './resourcePolicy';
import type { PregenSelectionShape } from './selectionDraft';

export const DEFAULT_RUNTIME_ARTIFACT = 'mods/veyra_pregen-neoforge-0.1.0.jar';
export const DEFAULT_SERVER_JAR = 'server.jar';
export const DEFAULT_MAX_HEAP_MIB = 4096;

export interface PregenFormState {
  profileId: string;
  displayName: string;
  fingerprint: string;
  worldSeed: string;
  serverRoot: string;
  worldRoot: string;
  loader: MinecraftLoader;
  dimensionId: string;
  regionRoot: string;
  entityRoot: string;
  poiRoot: string;
  shape: PregenSelectionShape;
  resources: ResourceProfileName;
  // Coordinate fields hold what the number inputs hold: a cleared field is not a number.
  centerX: number | string;
  centerZ: number | string;
  radius: number | string;
  toX: number | string;
  toZ: number | string;
  priority: number;
  overrideIds: string;
  restoreOperationId: string;
  javaExecutable: string;
  serverJar: string;
  launchArgsFile: string;
  instanceRoot: string;
  neoforgeVersion: string;
  runtimeArtifact: string;
  runtimeSha256: string;
  maxHeapMiB: number;
  customWorkers: number;
  customChunksPerTick: number;
  customBatchDelay: number;
}

export function blankPregenForm(profileId = ''): PregenFormState {
  return {
    profileId,
    displayName: profileId !== '' ? 'New managed world' : '',
    fingerprint: '',
    worldSeed: '',
    serverRoot: '',
    worldRoot: '',
    loader: 'neoforge',
    dimensionId: 'minecraft:overworld',
    regionRoot: 'region',
    entityRoot: 'entities',
    poiRoot: 'poi',
    shape: 'circle',
    resources: 'balanced',
    centerX: 0,
    centerZ: 0,
    radius: 8,
    toX: 8,
    toZ: 8,
    priority: 0,
    overrideIds: '',
    restoreOperationId: '',
    javaExecutable: '',
    serverJar: DEFAULT_SERVER_JAR,
    launchArgsFile: '',
    instanceRoot: '',
    neoforgeVersion: '',
    runtimeArtifact: DEFAULT_RUNTIME_ARTIFACT,
    runtimeSha256: '',
    maxHeapMiB: DEFAULT_MAX_HEAP_MIB,
    customWorkers: 50,
    customChunksPerTick: 4,
    customBatchDelay: 0,
  };
}

/** The blank form of the profile's id, overlaid with what the profile stores. */
export function formFromProfile(profile: ManagedWorldProfileV2): PregenFormState {
  const dimension = profile.dimensions[0];
  const runtime = profile.runtime;
  return {
    ...blankPregenForm(profile.profileId),
    displayName: profile.displayName,
    fingerprint: profile.fingerprint,
    worldSeed: profile.worldSeed ?? '',
    serverRoot: profile.serverRoot,
    worldRoot: profile.worldRoot,
    loader: profile.loader as MinecraftLoader,
    dimensionId: dimension?.dimensionId ?? '',
    regionRoot: dimension?.regionRoot ?? 'region',
    entityRoot: dimension?.entityRoot ?? 'entities',
    poiRoot: dimension?.poiRoot ?? 'poi',
    javaExecutable: runtime?.javaExecutable ?? '',
    serverJar: runtime?.serverJar ?? DEFAULT_SERVER_JAR,
    launchArgsFile: runtime?.launchArgsFile ?? '',
    // A profile without one keeps it empty: the runtime check then says it is missing.
    runtimeArtifact: runtime?.runtimeArtifact ?? '',
    runtimeSha256: runtime?.runtimeArtifactSha256 ?? '',
    maxHeapMiB: runtime?.maxHeapMiB ?? DEFAULT_MAX_HEAP_MIB,
  };
}

/** A half-typed or cleared field reads as 0, so drawing the panels never fails. */
export function safeChunkNumber(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) ? Math.trunc(number) : 0;
}

/** The normalised area the form describes. */
export function formArea(form: PregenFormState): ChunkSelection {
  const first = { x: safeChunkNumber(form.centerX), z: safeChunkNumber(form.centerZ) };
  if (form.shape === 'rectangle') {
    return normalizeChunkSelection({ kind: 'rectangle', from: first, to: { x: safeChunkNumber(form.toX), z: safeChunkNumber(form.toZ) } });
  }
  return normalizeChunkSelection({ kind: form.shape, center: first, radiusChunks: Math.max(0, safeChunkNumber(form.radius)) });
}

/** The form's fields set from a selection, as a map delivery applies it. */
export function applySelectionToForm(form: PregenFormState, selection: ChunkSelection): void {
  const area = normalizeChunkSelection(selection);
  form.shape = area.kind;
  if (area.kind === 'rectangle') {
    form.centerX = area.from.x;
    form.centerZ = area.from.z;
    form.toX = area.to.x;
    form.toZ = area.to.z;
    return;
  }
  form.centerX = area.center.x;
  form.centerZ = area.center.z;
  form.radius = area.radiusChunks;
}

/** The limits a new job carries; custom ones outside the protocol bounds throw. */
export function formRuntimeLimits(form: PregenFormState): PregenRuntimeLimits {
  return resolvePregenRuntimeLimits(form.resources, {
    maxWorkers: Number(form.customWorkers),
    chunksPerTick: Number(form.customChunksPerTick),
    minTicksBetweenBatches: Number(form.customBatchDelay),
  });
}
