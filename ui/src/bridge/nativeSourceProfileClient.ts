// The page's calls of the source profile commands: the summary, the imported collection and the
// three source pickers. Paths are trimmed and checked here; native failures pass on unchanged.
import type { NativeSourceProfileSummary } from './nativeSourceProfileSummary';
import { getNativeBridge, type CommandInvoker } from './nativeBridge';
import { invokeNativeCommand } from './nativeCommands.generated';

/** The calls over an invoker that is looked up on first use. */
export function createNativeSourceProfileClient(loadInvoke: () => CommandInvoker) {
  let invoke: CommandInvoker | undefined;
  const call: CommandInvoker = (command, args) => (invoke ??= loadInvoke())(command, args);

  // A picker answers the chosen path, or null when the dialog was cancelled.
  return {
    async loadNativeSourceProfileSummary(profilePath: string): Promise<NativeSourceProfileSummary> {
      const path = profilePath.trim();
      if (path === '') throw new Error('source profile path must not be empty');
      return invokeNativeCommand(call, 'load_source_profile_summary', { profilePath: path });
    },
    async selectNativeModpackProfile(): Promise<string | null> {
      return invokeNativeCommand(call, 'select_modpack_profile', {});
    },
    async selectNativeSourceJar(): Promise<string | null> {
      return invokeNativeCommand(call, 'select_source_jar', {});
    },
    async selectNativeSourceDatapack(): Promise<string | null> {
      return invokeNativeCommand(call, 'select_source_datapack', {});
    },
    /** Builds the imported-sources collection from the current profile and one more archive; resolves with its folder. */
    async stageNativeSourceArchiveCollection(
      currentProfilePath: string | null | undefined,
      selectedSourceKeys: readonly string[],
      addedArchivePath: string,
    ): Promise<string> {
      return invokeNativeCommand(call, 'stage_source_archive_collection', {
        currentProfilePath: currentProfilePath ? currentProfilePath : null,
        selectedSourceKeys: [...selectedSourceKeys],
        addedArchivePath,
      });
    },
    async clearNativeSourceArchiveCollection(): Promise<void> {
      await invokeNativeCommand(call, 'clear_source_archive_collection', {});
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
