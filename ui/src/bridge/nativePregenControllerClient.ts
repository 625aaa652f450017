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

let invokerOverride: CommandInvoker | null = null;

/** Test hook: replaces the command invoker for every function here (null restores the page's bridge). */
export function setNativePregenControllerInvoker(invoker: CommandInvoker | null): void {
  invokerOverride = invoker;
}

function invoker(): CommandInvoker {
  return invokerOverride ?? getNativeBridge().invoke;
}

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

// ---- controller documents ---------------------------------------------------------------------

export async function savePregenControllerDocument(kind: PregenControllerDocumentKind, documentId: string, document: PregenControllerDocument): Promise<string> {
  requireDocumentId(documentId);
  return invokeNativeCommand(invoker(), 'save_pregen_controller_document', { kind, documentId, document });
}

export async function loadPregenControllerDocument(kind: PregenControllerDocumentKind, documentId: string): Promise<PregenControllerDocument | undefined> {
  requireDocumentId(documentId);
  return orNothing((await invokeNativeCommand(invoker(), 'load_pregen_controller_document', { kind, documentId })) as PregenControllerDocument | null);
}

export async function listPregenControllerDocuments(kind: PregenControllerDocumentKind): Promise<string[]> {
  return invokeNativeCommand(invoker(), 'list_pregen_controller_documents', { kind });
}

// ---- the managed world ------------------------------------------------------------------------

/** A drive path or a rooted one; a UNC path (two leading backslashes) is not taken here. */
const WORLD_ROOT = /^(?:[A-Za-z]:[\\/]|\/)/;

export async function inspectManagedWorldRoot(worldRoot: string): Promise<ManagedWorldIdentity> {
  const root = typeof worldRoot === 'string' ? worldRoot.trim() : '';
  if (!WORLD_ROOT.test(root)) throw new Error('Managed world root must be absolute.');
  return invokeNativeCommand(invoker(), 'inspect_managed_world_root', { worldRoot: root });
}

export async function inspectManagedWorldChunks(profileId: string, dimensionId: string, chunks: readonly ChunkManagerCoordinate[]): Promise<ChunkPresence[]> {
  requireDocumentId(profileId);
  if (chunks.length === 0) throw new Error('Chunk inspection selection must not be empty.');
  const reply = await invokeNativeCommand(invoker(), 'inspect_managed_world_chunks', { profileId, dimensionId, chunks });
  if (!(reply instanceof ArrayBuffer) && !ArrayBuffer.isView(reply)) throw new Error('inspect_managed_world_chunks did not answer with bytes');
  return decodeChunkPresenceResponse(reply);
}

const DIMENSION_MESSAGE = 'Managed dimension id must not be empty.';

export async function resetManagedWorldChunks(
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
  return invokeNativeCommand(invoker(), 'reset_managed_world_chunks', { profileId, dimensionId, operationId, chunks, protectionOverrideIds });
}

export async function restoreManagedWorldChunks(profileId: string, dimensionId: string, operationId: string): Promise<void> {
  requireDocumentId(profileId);
  requireDocumentId(operationId);
  requireText(dimensionId, DIMENSION_MESSAGE);
  await invokeNativeCommand(invoker(), 'restore_managed_world_chunks', { profileId, dimensionId, operationId });
}

// ---- the runner -------------------------------------------------------------------------------

export async function stageManagedPregenJob(profileId: string, job: unknown): Promise<string> {
  requireDocumentId(profileId);
  return invokeNativeCommand(invoker(), 'stage_managed_pregen_job', { profileId, job });
}

export async function inspectRuntimeArtifact(serverRoot: string, runtimeArtifact: string): Promise<RuntimeArtifactDigest> {
  const message = 'Server root and runtime artifact are required.';
  const root = requireText(serverRoot, message);
  const artifact = requireText(runtimeArtifact, message);
  return invokeNativeCommand(invoker(), 'inspect_runtime_artifact', { serverRoot: root, runtimeArtifact: artifact });
}

export async function launchManagedPregenRunner(profileId: string): Promise<ManagedRunnerStatus> {
  requireDocumentId(profileId);
  return invokeNativeCommand(invoker(), 'launch_managed_pregen_runner', { profileId });
}

export async function managedPregenRunnerStatus(profileId: string): Promise<ManagedRunnerStatus> {
  requireDocumentId(profileId);
  return invokeNativeCommand(invoker(), 'managed_pregen_runner_status', { profileId });
}

export async function stopManagedPregenRunner(profileId: string): Promise<void> {
  requireDocumentId(profileId);
  await invokeNativeCommand(invoker(), 'stop_managed_pregen_runner', { profileId });
}

export async function inspectManagedWorldLock(profileId: string): Promise<ManagedWorldLock> {
  requireDocumentId(profileId);
  return invokeNativeCommand(invoker(), 'inspect_managed_world_lock', { profileId });
}

export async function controlManagedPregenRunner(profileId: string, jobId: string, command: PregenRunnerCommand): Promise<void> {
  requireDocumentId(profileId);
  requireText(jobId, 'Runner control job id must not be empty.');
  await invokeNativeCommand(invoker(), 'control_managed_pregen_runner', { profileId, jobId, command });
}

export async function readManagedPregenStatus(profileId: string): Promise<Record<string, unknown> | undefined> {
  requireDocumentId(profileId);
  return orNothing((await invokeNativeCommand(invoker(), 'read_managed_pregen_status', { profileId })) as Record<string, unknown> | null);
}

// ---- instance, server provisioning and server mods ----------------------------------------------

const INSTANCE_MESSAGE = 'Instance folder is required.';

export async function inspectMinecraftInstance(instanceRoot: string): Promise<MinecraftInstanceScan> {
  return invokeNativeCommand(invoker(), 'inspect_minecraft_instance', { instanceRoot: requireText(instanceRoot, INSTANCE_MESSAGE) });
}

export async function inspectNeoforgeServer(instanceRoot: string, neoforgeVersion: string): Promise<NeoforgeServerDiscovery> {
  const root = requireText(instanceRoot, INSTANCE_MESSAGE);
  const version = requireText(neoforgeVersion, 'NeoForge version is required.');
  return invokeNativeCommand(invoker(), 'inspect_neoforge_server', { instanceRoot: root, neoforgeVersion: version });
}

export async function provisionNeoforgeServer(serverRoot: string, neoforgeVersion: string, javaExecutable: string, forceReinstall = false): Promise<ProvisionedServer> {
  const root = requireLabelled(serverRoot, 'Server folder');
  const version = requireLabelled(neoforgeVersion, 'NeoForge version');
  const java = requireLabelled(javaExecutable, 'Java executable');
  return invokeNativeCommand(invoker(), 'provision_neoforge_server', { serverRoot: root, neoforgeVersion: version, javaExecutable: java, forceReinstall });
}

export async function inspectInstanceMods(instanceRoot: string): Promise<ModCandidate[]> {
  return invokeNativeCommand(invoker(), 'inspect_instance_mods', { instanceRoot: requireText(instanceRoot, INSTANCE_MESSAGE) });
}

export async function installServerMods(instanceRoot: string, serverRoot: string, fileNames: readonly string[]): Promise<ServerModSync> {
  if (fileNames.length === 0) throw new Error('Select at least one mod for the server.');
  return invokeNativeCommand(invoker(), 'install_server_mods', {
    instanceRoot: instanceRoot.trim(),
    serverRoot: serverRoot.trim(),
    fileNames: [...fileNames],
  });
}

export async function validateServerMods(serverRoot: string, javaExecutable: string, launchArgsFile: string, eulaAccepted: boolean): Promise<ServerModValidation> {
  const root = requireLabelled(serverRoot, 'Server folder');
  const java = requireLabelled(javaExecutable, 'Java executable');
  const args = requireLabelled(launchArgsFile, 'Launch arguments');
  if (eulaAccepted !== true) throw new Error(EULA_MESSAGE);
  return invokeNativeCommand(invoker(), 'validate_server_mods', { serverRoot: root, javaExecutable: java, launchArgsFile: args, eulaAccepted });
}

export async function readPregenEulaState(profileId: string): Promise<PregenEulaState> {
  requireDocumentId(profileId);
  return invokeNativeCommand(invoker(), 'read_pregen_eula_state', { profileId });
}

export async function acceptPregenEula(profileId: string, accepted: boolean): Promise<PregenEulaState> {
  requireDocumentId(profileId);
  if (accepted !== true) throw new Error(EULA_MESSAGE);
  return invokeNativeCommand(invoker(), 'accept_pregen_eula', { profileId, accepted });
}

// ---- pickers and the server folder ------------------------------------------------------------

/** The chosen path, or nothing when the dialog was cancelled; a native failure rejects with its text. */
export async function selectPregenPath(kind: PregenPickerKind): Promise<string | undefined> {
  if (!PREGEN_PICKER_KINDS.includes(kind)) throw new Error(`Unsupported pregen picker kind: ${kind}`);
  return orNothing(await invokeNativeCommand(invoker(), 'select_pregen_path', { kind }));
}

export async function inspectPregenServerFolder(serverRoot: string): Promise<PregenServerFolderScan> {
  return invokeNativeCommand(invoker(), 'inspect_pregen_server_folder', { serverRoot: requireText(serverRoot, 'Server folder is required.') });
}
