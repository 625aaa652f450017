/**
 * The world setup's two ways to a server: scanning an existing server folder, or a launcher
 * instance with the NeoForge server beside it. Picked paths fill the form and start the scans.
 */
import { applyServerFolderScan, serverRelativeJar } from './setupPaths';
import { instanceScanStatus, reuseNote } from './setupProvisioning';
import type { WorldSetupHost } from './worldSetupHost';
import { PICKER_KIND_BY_TARGET, type PregenPickTarget, type PregenSetupSource } from './worldSetupState';
import { errorText } from '../shared/errorText';

export function createSetupServerDiscovery(host: WorldSetupHost) {
  const setup = host.setup;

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

  return { selectSource, pickPath, scanServerFolder, scanInstance, discoverServerForTypedVersion };
}
