/**
 * The Pregen workspace's native calls, one function per command. Each checks its arguments first
 * and refuses without calling anything; a native failure arrives with the native text; a null
 * reply comes back as nothing.
 */
import { decodeChunkPresenceResponse } from './chunkPresenceDecoder';
import { getNativeBridge, type CommandInvoker } from './nativeBridge';
import {
  type ChunkCoordinate,
  type ChunkPresence,
  invokeNativeCommand,
  type ManagedRunnerStatus,
  type ManagedWorldIdentity,
  type ManagedWorldLock,
  type MinecraftInstanceScan,
  type ModCandidate,
  type NeoforgeServerDiscovery,
  type PregenDocumentKind,
  type PregenEulaState,
  type PregenServerFolderScan,
  type ProvisionedServer,
  type RuntimeArtifactDigest,
  type ServerModSync,
  type ServerModValidation,
} from './nativeCommands.generated';

export type {
  InstanceWorld,
  MinecraftInstanceScan,
  NeoforgeServerDiscovery,
  ProvisionedServer,
  ChunkPresence,
  ManagedRunnerStatus,
  ManagedWorldIdentity,
  ManagedWorldLock,
  ModCandidate,
  PregenEulaState,
  PregenServerFolderScan,
  RuntimeArtifactDigest,
  ServerModSync,
  ServerModValidation,
} from './nativeCommands.generated';

export type PregenControllerDocumentKind = PregenDocumentKind;
export type PregenControllerDocument = Record<string, unknown>;
export type ChunkManagerCoordinate = ChunkCoordinate;
export type PregenPickerKind = 'server-folder' | 'world-folder' | 'java-executable' | 'server-jar' | 'instance-folder';
export type PregenRunnerCommand = 'pause' | 'resume' | 'retry' | 'cancel' | 'reload';

export const PREGEN_PICKER_KINDS: readonly PregenPickerKind[] = ['server-folder', 'world-folder', 'java-executable', 'server-jar', 'instance-folder'];

export const DOCUMENT_ID_MESSAGE = "Pregen controller document id must use 1-96 ASCII letters, digits, '-' or '_'.";
export const EULA_MESSAGE = 'The Minecraft EULA must be accepted by the operator.';
const DOCUMENT_ID = /^[A-Za-z0-9_-]{1,96}$/;

function requireDocumentId(id: string): void {
  if (typeof id !== 'string' || !DOCUMENT_ID.test(id)) throw new Error(DOCUMENT_ID_MESSAGE);
}

/** The trimmed text, refused with the message when blank. */
function requireText(value: string, message: string): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '') throw new Error(message);
  return text;
}

function requireLabelled(value: string, label: string): string {
  return requireText(value, `${label} is required.`);
}

function orNothing<T>(value: T | null): T | undefined {
  return value ?? undefined;
}

/** A drive path or a rooted one; a UNC path (two leading backslashes) is not taken here. */
const WORLD_ROOT = /^(?:[A-Za-z]:[\\/]|\/)/;
const DIMENSION_MESSAGE = 'Managed dimension id must not be empty.';
const INSTANCE_MESSAGE = 'Instance folder is required.';

/** The native fallback: the page's bridge, looked up at each call. */
function bridgeInvoke(command: Parameters<CommandInvoker>[0], args?: Parameters<CommandInvoker>[1]): Promise<unknown> {
  return getNativeBridge().invoke(command, args);
}

/** The Pregen calls over one command invoker: the page's bridge unless one is given (tests pass a fake). */
export class NativePregenControllerClient {
  private readonly invoke: CommandInvoker;

  constructor(invoke: CommandInvoker = bridgeInvoke) {
    this.invoke = invoke;
  }

  // ---- controller documents ---------------------------------------------------------------------

  async savePregenControllerDocument(kind: PregenControllerDocumentKind, documentId: string, document: PregenControllerDocument): Promise<string> {
    requireDocumentId(documentId);
    return invokeNativeCommand(this.invoke, 'save_pregen_controller_document', { kind, documentId, document });
  }

  async loadPregenControllerDocument(kind: PregenControllerDocumentKind, documentId: string): Promise<PregenControllerDocument | undefined> {
    requireDocumentId(documentId);
    return orNothing((await invokeNativeCommand(this.invoke, 'load_pregen_controller_document', { kind, documentId })) as PregenControllerDocument | null);
  }

  async listPregenControllerDocuments(kind: PregenControllerDocumentKind): Promise<string[]> {
    return invokeNativeCommand(this.invoke, 'list_pregen_controller_documents', { kind });
  }

  // ---- the managed world ------------------------------------------------------------------------

  async inspectManagedWorldRoot(worldRoot: string): Promise<ManagedWorldIdentity> {
    const root = typeof worldRoot === 'string' ? worldRoot.trim() : '';
    if (!WORLD_ROOT.test(root)) throw new Error('Managed world root must be absolute.');
    return invokeNativeCommand(this.invoke, 'inspect_managed_world_root', { worldRoot: root });
  }

  async inspectManagedWorldChunks(profileId: string, dimensionId: string, chunks: readonly ChunkManagerCoordinate[]): Promise<ChunkPresence[]> {
    requireDocumentId(profileId);
    if (chunks.length === 0) throw new Error('Chunk inspection selection must not be empty.');
    const reply = await invokeNativeCommand(this.invoke, 'inspect_managed_world_chunks', { profileId, dimensionId, chunks });
    if (!(reply instanceof ArrayBuffer) && !ArrayBuffer.isView(reply)) throw new Error('inspect_managed_world_chunks did not answer with bytes');
    return decodeChunkPresenceResponse(reply);
  }

  async resetManagedWorldChunks(
    profileId: string,
    dimensionId: string,
    operationId: string,
    chunks: readonly ChunkManagerCoordinate[],
    protectionOverrideIds: readonly string[] = [],
  ): Promise<unknown> {
    requireDocumentId(profileId);
    requireDocumentId(operationId);
    requireText(dimensionId, DIMENSION_MESSAGE);
    if (chunks.length === 0) throw new Error('Chunk reset selection must not be empty.');
    return invokeNativeCommand(this.invoke, 'reset_managed_world_chunks', { profileId, dimensionId, operationId, chunks, protectionOverrideIds });
  }

  async restoreManagedWorldChunks(profileId: string, dimensionId: string, operationId: string): Promise<void> {
    requireDocumentId(profileId);
    requireDocumentId(operationId);
    requireText(dimensionId, DIMENSION_MESSAGE);
    await invokeNativeCommand(this.invoke, 'restore_managed_world_chunks', { profileId, dimensionId, operationId });
  }

  // ---- the runner -------------------------------------------------------------------------------

  async stageManagedPregenJob(profileId: string, job: unknown): Promise<string> {
    requireDocumentId(profileId);
    return invokeNativeCommand(this.invoke, 'stage_managed_pregen_job', { profileId, job });
  }

  async inspectRuntimeArtifact(serverRoot: string, runtimeArtifact: string): Promise<RuntimeArtifactDigest> {
    const message = 'Server root and runtime artifact are required.';
    const root = requireText(serverRoot, message);
    const artifact = requireText(runtimeArtifact, message);
    return invokeNativeCommand(this.invoke, 'inspect_runtime_artifact', { serverRoot: root, runtimeArtifact: artifact });
  }

  async launchManagedPregenRunner(profileId: string): Promise<ManagedRunnerStatus> {
    requireDocumentId(profileId);
    return invokeNativeCommand(this.invoke, 'launch_managed_pregen_runner', { profileId });
  }

  async managedPregenRunnerStatus(profileId: string): Promise<ManagedRunnerStatus> {
    requireDocumentId(profileId);
    return invokeNativeCommand(this.invoke, 'managed_pregen_runner_status', { profileId });
  }

  async stopManagedPregenRunner(profileId: string): Promise<void> {
    requireDocumentId(profileId);
    await invokeNativeCommand(this.invoke, 'stop_managed_pregen_runner', { profileId });
  }

  async inspectManagedWorldLock(profileId: string): Promise<ManagedWorldLock> {
    requireDocumentId(profileId);
    return invokeNativeCommand(this.invoke, 'inspect_managed_world_lock', { profileId });
  }

  async controlManagedPregenRunner(profileId: string, jobId: string, command: PregenRunnerCommand): Promise<void> {
    requireDocumentId(profileId);
    requireText(jobId, 'Runner control job id must not be empty.');
    await invokeNativeCommand(this.invoke, 'control_managed_pregen_runner', { profileId, jobId, command });
  }

  async readManagedPregenStatus(profileId: string): Promise<Record<string, unknown> | undefined> {
    requireDocumentId(profileId);
    return orNothing((await invokeNativeCommand(this.invoke, 'read_managed_pregen_status', { profileId })) as Record<string, unknown> | null);
  }

  // ---- instance, server provisioning and server mods ----------------------------------------------

  async inspectMinecraftInstance(instanceRoot: string): Promise<MinecraftInstanceScan> {
    return invokeNativeCommand(this.invoke, 'inspect_minecraft_instance', { instanceRoot: requireText(instanceRoot, INSTANCE_MESSAGE) });
  }

  async inspectNeoforgeServer(instanceRoot: string, neoforgeVersion: string): Promise<NeoforgeServerDiscovery> {
    const root = requireText(instanceRoot, INSTANCE_MESSAGE);
    const version = requireText(neoforgeVersion, 'NeoForge version is required.');
    return invokeNativeCommand(this.invoke, 'inspect_neoforge_server', { instanceRoot: root, neoforgeVersion: version });
  }

  async provisionNeoforgeServer(serverRoot: string, neoforgeVersion: string, javaExecutable: string, forceReinstall = false): Promise<ProvisionedServer> {
    const root = requireLabelled(serverRoot, 'Server folder');
    const version = requireLabelled(neoforgeVersion, 'NeoForge version');
    const java = requireLabelled(javaExecutable, 'Java executable');
    return invokeNativeCommand(this.invoke, 'provision_neoforge_server', { serverRoot: root, neoforgeVersion: version, javaExecutable: java, forceReinstall });
  }

  async inspectInstanceMods(instanceRoot: string): Promise<ModCandidate[]> {
    return invokeNativeCommand(this.invoke, 'inspect_instance_mods', { instanceRoot: requireText(instanceRoot, INSTANCE_MESSAGE) });
  }

  async installServerMods(instanceRoot: string, serverRoot: string, fileNames: readonly string[]): Promise<ServerModSync> {
    if (fileNames.length === 0) throw new Error('Select at least one mod for the server.');
    return invokeNativeCommand(this.invoke, 'install_server_mods', {
      instanceRoot: instanceRoot.trim(),
      serverRoot: serverRoot.trim(),
      fileNames: [...fileNames],
    });
  }

  async validateServerMods(serverRoot: string, javaExecutable: string, launchArgsFile: string, eulaAccepted: boolean): Promise<ServerModValidation> {
    const root = requireLabelled(serverRoot, 'Server folder');
    const java = requireLabelled(javaExecutable, 'Java executable');
    const args = requireLabelled(launchArgsFile, 'Launch arguments');
    if (eulaAccepted !== true) throw new Error(EULA_MESSAGE);
    return invokeNativeCommand(this.invoke, 'validate_server_mods', { serverRoot: root, javaExecutable: java, launchArgsFile: args, eulaAccepted });
  }

  async readPregenEulaState(profileId: string): Promise<PregenEulaState> {
    requireDocumentId(profileId);
    return invokeNativeCommand(this.invoke, 'read_pregen_eula_state', { profileId });
  }

  async acceptPregenEula(profileId: string, accepted: boolean): Promise<PregenEulaState> {
    requireDocumentId(profileId);
    if (accepted !== true) throw new Error(EULA_MESSAGE);
    return invokeNativeCommand(this.invoke, 'accept_pregen_eula', { profileId, accepted });
  }

  // ---- pickers and the server folder ------------------------------------------------------------

  /** The chosen path, or nothing when the dialog was cancelled; a native failure rejects with its text. */
  async selectPregenPath(kind: PregenPickerKind): Promise<string | undefined> {
    if (!PREGEN_PICKER_KINDS.includes(kind)) throw new Error(`Unsupported pregen picker kind: ${kind}`);
    return orNothing(await invokeNativeCommand(this.invoke, 'select_pregen_path', { kind }));
  }

  async inspectPregenServerFolder(serverRoot: string): Promise<PregenServerFolderScan> {
    return invokeNativeCommand(this.invoke, 'inspect_pregen_server_folder', { serverRoot: requireText(serverRoot, 'Server folder is required.') });
  }
}
