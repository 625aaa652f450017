/** The world setup's last steps: checking the world and the runtime artifact, and saving the managed world. */
import { idForSave, managedWorldFromSetup } from './managedWorldFromSetup';
import { runtimeCheckFailureText } from './runtimeCheckText';
import type { WorldSetupHost } from './worldSetupHost';

export function createSetupChecksAndSave(host: WorldSetupHost) {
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
      host.form.profileId = idForSave(host.form, Object.keys(host.profiles()));
      const profiles = host.profiles();
      const stored = Object.hasOwn(profiles, host.form.profileId) ? profiles[host.form.profileId] : undefined;
      await host.registerProfile(managedWorldFromSetup(host.form, stored));
      host.setDialogOpen(false);
      host.say('Managed world saved.');
    });
  }

  return { inspectWorld, inspectArtifact, register };
}
