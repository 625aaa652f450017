/**
 * The managed-world document the world setup saves, built from the workspace's form and the
 * document stored under the same id (whose other dimensions and protection zones it keeps).
 */
import {
  isExternalWorld,
  MANAGED_WORLD_SCHEMA,
  type ManagedDimensionV2,
  type ManagedWorldProfileV2,
} from './managedWorldProfile';
import { isProfileId, profileIdFromName } from './profileIdFromName';

/** Jobs run on this game version, whatever the instance plays. */
export const MANAGED_MINECRAFT_VERSION = '1.21.1';

export interface SetupDocumentFields {
  profileId: string;
  displayName: string;
  fingerprint: string;
  worldSeed: string;
  serverRoot: string;
  worldRoot: string;
  loader: string;
  dimensionId: string;
  regionRoot: string;
  entityRoot: string;
  poiRoot: string;
  javaExecutable: string;
  serverJar: string;
  launchArgsFile: string;
  runtimeArtifact: string;
  runtimeSha256: string;
  maxHeapMiB: number;
}

/** The id the save uses: the form's when it follows the id rule, else one derived from the name (or the id). */
export function idForSave(form: Pick<SetupDocumentFields, 'profileId' | 'displayName'>, storedIds: readonly string[]): string {
  if (isProfileId(form.profileId)) return form.profileId;
  const source = form.displayName.trim() === '' ? form.profileId : form.displayName;
  return profileIdFromName(source, storedIds, form.profileId);
}

/** Keys in the document's order; worldSeed, externalWorld and launchArgsFile only where they apply. */
export function managedWorldFromSetup(form: SetupDocumentFields, stored: ManagedWorldProfileV2 | undefined): ManagedWorldProfileV2 {
  const edited: ManagedDimensionV2 = {
    dimensionId: form.dimensionId,
    regionRoot: form.regionRoot,
    entityRoot: form.entityRoot,
    poiRoot: form.poiRoot,
  };
  const kept = (stored?.dimensions ?? []).filter((dimension) => dimension.dimensionId !== form.dimensionId);
  return {
    schema: MANAGED_WORLD_SCHEMA,
    profileId: form.profileId,
    displayName: form.displayName,
    fingerprint: form.fingerprint,
    ...(form.worldSeed !== '' ? { worldSeed: form.worldSeed } : {}),
    ...(isExternalWorld(form.serverRoot, form.worldRoot) ? { externalWorld: true } : {}),
    serverRoot: form.serverRoot,
    worldRoot: form.worldRoot,
    minecraftVersion: MANAGED_MINECRAFT_VERSION,
    loader: form.loader,
    dimensions: [...kept, edited],
    protectionZones: stored?.protectionZones ?? [],
    runtime: {
      javaExecutable: form.javaExecutable,
      serverJar: form.serverJar,
      ...(form.launchArgsFile !== '' ? { launchArgsFile: form.launchArgsFile } : {}),
      runtimeArtifact: form.runtimeArtifact,
      runtimeArtifactSha256: form.runtimeSha256,
      maxHeapMiB: form.maxHeapMiB,
    },
  };
}
