/** Opening the world setup for a new or the selected world, and the new world's id that follows its name. */
import { nextWorldId, profileIdFromName } from './profileIdFromName';
import type { WorldSetupHost } from './worldSetupHost';
import { initialSetupState } from './worldSetupState';

export function createSetupWorldNaming(host: WorldSetupHost) {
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

  return { addManagedWorld, openWorldSetup, followDisplayName };
}
