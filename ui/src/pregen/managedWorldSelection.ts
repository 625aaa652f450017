/**
 * Choosing the managed world and its dimension: the form follows the stored world, and the world
 * and its runtime are checked again. The selection does not wait for the check.
 */
import type { ComputedRef } from 'vue';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { blankPregenForm, formFromProfile } from './workspaceForm';

export interface ManagedWorldSelectionParts {
  /** The stored world the form shows, if any. */
  profile: ComputedRef<ManagedWorldProfileV2 | undefined>;
  clearArea(text: string): void;
  /** Shows the world's seed and dimension on the map. */
  syncMapWorld(worldSeed: string, dimensionId: string): void;
}

export function createManagedWorldSelection(context: PregenWorkspaceContext, parts: ManagedWorldSelectionParts) {
  const { state, client, store, guard, setMessage, takeSnapshot } = context;
  const { profile, clearArea } = parts;

  /** Raised by every selection; a verification of an earlier one sees it and drops its replies. */
  let selectionToken = 0;

  /** The returned promise is the end of the verification. */
  function selectProfile(profileId: string): Promise<void> {
    if (profileId === '') {
      selectionToken += 1;
      state.form = blankPregenForm();
      clearArea('Select a managed world before choosing an area.');
      return Promise.resolve();
    }
    const stored = Object.hasOwn(state.snapshot.profiles, profileId) ? state.snapshot.profiles[profileId] : undefined;
    if (!stored) return Promise.resolve();
    selectionToken += 1;
    state.form = formFromProfile(stored);
    state.worldVerified = false;
    state.runtimeVerified = false;
    clearArea(`${stored.displayName} selected. Checking world and runtime…`);
    return verifySelected(selectionToken);
  }

  function syncMapToForm() {
    if (state.form.worldSeed !== '' && state.form.dimensionId !== '') parts.syncMapWorld(state.form.worldSeed, state.form.dimensionId);
  }

  async function verifySelected(token: number) {
    const current = () => token === selectionToken;
    await guard.run(async () => {
      try {
        await verifyInto(current);
      } catch (error) {
        // A failure of an earlier world's check is not this world's news.
        if (current()) throw error;
      }
    });
  }

  async function verifyInto(current: () => boolean) {
    const identity = await client.inspectManagedWorldRoot(state.form.worldRoot);
    if (!current()) return;
    state.form.fingerprint = identity.fingerprint;
    state.form.worldSeed = identity.seed ?? '';
    state.worldVerified = true;
    syncMapToForm();
    const stored = state.snapshot.profiles[state.form.profileId];
    const seed = identity.seed ?? '';
    if (stored && seed !== '' && seed !== (stored.worldSeed ?? '') && identity.fingerprint === stored.fingerprint) {
      await store.registerProfile({ ...stored, worldSeed: seed });
      takeSnapshot();
      if (!current()) return;
    }
    const digest = await client.inspectRuntimeArtifact(state.form.serverRoot, state.form.runtimeArtifact);
    if (!current()) return;
    state.form.runtimeSha256 = digest.sha256;
    state.runtimeVerified = true;
    const name = state.form.displayName;
    if (stored && identity.fingerprint === stored.fingerprint) {
      const seedText = state.form.worldSeed !== '' ? ` (seed ${state.form.worldSeed})` : '';
      setMessage(`${name} is ready${seedText}. Choose a target area.`);
    } else {
      setMessage(`${name}: the world changed since setup. Open World setup and save it again.`);
    }
  }

  function selectDimension(dimensionId: string) {
    state.form.dimensionId = dimensionId;
    const dimension = profile.value?.dimensions.find((candidate) => candidate.dimensionId === dimensionId);
    if (dimension) {
      state.form.regionRoot = dimension.regionRoot;
      state.form.entityRoot = dimension.entityRoot;
      state.form.poiRoot = dimension.poiRoot;
    }
    clearArea(`Area cleared for ${dimensionId}.`);
    if (state.worldVerified) syncMapToForm();
  }

  return { selectProfile, selectDimension };
}
