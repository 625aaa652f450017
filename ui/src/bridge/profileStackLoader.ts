/** Loads a source profile's preview stack from the program; identical requests in flight share one call. */
import type { NativeCall } from './nativeCall';
import { canonicalWorldSeed, type NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import type { PreviewStackUploadInput } from '../render/previewStackUpload';

function sortedCodeUnits(values: readonly string[]): string[] {
  return [...values].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function createProfileStackLoader(call: NativeCall) {
  const pendingProfileStacks = new Map<string, Promise<NativeSourceProfilePreviewStackPayload>>();

  function loadSourceProfilePreviewStack(input: PreviewStackUploadInput): Promise<NativeSourceProfilePreviewStackPayload> {
    const snapshot = input.sourceProfile.snapshot;
    const profilePath = (snapshot.sourcePath ?? '').trim();
    if (profilePath === '') return Promise.reject(new Error('source profile path must not be empty'));
    const args = {
      profilePath,
      selectedSourceKeys: sortedCodeUnits(snapshot.selectedPreviewSourceKeys),
      seed: canonicalWorldSeed(input.session.seed),
      dimension: input.session.dimension,
      minecraftVersion: input.session.minecraftVersion,
      mdfMode: input.mdfMode ?? snapshot.mdfMode === true,
    };
    const key = JSON.stringify(args);
    const pending = pendingProfileStacks.get(key);
    if (pending) return pending;
    const promise = call('load_source_profile_preview_stack', args);
    pendingProfileStacks.set(key, promise);
    const forget = () => {
      if (pendingProfileStacks.get(key) === promise) pendingProfileStacks.delete(key);
    };
    promise.then(forget, forget);
    return promise;
  }

  return { loadSourceProfilePreviewStack };
}
