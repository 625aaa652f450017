/**
 * What the world setup keeps besides the workspace's form: the way to the server, what the scans
 * found and how far the provisioning got; and which fields of the form it writes.
 */
import type {
  MinecraftInstanceScan,
  ModCandidate,
  PregenPickerKind,
  PregenServerFolderScan,
  ServerModValidation,
} from '../bridge/nativePregenControllerClient';
import type { SetupDocumentFields } from './managedWorldFromSetup';

export type PregenSetupSource = 'existing-server' | 'instance';

export interface PregenSetupState {
  source: PregenSetupSource;
  scan: PregenServerFolderScan | null;
  instanceInfo: MinecraftInstanceScan | null;
  modCandidates: ModCandidate[];
  serverReady: boolean;
  serverInstalled: boolean;
  repairSuggested: boolean;
  validation: ServerModValidation | null;
}

export function initialSetupState(): PregenSetupState {
  return {
    source: 'existing-server',
    scan: null,
    instanceInfo: null,
    modCandidates: [],
    serverReady: false,
    serverInstalled: false,
    repairSuggested: false,
    validation: null,
  };
}

/** The form fields the setup reads and writes; the workspace's form has them all. */
export interface PregenSetupForm extends SetupDocumentFields {
  instanceRoot: string;
  neoforgeVersion: string;
}

export type PregenPickTarget = 'serverRoot' | 'worldRoot' | 'javaExecutable' | 'serverJar' | 'instanceRoot';

export const PICKER_KIND_BY_TARGET: Readonly<Record<PregenPickTarget, PregenPickerKind>> = {
  serverRoot: 'server-folder',
  worldRoot: 'world-folder',
  javaExecutable: 'java-executable',
  serverJar: 'server-jar',
  instanceRoot: 'instance-folder',
};

const filled = (text: string) => text.trim() !== '';

/** Step 1 may be left: an instance's server passed its boot check and a world is chosen; else both folders are set. */
export function foldersReady(form: PregenSetupForm, setup: PregenSetupState): boolean {
  if (setup.source === 'instance') return setup.serverReady && filled(form.worldRoot);
  return filled(form.serverRoot) && filled(form.worldRoot);
}

/** Step 2 may be left: Java, a server JAR (its default counts also beside a launch file), the mod, 512 MiB or more. */
export function runtimeReady(form: PregenSetupForm): boolean {
  return filled(form.javaExecutable) && filled(form.serverJar) && filled(form.runtimeArtifact) && form.maxHeapMiB >= 512;
}
