/** Provisioning the NeoForge server beside a launcher instance: install or reuse, mod sync, boot check. */
import { modsToCopy, provisioningOutcomeText, provisioningRequestText, provisioningStartText } from './setupProvisioning';
import type { WorldSetupHost } from './worldSetupHost';

export function createSetupServerProvisioning(host: WorldSetupHost) {
  const setup = host.setup;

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

  return { requestProvision, provision };
}
