/**
 * The world setup's operations, run by the Pregen workspace: opening the dialog, the two ways to
 * a server (scanning a server folder, or provisioning one beside a launcher instance), the two
 * checks and the save. The workspace hands in its form, its guard, its status line and its store;
 * the dialog only raises the events these answer.
 */
import { reactive, watch } from 'vue';
import type { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { idForSave, managedWorldFromSetup } from './managedWorldFromSetup';
import type { PregenConfirmationRequest, PregenWorkspace } from './pregenWorkspace';
import { blankPregenForm } from './workspaceForm';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import { nextWorldId, profileIdFromName } from './profileIdFromName';
import { runtimeCheckFailureText } from './runtimeCheckText';
import { applyServerFolderScan, serverRelativeJar } from './setupPaths';
import {
  instanceScanStatus,
  modsToCopy,
  provisioningOutcomeText,
  provisioningRequestText,
  provisioningStartText,
  reuseNote,
} from './setupProvisioning';
import {
  initialSetupState,
  PICKER_KIND_BY_TARGET,
  type PregenPickTarget,
  type PregenSetupForm,
  type PregenSetupSource,
  type PregenSetupState,
} from './worldSetupState';
import { errorText } from '../shared/errorText';


export interface WorldSetupHost {
  readonly client: NativePregenControllerClient;
  /** The workspace's form, changed in place; read anew each time, as the workspace replaces it. */
  readonly form: PregenSetupForm;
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
  confirm(request: PregenConfirmationRequest): void;
}


export function createWorldSetupActions(host: WorldSetupHost) {
  const setup = host.setup;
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
    if (host.form.profileId.trim() === '') {
      host.form.profileId = profileIdFromName(host.form.displayName, storedIds(), host.form.profileId);
      automaticId = host.form.profileId;
    }
    host.setDialogOpen(true);
  }

  /**
   * A new world's id follows its name until the operator types an id of their own; the id the
   * setup gave a new world counts as the setup's, so "New managed world" renamed still follows.
   */
  function followDisplayName(name: string, previousName: string): void {
    if (Object.hasOwn(host.profiles(), host.form.profileId)) return;
    const previousId = profileIdFromName(previousName, storedIds(), host.form.profileId);
    const operatorsOwn = host.form.profileId !== '' && host.form.profileId !== previousId && host.form.profileId !== automaticId;
    if (operatorsOwn) return;
    host.form.profileId = profileIdFromName(name, storedIds(), host.form.profileId);
    automaticId = host.form.profileId;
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
      const picked = await host.client.selectPregenPath(PICKER_KIND_BY_TARGET[target]);
      if (picked === undefined || picked === '') return;
      host.form[target] = target === 'serverJar' ? serverRelativeJar(host.form.serverRoot, picked) : picked;
      if (target === 'serverRoot' && setup.source === 'existing-server') await scanServerFolder();
      if (target === 'instanceRoot') await scanInstance();
    });
  }

  /** Not guarded: a scan fills in what it finds and never blocks the dialog. */
  async function scanServerFolder(): Promise<void> {
    if (host.form.serverRoot.trim() === '') return;
    try {
      const scan = await host.client.inspectPregenServerFolder(host.form.serverRoot);
      setup.scan = scan;
      const filled = applyServerFolderScan(host.form, scan);
      Object.assign(host.form, filled.form);
      host.say(filled.status);
    } catch (error) {
      setup.scan = null;
      host.say(errorText(error));
    }
  }

  /** Finds the NeoForge server beside the instance for the form's version; answers the reuse note. */
  async function discoverServer(): Promise<string> {
    const discovery = await host.client.inspectNeoforgeServer(host.form.instanceRoot, host.form.neoforgeVersion);
    host.form.serverRoot = discovery.serverRoot;
    host.form.launchArgsFile = discovery.launchArgsFile ?? '';
    setup.serverInstalled = discovery.installed;
    return reuseNote(host.form.neoforgeVersion, discovery.installed);
  }

  function scanInstance(): Promise<void> {
    return host.guard(async () => {
      if (host.form.instanceRoot.trim() === '') return;
      setup.serverReady = false;
      setup.serverInstalled = false;
      setup.repairSuggested = false;
      const info = await host.client.inspectMinecraftInstance(host.form.instanceRoot);
      setup.instanceInfo = info;
      host.form.neoforgeVersion = info.neoforgeVersion ?? '';
      if (info.worldCandidates.length === 1) host.form.worldRoot = info.worldCandidates[0]!.path;
      const note = info.neoforgeVersion ? await discoverServer() : '';
      const java = setup.scan?.javaCandidates[0];
      if (host.form.javaExecutable === '' && java !== undefined) host.form.javaExecutable = java;
      setup.modCandidates = await host.client.inspectInstanceMods(host.form.instanceRoot);
      host.say(instanceScanStatus(info, setup.modCandidates) + note);
    });
  }

  /** A version typed where the scan found none: look for its server as the scan would have. */
  function discoverServerForTypedVersion(): Promise<void> {
    return host.guard(async () => {
      const note = await discoverServer();
      host.say(`NeoForge ${host.form.neoforgeVersion}.${note}`);
    });
  }

  function requestProvision(): void {
    const text = provisioningRequestText(setup, host.form.neoforgeVersion, host.form.serverRoot);
    host.confirm({ kind: 'start', ...text, requireEula: true, action: (consent) => provision(consent.eulaAccepted) });
  }

  function provision(eulaAccepted: boolean): Promise<void> {
    return host.guard(async () => {
      const version = host.form.neoforgeVersion;
      host.say(provisioningStartText(setup, version));
      const provisioned = await host.client.provisionNeoforgeServer(host.form.serverRoot, version, host.form.javaExecutable, setup.repairSuggested);
      host.form.launchArgsFile = provisioned.launchArgsFile;
      setup.serverInstalled = true;
      host.say(provisioned.reused ? 'Existing server found. Synchronizing mods…' : 'NeoForge installed. Synchronizing mods…');
      const names = modsToCopy(setup.modCandidates, host.form.runtimeArtifact);
      const sync = await host.client.installServerMods(host.form.instanceRoot, host.form.serverRoot, names);
      host.say(`${sync.copied} mods synchronized, ${sync.preservedDisabled} kept disabled. Boot-checking the server…`);
      const validation = await host.client.validateServerMods(host.form.serverRoot, host.form.javaExecutable, host.form.launchArgsFile, eulaAccepted);
      setup.validation = validation;
      setup.serverReady = validation.ok;
      setup.repairSuggested = !validation.ok;
      host.say(provisioningOutcomeText(validation, sync, setup.modCandidates.length, names.length));
    });
  }

  function inspectWorld(): Promise<void> {
    return host.guard(async () => {
      const identity = await host.client.inspectManagedWorldRoot(host.form.worldRoot);
      const previous = host.form.fingerprint;
      host.form.fingerprint = identity.fingerprint;
      host.form.worldSeed = identity.seed ?? '';
      host.setWorldVerified(true);
      if (previous !== '' && previous !== identity.fingerprint) host.clearArea('World identity changed. The previous area was cleared for review.');
      else host.say('World verified from level.dat.');
    });
  }

  function inspectArtifact(): Promise<void> {
    return host.guard(async () => {
      try {
        const digest = await host.client.inspectRuntimeArtifact(host.form.serverRoot, host.form.runtimeArtifact);
        host.form.runtimeSha256 = digest.sha256;
      } catch (error) {
        throw new Error(runtimeCheckFailureText(error, host.form.runtimeArtifact));
      }
      host.setRuntimeVerified(true);
      host.say('Runtime artifact verified.');
    });
  }

  function register(): Promise<void> {
    return host.guard(async () => {
      host.form.profileId = idForSave(host.form, storedIds());
      const profiles = host.profiles();
      const stored = Object.hasOwn(profiles, host.form.profileId) ? profiles[host.form.profileId] : undefined;
      await host.registerProfile(managedWorldFromSetup(host.form, stored));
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

/**
 * The world setup of a Pregen workspace: its own state (lost with the workspace) and the
 * operations on the workspace's form, guard, status line and store.
 */
export function worldSetupOf(pregen: PregenWorkspace) {
  const { state } = pregen;
  const setup: PregenSetupState = reactive(initialSetupState());
  const actions = createWorldSetupActions({
    client: pregen.client,
    get form() {
      return state.form;
    },
    setup,
    profiles: () => state.snapshot.profiles,
    registerProfile: async (profile) => {
      await pregen.store.registerProfile(profile);
      pregen.takeSnapshot();
    },
    guard: async (action) => {
      await pregen.guard.run(action);
    },
    say: pregen.setMessage,
    setWorldVerified: (verified) => (state.worldVerified = verified),
    setRuntimeVerified: (verified) => (state.runtimeVerified = verified),
    clearArea: (text) => pregen.clearArea(text),
    startBlankWorld: (profileId) => {
      state.form = blankPregenForm(profileId);
      state.worldVerified = false;
      state.runtimeVerified = false;
      state.areaSelected = false;
      state.presence = [];
    },
    setDialogOpen: (open) => (state.worldSetupOpen = open),
    confirm: pregen.openConfirmation,
  });
  watch(
    () => state.form.displayName,
    (name, previous) => {
      if (state.worldSetupOpen) actions.followDisplayName(name, previous);
    },
    { flush: 'sync' },
  );
  return { setup, ...actions };
}
