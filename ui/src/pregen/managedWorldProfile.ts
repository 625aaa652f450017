/**
 * The managed-world profile: one real world registered for pregeneration, where it and its server
 * live, its identity at registration, its dimensions and protection zones and how its server
 * starts. The page builds and checks it; the native side only reads it.
 */
import { type ChunkSelection, normalizeChunkSelection } from './chunkSelection';
import { errorText } from '../shared/errorText';

export const MANAGED_WORLD_SCHEMA = 'veyra-relief-lab.pregen-managed-world.v2';

export type MinecraftLoader = 'neoforge' | 'forge' | 'fabric';
export type ProtectionSource = 'spawn' | 'world_border' | 'manual' | 'halvane';

export interface ManagedDimensionV2 {
  dimensionId: string;
  regionRoot: string;
  entityRoot: string;
  poiRoot: string;
}

export interface ProtectionZone {
  id: string;
  dimensionId: string;
  source: ProtectionSource;
  selection: ChunkSelection;
  overrideAllowed: boolean;
}

export interface ManagedRuntimeV2 {
  javaExecutable: string;
  serverJar: string;
  launchArgsFile?: string;
  runtimeArtifact: string;
  runtimeArtifactSha256: string;
  maxHeapMiB: number;
}

export interface ManagedWorldProfileV2 {
  schema: string;
  profileId: string;
  displayName: string;
  fingerprint: string;
  serverRoot: string;
  worldRoot: string;
  minecraftVersion: string;
  worldSeed?: string;
  externalWorld?: boolean;
  loader: string;
  dimensions: ManagedDimensionV2[];
  protectionZones: ProtectionZone[];
  runtime?: ManagedRuntimeV2;
}

export interface ProfileValidationResult {
  ok: boolean;
  errors: string[];
}

const LOADERS: readonly string[] = ['neoforge', 'forge', 'fabric'];
const PROTECTION_SOURCES: readonly string[] = ['spawn', 'world_border', 'manual', 'halvane'];
const SHA256_HEX = /^[0-9a-fA-F]{64}$/;

function slashed(text: unknown): string {
  return typeof text === 'string' ? text.trim().replace(/\\/g, '/') : '';
}

/** A drive path ("C:/...") or a rooted one ("/...", so a UNC path too); backslashes count as slashes. */
export function isAbsolutePagePath(text: unknown): boolean {
  const path = slashed(text);
  return /^[A-Za-z]:\//.test(path) || path.startsWith('/');
}

/** Non-empty, not absolute, and no part empty, "." or "..". */
export function isSafeRelativePath(text: unknown): boolean {
  const path = slashed(text);
  if (path === '' || isAbsolutePagePath(path)) return false;
  return path.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

/**
 * Whether the world lies outside the server folder. Paths on this platform differ by letter case,
 * as the native check compares them: /srv/World is not inside /SRV.
 */
export function isExternalWorld(serverRoot: string, worldRoot: string): boolean {
  const server = slashed(serverRoot).replace(/\/+$/, '');
  const world = slashed(worldRoot);
  return server !== '' && world !== '' && !world.startsWith(`${server}/`);
}

function blank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}


export function validateManagedWorldProfile(profile: ManagedWorldProfileV2): ProfileValidationResult {
  const errors: string[] = [];
  const required = (value: unknown, label: string) => {
    if (blank(value)) errors.push(`Managed world ${label} must not be empty.`);
  };
  required(profile.schema, 'schema');
  if (profile.schema !== MANAGED_WORLD_SCHEMA) errors.push('Unsupported managed-world schema.');
  required(profile.profileId, 'profile id');
  required(profile.displayName, 'display name');
  required(profile.fingerprint, 'fingerprint');
  required(profile.minecraftVersion, 'Minecraft version');
  if (!LOADERS.includes(profile.loader)) errors.push('Unsupported Minecraft loader.');
  if (!isAbsolutePagePath(profile.serverRoot)) errors.push('Server root must be absolute.');
  if (!isAbsolutePagePath(profile.worldRoot)) errors.push('World root must be absolute.');

  const runtime = profile.runtime;
  if (runtime !== undefined && runtime !== null) {
    if (!isAbsolutePagePath(runtime.javaExecutable)) errors.push('Runtime Java executable must be absolute.');
    for (const jar of [runtime.serverJar, runtime.runtimeArtifact]) {
      if (!isSafeRelativePath(jar)) errors.push('Runtime JAR paths must be safe server-relative paths.');
    }
    if (typeof runtime.launchArgsFile === 'string' && runtime.launchArgsFile !== '' && !isSafeRelativePath(runtime.launchArgsFile)) {
      errors.push('Runtime launch argument file must be a safe server-relative path.');
    }
    if (typeof runtime.runtimeArtifactSha256 !== 'string' || !SHA256_HEX.test(runtime.runtimeArtifactSha256)) {
      errors.push('Runtime artifact SHA-256 must contain 64 hex digits.');
    }
    if (!Number.isInteger(runtime.maxHeapMiB) || runtime.maxHeapMiB < 512) errors.push('Runtime heap must be at least 512 MiB.');
  }

  const dimensions = Array.isArray(profile.dimensions) ? profile.dimensions : [];
  if (dimensions.length === 0) errors.push('At least one managed dimension is required.');
  const dimensionIds = new Set<string>();
  for (const dimension of dimensions) {
    required(dimension.dimensionId, 'dimension id');
    if (dimensionIds.has(dimension.dimensionId)) errors.push(`Duplicate dimension: ${dimension.dimensionId}`);
    dimensionIds.add(dimension.dimensionId);
    const roots: [unknown, string][] = [
      [dimension.regionRoot, 'region'],
      [dimension.entityRoot, 'entity'],
      [dimension.poiRoot, 'POI'],
    ];
    for (const [root, label] of roots) {
      if (!isSafeRelativePath(root)) errors.push(`${label} root must be a safe world-relative path.`);
    }
  }

  const zoneIds = new Set<string>();
  for (const zone of Array.isArray(profile.protectionZones) ? profile.protectionZones : []) {
    required(zone.id, 'protection zone id');
    if (zoneIds.has(zone.id)) errors.push(`Duplicate protection zone: ${zone.id}`);
    zoneIds.add(zone.id);
    if (!dimensionIds.has(zone.dimensionId)) errors.push(`Protection zone uses unknown dimension: ${zone.dimensionId}`);
    if (!PROTECTION_SOURCES.includes(zone.source)) errors.push(`Unsupported protection source: ${zone.source}`);
    // The checks of listing the zone's chunks, without listing a zone that may span the world.
    try {
      normalizeChunkSelection(zone.selection);
    } catch (error) {
      errors.push(`Invalid protection zone ${zone.id}: ${errorText(error)}`);
    }
  }
  return { ok: errors.length === 0, errors };
}

export function profileValidationMessage(prefix: string, result: ProfileValidationResult): string {
  return `${prefix}${result.errors.join('; ')}`;
}

/** Throws when a job for this dimension and fingerprint may not be queued or run on the profile. */
export function assertProfileAcceptsJob(profile: ManagedWorldProfileV2, dimensionId: string, fingerprint: string): void {
  const result = validateManagedWorldProfile(profile);
  if (!result.ok) throw new Error(profileValidationMessage('Managed world profile is invalid: ', result));
  if (profile.fingerprint !== fingerprint) throw new Error('Managed world fingerprint does not match the job.');
  if (!profile.dimensions.some((dimension) => dimension.dimensionId === dimensionId)) {
    throw new Error(`Managed world does not contain dimension ${dimensionId}.`);
  }
}
