/**
 * The preview stack uploads: the current profile's stack (the vanilla one when the profile's
 * cannot be built, with the reason), the vanilla stack, or a given stack; each answers what was installed.
 */
import {
  applyPreviewMapTarget,
  createVanillaPreviewStackPayload,
  isProfilePreviewStackPayload,
  type NativeSourceProfilePreviewStackPayload,
  type PreviewStackPayload,
  type VanillaPreviewStackInput,
} from '../render/previewStackPayload';
import type { PreviewStackSourceKind, PreviewStackUploadDiagnostics, PreviewStackUploadInput } from '../render/previewStackUpload';
import type { PreviewStackLevel } from '../render/stackLevel';
import type { PreviewStackInstall } from './previewStackInstaller';
import { errorText } from '../shared/errorText';

function diagnosticsOf(payload: PreviewStackPayload, sourceKind: PreviewStackSourceKind, level: PreviewStackLevel): PreviewStackUploadDiagnostics {
  const fields = payload as Partial<NativeSourceProfilePreviewStackPayload>;
  return {
    level,
    sourceKind,
    sourceStackFingerprint: payload.sourceStackFingerprint,
    surfaceDensityFunctionId: 'surfaceDensityFunctionId' in payload ? String(fields.surfaceDensityFunctionId) : '<none>',
    terrainDensityFunctionId:
      'terrainDensityFunctionId' in payload ? String(fields.terrainDensityFunctionId) : 'minecraft:vrl_next/default_terrain',
    stackWarnings: Array.isArray(fields.warnings) ? fields.warnings.filter((w): w is string => typeof w === 'string') : [],
  };
}

export function createPreviewStackUploads(
  installStack: PreviewStackInstall,
  loadSourceProfilePreviewStack: (input: PreviewStackUploadInput) => Promise<NativeSourceProfilePreviewStackPayload>,
) {
  async function uploadPreviewStack(revision: string, input: PreviewStackUploadInput): Promise<PreviewStackUploadDiagnostics> {
    const { session, sourceProfile, previewHeightLimit } = input;
    const snapshot = sourceProfile.snapshot;
    const vanilla = () =>
      createVanillaPreviewStackPayload({
        seed: session.seed,
        minecraftVersion: session.minecraftVersion,
        dimension: session.dimension,
        mapViewMode: snapshot.mapViewMode,
        yLevel: snapshot.yLevel,
        previewHeightLimit,
      });
    let payload: PreviewStackPayload;
    let sourceKind: PreviewStackSourceKind;
    let fallbackReason: string | undefined;
    if (sourceProfile.status !== 'restored' || !snapshot.sourcePath) {
      payload = vanilla();
      sourceKind = 'vanilla';
    } else if (input.previewStackOverride) {
      payload = input.previewStackOverride;
      sourceKind = 'profile';
    } else {
      try {
        payload = await loadSourceProfilePreviewStack(input);
        sourceKind = 'profile';
      } catch (error) {
        // The map still shows something; the reason reaches the shell's error line.
        payload = vanilla();
        sourceKind = 'vanilla-fallback';
        fallbackReason = errorText(error);
      }
    }
    const source = payload;
    payload = applyPreviewMapTarget(payload, {
      mapViewMode: snapshot.mapViewMode,
      yLevel: snapshot.yLevel,
      previewHeightLimit,
    });
    const level = await installStack(revision, payload, source);
    const diagnostics = diagnosticsOf(payload, sourceKind, level);
    return fallbackReason === undefined ? diagnostics : { ...diagnostics, fallbackReason };
  }

  async function uploadVanillaPreviewStack(revision: string, input: VanillaPreviewStackInput): Promise<PreviewStackUploadDiagnostics> {
    const payload = createVanillaPreviewStackPayload(input);
    return diagnosticsOf(payload, 'vanilla', await installStack(revision, payload));
  }

  async function uploadPreviewStackPayload(revision: string, payload: PreviewStackPayload): Promise<PreviewStackUploadDiagnostics> {
    const level = await installStack(revision, payload);
    return diagnosticsOf(payload, isProfilePreviewStackPayload(payload) ? 'profile' : 'vanilla', level);
  }

  return { uploadPreviewStack, uploadVanillaPreviewStack, uploadPreviewStackPayload };
}
