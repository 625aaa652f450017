import {
  invokeNativeCommand,
  type NativeCommandArgs,
  type NativeCommandName,
  type NativeCommandReplies,
  type NativeCommandTransport,
} from './nativeCommands.generated';

/** One native command with its typed arguments and reply. */
export type NativeCall = <C extends NativeCommandName>(command: C, args: NativeCommandArgs[C]) => Promise<NativeCommandReplies[C]>;

/** Calls commands through the bridge's invoke function, loaded on first use. */
export function createLazyNativeCall(loadInvoke: () => Promise<NativeCommandTransport>): NativeCall {
  let invokePromise: Promise<NativeCommandTransport> | undefined;
  return async (command, args) => {
    invokePromise ??= loadInvoke();
    return invokeNativeCommand(await invokePromise, command, args);
  };
}
