/**
 * The Export workspace's actions and its one status line, shared with the quick strip's PNG
 * button and the Structures & Rules workspace's draft export. Framework-free: the shell hands in
 * the map's PNG export, the native save, the page's downloads, the clipboard and the tuning
 * workbench as ports.
 */
import {
  buildPregenJobDraftExport,
  buildProfileManifestExport,
  buildStructurifyDraftExport,
  buildExportStudioReview,
  EXPORT_HUB_READY,
  type ExportArtifactId,
  exportArtifactFileName,
  safeProfileExportName,
  exportProfileName,
} from '../../export/exportStudio';
import { reviewJsonText } from '../../shared/pageDownload';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import { MapPngExportCancelled, type MapPngExportControl, type MapPngExportProgress, type MapPngExportResult, type PngExportScale } from '../../map/mapPngExport';
import { errorText } from '../../shared/errorText';

/** What the Export workspace reads of the Tuning workspace. */
export interface TuningExportPort {
  activeChangeCount(): number;
  importedPresetCount(): number;
  /** The preset pack of the active changes; none while there is no active stack or change. */
  buildPresetPack(): unknown | undefined;
  /** The applied, else edited, else baseline tuning stack; none before a profile stack is loaded. */
  datapackStack(): unknown | undefined;
  buildTunedDatapackZip(stack: unknown, options: { name: string; minecraftVersion: string; heightLimit: number }): Uint8Array;
  setTuningMessage(message: string): void;
}

/** The tuning workbench before the Tuning workspace exists: nothing loaded, nothing changed. */
export const EMPTY_TUNING_WORKBENCH: TuningExportPort = {
  activeChangeCount: () => 0,
  importedPresetCount: () => 0,
  buildPresetPack: () => undefined,
  datapackStack: () => undefined,
  buildTunedDatapackZip: () => {
    throw new Error('The tuned datapack builder is not available.');
  },
  setTuningMessage: () => undefined,
};

export interface ExportHubPorts {
  profileState(): SourceProfileState;
  /** The map's PNG export; none until the map view is ready. */
  mapExport(): ((scale: PngExportScale, control: MapPngExportControl) => Promise<MapPngExportResult>) | undefined;
  hasNativeSave(): boolean;
  /** The desktop save; `base64` is the image's base64 text where the export made it. */
  saveNative(fileName: string, blob: Blob, scale: PngExportScale, base64?: Blob): Promise<{ path: string }>;
  downloadBlob(fileName: string, blob: Blob): void;
  downloadJson(fileName: string, value: unknown): void;
  /** None where the page has no clipboard. */
  clipboard(): { writeText(text: string): Promise<void> } | undefined;
  tuning: TuningExportPort;
  minecraftVersion(): string;
  heightLimit(): number;
  now(): number;
}

/** The map PNG export's own line, which the quick strip shows in its notice. */
export interface PngExportLine {
  message: string;
  /** How far the running step is, in percent; none while nothing measurable runs. */
  percent: number | null;
  /** True while Cancel can still stop the export before anything is written. */
  cancellable: boolean;
}

export interface ExportHubState {
  message: string;
  busy: boolean;
  png: PngExportLine;
}

export function createExportHubState(): ExportHubState {
  return { message: EXPORT_HUB_READY, busy: false, png: { message: '', percent: null, cancellable: false } };
}

export const TUNED_DATAPACK_NAME = 'VEYRA Relief Lab tuned world';
export const LOAD_PROFILE_FOR_DATAPACK = 'Load a source profile before exporting a tuned datapack.';


function sizeText(result: Pick<MapPngExportResult, 'scale' | 'width' | 'height' | 'quality'>): string {
  return `Resolution x${result.scale}, ${result.width} x ${result.height}, ${result.quality} LOD`;
}

export const PNG_RENDERING = 'Rendering the visible map PNG...';

/** The PNG export's progress in words and whole percent. */
export function pngProgressLine(progress: MapPngExportProgress): { message: string; percent: number } {
  const percent = Math.min(100, Math.max(0, Math.floor((100 * progress.done) / Math.max(1, progress.total))));
  return { message: `Rendering the visible map PNG: ${percent}%`, percent };
}

export function createExportHub(ports: ExportHubPorts, state: ExportHubState) {
  function review() {
    const tuning = ports.tuning;
    return buildExportStudioReview(ports.profileState(), tuning.activeChangeCount(), tuning.importedPresetCount());
  }

  /** The value of an artifact, built fresh from the current state. */
  function artifactValue(id: ExportArtifactId): unknown {
    const profile = ports.profileState();
    switch (id) {
      case 'profile-manifest':
        return buildProfileManifestExport(profile, ports.now());
      case 'structurify-draft':
        return buildStructurifyDraftExport(profile, ports.now());
      case 'pregen-job':
        return buildPregenJobDraftExport(profile, ports.now());
      case 'tuning-preset': {
        const pack = ports.tuning.activeChangeCount() > 0 ? ports.tuning.buildPresetPack() : undefined;
        if (pack === undefined) throw new Error('Change tuning before exporting a preset.');
        return pack;
      }
    }
    return id satisfies never;
  }

  function labelOf(id: ExportArtifactId): string {
    return review().artifacts.find((a) => a.id === id)!.label;
  }

  async function copyArtifact(id: ExportArtifactId): Promise<void> {
    const clipboard = ports.clipboard();
    if (!clipboard) {
      state.message = 'Clipboard unavailable; save the JSON instead.';
      return;
    }
    try {
      await clipboard.writeText(reviewJsonText(artifactValue(id)));
      state.message = `${labelOf(id)} copied as review JSON.`;
    } catch (error) {
      state.message = errorText(error);
    }
  }

  function saveArtifact(id: ExportArtifactId): void {
    try {
      const value = artifactValue(id);
      ports.downloadJson(exportArtifactFileName(review(), id, ports.profileState()), value);
      state.message = `${labelOf(id)} JSON prepared.`;
    } catch (error) {
      state.message = errorText(error);
    }
  }

  /** "Export draft JSON" of the Structures & Rules workspace. */
  function saveStructurifyDraft(): void {
    try {
      const value = artifactValue('structurify-draft');
      ports.downloadJson(exportArtifactFileName(review(), 'structurify-draft', ports.profileState()), value);
      state.message = 'Structurify draft JSON prepared for review.';
    } catch (error) {
      state.message = errorText(error);
    }
  }

  /** The running PNG export's cancel; none while none runs. */
  let cancelPng: AbortController | undefined;

  /** The PNG export's status on both lines: the Export workspace's and the quick strip's. */
  function pngStatus(message: string, percent: number | null = null, cancellable = false) {
    state.message = message;
    state.png = { message, percent, cancellable };
  }

  /**
   * "Save Map PNG" and the quick strip's PNG button; a click while an export runs does nothing.
   * Until the image is handed to the save, Cancel stops it and nothing is written.
   */
  async function saveMapPng(scale: PngExportScale): Promise<void> {
    if (state.busy) return;
    const exportMap = ports.mapExport();
    if (!exportMap) {
      pngStatus('Map PNG export is unavailable until the map view is ready.');
      return;
    }
    state.busy = true;
    const cancel = new AbortController();
    cancelPng = cancel;
    pngStatus(PNG_RENDERING, 0, true);
    try {
      const result = await exportMap(scale, {
        signal: cancel.signal,
        onProgress: (progress) => {
          const line = pngProgressLine(progress);
          pngStatus(line.message, line.percent, true);
        },
      });
      cancelPng = undefined;
      if (ports.hasNativeSave()) {
        pngStatus(`Saving Resolution x${result.scale} (${result.width} x ${result.height}) PNG to Downloads...`);
        const saved = await ports.saveNative(result.fileName, result.blob, result.scale, result.base64);
        pngStatus(`PNG saved to ${saved.path} (${sizeText(result)}).`);
      } else {
        ports.downloadBlob(result.fileName, result.blob);
        pngStatus(`PNG download started as ${result.fileName} (${sizeText(result)}).`);
      }
    } catch (error) {
      pngStatus(error instanceof MapPngExportCancelled ? error.message : errorText(error));
    } finally {
      cancelPng = undefined;
      state.busy = false;
    }
  }

  /** Cancel of the running PNG export; nothing once its image is being saved. */
  function cancelMapPng(): void {
    cancelPng?.abort();
  }

  /** Closes the quick strip's PNG notice once the export has ended. */
  function dismissPngLine(): void {
    if (!state.busy) state.png = { message: '', percent: null, cancellable: false };
  }

  function exportTunedDatapack(): void {
    const tuning = ports.tuning;
    const setBoth = (message: string) => {
      tuning.setTuningMessage(message);
      state.message = message;
    };
    const stack = tuning.datapackStack();
    if (stack === undefined) {
      setBoth(LOAD_PROFILE_FOR_DATAPACK);
      return;
    }
    try {
      const heightLimit = ports.heightLimit();
      const zip = tuning.buildTunedDatapackZip(stack, {
        name: TUNED_DATAPACK_NAME,
        minecraftVersion: ports.minecraftVersion(),
        heightLimit,
      });
      const base = safeProfileExportName(exportProfileName(ports.profileState()));
      ports.downloadBlob(`${base}.tuned-world.zip`, new Blob([zip as BlobPart], { type: 'application/zip' }));
      setBoth(
        `Tuned datapack ZIP prepared with the ${heightLimit} Y Height Limit. Enable it when creating a new world with the same mods installed.`,
      );
    } catch (error) {
      const text = error instanceof Error && error.message ? error.message : '';
      setBoth(text ? `Datapack export failed: ${text}` : 'Datapack export failed.');
    }
  }

  /** The tuned datapack can be built once the workbench holds a stack. */
  function tunedDatapackReady(): boolean {
    return ports.tuning.datapackStack() !== undefined;
  }

  return {
    state,
    review,
    artifactValue,
    copyArtifact,
    saveArtifact,
    saveStructurifyDraft,
    saveMapPng,
    cancelMapPng,
    dismissPngLine,
    exportTunedDatapack,
    tunedDatapackReady,
  };
}

export type ExportHub = ReturnType<typeof createExportHub>;
