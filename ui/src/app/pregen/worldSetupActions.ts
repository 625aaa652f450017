/**
 * The world setup's operations, run by the Pregen workspace: opening the dialog, the two ways to
 * a server (scanning a server folder, or provisioning one beside a launcher instance), the two
 * checks and the save. The workspace hands in its form, its guard, its status line and its store;
 * the dialog only raises the events these answer.
 */
import {
  inspectInstanceMods,
  inspectManagedWorldRoot,
  inspectMinecraftInstance,
  inspectNeoforgeServer,
  inspectPregenServerFolder,
  inspectRuntimeArtifact,
  installServerMods,
  provisionNeoforgeServer,
  selectPregenPath,
  validateServerMods,
} from '../../bridge/nativePregenControllerClient';
import { idForSave, managedWorldFromSetup } from '../../pregen/managedWorldFromSetup';
import type { ManagedWorldProfileV2 } from '../../pregen/managedWorldProfile';
import { nextWorldId, profileIdFromName } from '../../pregen/profileIdFromName';
import { runtimeCheckFailureText } from '../../pregen/runtimeCheckText';
import { applyServerFolderScan, serverRelativeJar } from '../../pregen/setupPaths';
import {
  instanceScanStatus,
  modsToCopy,
  provisioningOutcomeText,
  provisioningRequestText,
  provisioningStartText,
  reuseNote,
} from '../../pregen/setupProvisioning';
import {
  initialSetupState,
  PICKER_KIND_BY_TARGET,
  type PregenPickTarget,
  type PregenSetupForm,
  type PregenSetupSource,
  type PregenSetupState,
} from '../../pregen/worldSetupState';

/** The confirmation the workspace shows; the action gets the operator's EULA consent. */
export interface SetupConfirmation {
  kind: 'start';
  title: string;
  message: string;
  confirmLabel: string;
  requireEula: boolean;
  action: (eulaAccepted: boolean) => Promise<void>;
}

export interface WorldSetupHost {
  /** The workspace's form, changed in place. */
  form: PregenSetupForm;
  /** The setup's own state, changed in place. */
  setup: PregenSetupState;
  profiles(): Record<string, ManagedWorldProfileV2>;
  /** Saves the document through the store and takes a fresh snapshot. */
  registerProfile(profile: ManagedWorldProfileV2): Promise<void>;
  /** Runs the action inside the workspace's guard (busy, failures to the status line). */
  guard(action: () => Promise<void>): Promise<void>;
  say(text: string): void;
  setWorldVerified(verified: boolean): void;
  setRuntimeVerified(verified: boolean): void;
  /** The workspace's clearArea with this status text. */
  clearArea(text: string): void;
  /** Starts a new world: the blank form for the id, nothing verified, no area. */
  startBlankWorld(profileId: string): void;
  setDialogOpen(open: boolean): void;
  confirm(request: SetupConfirmation): void;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createWorldSetupActions(host: WorldSetupHost) {
  const { form, setup } = host;
  const storedIds = () => Object.keys(host.profiles());
  // The id the setup itself gave the new world; it is not the operator's own.
  let automaticId = '';

  function addManagedWorld(): void {
    automaticId = nextWorldId(storedIds());
    host.startBlankWorld(automaticId);
    Object.assign(setup, initialSetupState());
    host.setDialogOpen(true);
    host.say('Follow the setup steps to add the managed world.');
  }

  function openWorldSetup(): void {
    if (form.profileId.trim() === '') {
      form.profileId = profileIdFromName(form.displayName, storedIds(), form.profileId);
      automaticId = form.profileId;
    }
    host.setDialogOpen(true);
  }

  /**
   * A new world's id follows its name until the operator types an id of their own; the id the
   * setup gave a new world counts as the setup's, so "New managed world" renamed still follows.
   */
  function followDisplayName(name: string, previousName: string): void {
    if (form.profileId in host.profiles()) return;
    const previousId = profileIdFromName(previousName, storedIds(), form.profileId);
    const operatorsOwn = form.profileId !== '' && form.profileId !== previousId && form.profileId !== automaticId;
    if (operatorsOwn) return;
    form.profileId = profileIdFromName(name, storedIds(), form.profileId);
    automaticId = form.profileId;
  }

  function selectSource(source: PregenSetupSource): void {
    setup.source = source;
    setup.serverReady = false;
    setup.serverInstalled = false;
    setup.repairSuggested = false;
    host.say(
      source === 'instance'
        ? 'Select the Minecraft instance that holds the world you want to pregenerate.'
        : 'Select the folder of your existing Minecraft server.',
    );
  }

  function pickPath(target: PregenPickTarget): Promise<void> {
    return host.guard(async () => {
      const picked = await selectPregenPath(PICKER_KIND_BY_TARGET[target]);
      if (picked === undefined || picked === '') return;
      form[target] = target === 'serverJar' ? serverRelativeJar(form.serverRoot, picked) : picked;
      if (target === 'serverRoot' && setup.source === 'existing-server') await scanServerFolder();
      if (target === 'instanceRoot') await scanInstance();
    });
  }

  /** Not guarded: a scan fills in what it finds and never blocks the dialog. */
  async function scanServerFolder(): Promise<void> {
    if (form.serverRoot.trim() === '') return;
    try {
      const scan = await inspectPregenServerFolder(form.serverRoot);
      setup.scan = scan;
      const filled = applyServerFolderScan(form, scan);
      Object.assign(form, filled.form);
      host.say(filled.status);
    } catch (error) {
      setup.scan = null;
      host.say(messageOf(error));
    }
  }

  /** Finds the NeoForge server beside the instance for the form's version; answers the reuse note. */
  async function discoverServer(): Promise<string> {
    const discovery = await inspectNeoforgeServer(form.instanceRoot, form.neoforgeVersion);
    form.serverRoot = discovery.serverRoot;
    form.launchArgsFile = discovery.launchArgsFile ?? '';
    setup.serverInstalled = discovery.installed;
    return reuseNote(form.neoforgeVersion, discovery.installed);
  }

  function scanInstance(): Promise<void> {
    return host.guard(async () => {
      if (form.instanceRoot.trim() === '') return;
      setup.serverReady = false;
      setup.serverInstalled = false;
      setup.repairSuggested = false;
      const info = await inspectMinecraftInstance(form.instanceRoot);
      setup.instanceInfo = info;
      form.neoforgeVersion = info.neoforgeVersion ?? '';
      if (info.worldCandidates.length === 1) form.worldRoot = info.worldCandidates[0]!.path;
      const note = info.neoforgeVersion ? await discoverServer() : '';
      const java = setup.scan?.javaCandidates[0];
      if (form.javaExecutable === '' && java !== undefined) form.javaExecutable = java;
      setup.modCandidates = await inspectInstanceMods(form.instanceRoot);
      host.say(instanceScanStatus(info, setup.modCandidates) + note);
    });
  }

  /** A version typed where the scan found none: look for its server as the scan would have. */
  function discoverServerForTypedVersion(): Promise<void> {
    return host.guard(async () => {
      const note = await discoverServer();
      host.say(`NeoForge ${form.neoforgeVersion}.${note}`);
    });
  }

  function requestProvision(): void {
    const text = provisioningRequestText(setup, form.neoforgeVersion, form.serverRoot);
    host.confirm({ kind: 'start', ...text, requireEula: true, action: (eulaAccepted) => provision(eulaAccepted) });
  }

  function provision(eulaAccepted: boolean): Promise<void> {
    return host.guard(async () => {
      const version = form.neoforgeVersion;
      host.say(provisioningStartText(setup, version));
      const provisioned = await provisionNeoforgeServer(form.serverRoot, version, form.javaExecutable, setup.repairSuggested);
      form.launchArgsFile = provisioned.launchArgsFile;
      setup.serverInstalled = true;
      host.say(provisioned.reused ? 'Existing server found. Synchronizing mods…' : 'NeoForge installed. Synchronizing mods…');
      const names = modsToCopy(setup.modCandidates, form.runtimeArtifact);
      const sync = await installServerMods(form.instanceRoot, form.serverRoot, names);
      host.say(`${sync.copied} mods synchronized, ${sync.preservedDisabled} kept disabled. Boot-checking the server…`);
      const validation = await validateServerMods(form.serverRoot, form.javaExecutable, form.launchArgsFile, eulaAccepted);
      setup.validation = validation;
      setup.serverReady = validation.ok;
      setup.repairSuggested = !validation.ok;
      host.say(provisioningOutcomeText(validation, sync, setup.modCandidates.length, names.length));
    });
  }

  function inspectWorld(): Promise<void> {
    return host.guard(async () => {
      const identity = await inspectManagedWorldRoot(form.worldRoot);
      const previous = form.fingerprint;
      form.fingerprint = identity.fingerprint;
      form.worldSeed = identity.seed ?? '';
      host.setWorldVerified(true);
      if (previous !== '' && previous !== identity.fingerprint) host.clearArea('World identity changed. The previous area was cleared for review.');
      else host.say('World verified from level.dat.');
    });
  }

  function inspectArtifact(): Promise<void> {
    return host.guard(async () => {
      try {
        const digest = await inspectRuntimeArtifact(form.serverRoot, form.runtimeArtifact);
        form.runtimeSha256 = digest.sha256;
      } catch (error) {
        throw new Error(runtimeCheckFailureText(error, form.runtimeArtifact));
      }
      host.setRuntimeVerified(true);
      host.say('Runtime artifact verified.');
    });
  }

  function register(): Promise<void> {
    return host.guard(async () => {
      form.profileId = idForSave(form, storedIds());
      await host.registerProfile(managedWorldFromSetup(form, host.profiles()[form.profileId]));
      host.setDialogOpen(false);
      host.say('Managed world saved.');
    });
  }

  return {
    addManagedWorld,
    openWorldSetup,
    followDisplayName,
    selectSource,
    pickPath,
    scanServerFolder,
    scanInstance,
    discoverServerForTypedVersion,
    requestProvision,
    provision,
    inspectWorld,
    inspectArtifact,
    register,
  };
}

export type WorldSetupActions = ReturnType<typeof createWorldSetupActions>;
