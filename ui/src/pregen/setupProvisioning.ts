/**
 * The texts and choices of the world setup's launcher-instance way: what blocks provisioning, what
 * the button and the line under it say, which mods go to the server and how the outcome reads.
 */
import type { MinecraftInstanceScan, ModCandidate, ServerModSync, ServerModValidation } from '../bridge/nativePregenControllerClient';

export interface ProvisioningInputs {
  busy: boolean;
  instanceRoot: string;
  neoforgeVersion: string;
  worldRoot: string;
  serverRoot: string;
  javaExecutable: string;
}

export interface ProvisioningState {
  serverReady: boolean;
  serverInstalled: boolean;
  repairSuggested: boolean;
}

const blank = (text: string) => text.trim() === '';

/** The first reason provisioning cannot start, or undefined when it can. */
export function provisioningBlocker(inputs: ProvisioningInputs): string | undefined {
  if (inputs.busy) return 'Working — wait for the current step to finish.';
  if (blank(inputs.instanceRoot)) return 'Select your Minecraft instance first.';
  if (blank(inputs.neoforgeVersion)) return 'No loader version was detected. Enter the NeoForge version manually.';
  if (blank(inputs.worldRoot)) return 'Choose the world you want to pregenerate.';
  if (blank(inputs.serverRoot)) return 'Choose a folder for the pregen server.';
  if (blank(inputs.javaExecutable)) return 'Select the Java executable that runs the server.';
  return undefined;
}

export function provisioningButtonLabel(state: ProvisioningState, version: string): string {
  if (state.repairSuggested) return 'Repair and re-check server';
  const shown = version === '' ? '…' : version;
  return state.serverInstalled ? `Sync mods and check NeoForge ${shown} server` : `Install NeoForge ${shown} server`;
}

/** The line under the button: what is done already, the blocker, or what the button will do. */
export function provisioningNote(state: ProvisioningState, version: string, blocker: string | undefined): { text: string; warning: boolean } {
  if (state.serverReady) {
    return {
      text: 'The server is installed and its mods were verified. Continue to the runtime step — or run this again if the server fails to start.',
      warning: false,
    };
  }
  if (state.serverInstalled) {
    return { text: `Existing NeoForge ${version} server found. It will be reused; mods are synchronized and checked before continuing.`, warning: false };
  }
  if (blocker !== undefined) return { text: blocker, warning: true };
  return {
    text: 'Downloads the official NeoForge installer, installs the server, copies the mods, and boots it once to verify them. Takes a few minutes.',
    warning: false,
  };
}

export interface ProvisioningRequestText {
  title: string;
  confirmLabel: string;
  message: string;
}

export function provisioningRequestText(state: ProvisioningState, version: string, serverRoot: string): ProvisioningRequestText {
  const message = `VRL downloads the official NeoForge installer, sets the server up in ${serverRoot}, copies the mods, and boots it once to check them. Your instance is only read from. This takes a few minutes.`;
  if (state.repairSuggested) return { title: `Repair the NeoForge ${version} server?`, confirmLabel: 'Repair server', message };
  if (state.serverInstalled) return { title: `Sync and check the existing NeoForge ${version} server?`, confirmLabel: 'Sync and check', message };
  return { title: `Install a NeoForge ${version} server?`, confirmLabel: 'Install server', message };
}

export function provisioningStartText(state: ProvisioningState, version: string): string {
  if (state.serverInstalled && !state.repairSuggested) return `Checking the existing NeoForge ${version} server…`;
  if (state.repairSuggested) return `Repairing NeoForge ${version}…`;
  return `Downloading and installing NeoForge ${version}…`;
}

/** The server-side mods in their order, then the companion jar when the instance has it under that name; each once. */
export function modsToCopy(candidates: readonly ModCandidate[], runtimeArtifact: string): string[] {
  const names = candidates.filter((mod) => mod.serverSide).map((mod) => mod.fileName);
  const runtimeName = runtimeArtifact.split('/').pop() ?? '';
  if (runtimeName !== '' && candidates.some((mod) => mod.fileName === runtimeName)) names.push(runtimeName);
  return [...new Set(names)];
}

/** The status line after the boot check: the counts when it passed, its own message when not. */
export function provisioningOutcomeText(
  validation: ServerModValidation,
  sync: ServerModSync,
  candidateCount: number,
  copiedNames: number,
): string {
  if (!validation.ok) return validation.message;
  const disabled = validation.disabled.length;
  const skippedUpFront = candidateCount - copiedNames;
  return `Server ready: ${sync.copied - disabled} mods synchronized (${skippedUpFront + sync.preservedDisabled + disabled} client-only skipped). Continue to the runtime step.`;
}

export function reuseNote(version: string, installed: boolean): string {
  return installed ? ` Existing NeoForge ${version} server found — it will be reused.` : ` NeoForge ${version} still needs to be installed.`;
}

/** The instance scan's status line, before the reuse note. */
export function instanceScanStatus(info: MinecraftInstanceScan, candidates: readonly ModCandidate[]): string {
  if (!info.neoforgeVersion) return 'No NeoForge version could be read from this instance. Enter it manually to continue.';
  const clientOnly = candidates.filter((mod) => !mod.serverSide).length;
  return `NeoForge ${info.neoforgeVersion} · ${info.modCount} mods (${clientOnly} client-only) · ${info.worldCandidates.length} worlds found.`;
}

/** The dialog's line about the scanned instance. */
export function instanceSummaryLine(info: MinecraftInstanceScan): string {
  if (!info.neoforgeVersion) return 'No loader version found in this folder — pick the instance root, not .minecraft.';
  return `NeoForge ${info.neoforgeVersion} · ${info.modCount} mods · ${info.worldCandidates.length} worlds`;
}
