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
import { errorText } from '../../shared/errorText';
import { createMapPngExportAction, emptyPngLine, type MapPngExportPorts, type MapPngExportState } from './mapPngExportAction';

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

export interface ExportHubPorts extends MapPngExportPorts {
  profileState(): SourceProfileState;
  downloadJson(fileName: string, value: unknown): void;
  /** None where the page has no clipboard. */
  clipboard(): { writeText(text: string): Promise<void> } | undefined;
  tuning: TuningExportPort;
  minecraftVersion(): string;
  heightLimit(): number;
  now(): number;
}

export type ExportHubState = MapPngExportState;

export function createExportHubState(): ExportHubState {
  return { message: EXPORT_HUB_READY, busy: false, png: emptyPngLine() };
}

export const TUNED_DATAPACK_NAME = 'VEYRA Relief Lab tuned world';
export const LOAD_PROFILE_FOR_DATAPACK = 'Load a source profile before exporting a tuned datapack.';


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
    ...createMapPngExportAction(ports, state),
    exportTunedDatapack,
    tunedDatapackReady,
  };
}

export type ExportHub = ReturnType<typeof createExportHub>;
