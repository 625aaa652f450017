// The page's calls of the source profile commands: the summary, the imported collection and the
// three source pickers. Paths are trimmed and checked here; native failures pass on unchanged.
import type { NativeSourceProfileSummary } from '../core/sourceProfileState';
import { getNativeBridge, type CommandInvoker } from './nativeBridge';

/** A picker's answer: the chosen path, or null when the dialog was cancelled. */
function pickedPath(reply: unknown): string | null {
  return typeof reply === 'string' ? reply : null;
}

/** The calls over an invoker that is looked up on first use. */
export function createNativeSourceProfileClient(loadInvoke: () => CommandInvoker) {
  let invoke: CommandInvoker | undefined;
  const call: CommandInvoker = (command, args) => (invoke ??= loadInvoke())(command, args);

  return {
    async loadNativeSourceProfileSummary(profilePath: string): Promise<NativeSourceProfileSummary> {
      const path = profilePath.trim();
      if (path === '') throw new Error('source profile path must not be empty');
      return (await call('load_source_profile_summary', { profilePath: path })) as NativeSourceProfileSummary;
    },
    async selectNativeModpackProfile(): Promise<string | null> {
      return pickedPath(await call('select_modpack_profile', {}));
    },
    async selectNativeSourceJar(): Promise<string | null> {
      return pickedPath(await call('select_source_jar', {}));
    },
    async selectNativeSourceDatapack(): Promise<string | null> {
      return pickedPath(await call('select_source_datapack', {}));
    },
    /** Builds the imported-sources collection from the current profile and one more archive; resolves with its folder. */
    async stageNativeSourceArchiveCollection(
      currentProfilePath: string | null | undefined,
      selectedSourceKeys: readonly string[],
      addedArchivePath: string,
    ): Promise<string> {
      return (await call('stage_source_archive_collection', {
        currentProfilePath: currentProfilePath ? currentProfilePath : null,
        selectedSourceKeys: [...selectedSourceKeys],
        addedArchivePath,
      })) as string;
    },
    async clearNativeSourceArchiveCollection(): Promise<void> {
      await call('clear_source_archive_collection', {});
    },
  };
}

export type NativeSourceProfileClient = ReturnType<typeof createNativeSourceProfileClient>;

export const nativeSourceProfileClient: NativeSourceProfileClient = createNativeSourceProfileClient(
  () => getNativeBridge().invoke,
);

export const {
  loadNativeSourceProfileSummary,
  selectNativeModpackProfile,
  selectNativeSourceJar,
  selectNativeSourceDatapack,
  stageNativeSourceArchiveCollection,
  clearNativeSourceArchiveCollection,
} = nativeSourceProfileClient;
