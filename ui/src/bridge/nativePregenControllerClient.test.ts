import { describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from './nativeBridge';
import { NativePregenControllerClient, type PregenPickerKind } from './nativePregenControllerClient';

let client = new NativePregenControllerClient(() => Promise.reject(new Error('no invoker given')));

function useInvoker(reply: unknown = null) {
  const invoke = vi.fn().mockResolvedValue(reply);
  client = new NativePregenControllerClient(invoke);
  return invoke;
}

const ID_MESSAGE = "Pregen controller document id must use 1-96 ASCII letters, digits, '-' or '_'.";
const chunk = [{ x: 0, z: 0 }];

describe('refusals before anything is invoked', () => {
  it.each([
    ['a document id with a dot', () => client.loadPregenControllerDocument('managed_world', 'a.b'), ID_MESSAGE],
    ['an empty document id', () => client.savePregenControllerDocument('queue', '', {}), ID_MESSAGE],
    ['a 97-character document id', () => client.savePregenControllerDocument('queue', 'x'.repeat(97), {}), ID_MESSAGE],
    ['a UNC world root', () => client.inspectManagedWorldRoot('\\\\host\\share\\world'), 'Managed world root must be absolute.'],
    ['a relative world root', () => client.inspectManagedWorldRoot('saves/world'), 'Managed world root must be absolute.'],
    ['a bad profile id for inspection', () => client.inspectManagedWorldChunks('world 1', 'minecraft:overworld', chunk), ID_MESSAGE],
    ['an empty inspection', () => client.inspectManagedWorldChunks('world-1', 'minecraft:overworld', []), 'Chunk inspection selection must not be empty.'],
    ['a bad operation id', () => client.resetManagedWorldChunks('world-1', 'minecraft:overworld', 'reset/1', chunk), ID_MESSAGE],
    ['a blank reset dimension', () => client.resetManagedWorldChunks('world-1', ' ', 'reset-1', chunk), 'Managed dimension id must not be empty.'],
    ['an empty reset', () => client.resetManagedWorldChunks('world-1', 'minecraft:overworld', 'reset-1', []), 'Chunk reset selection must not be empty.'],
    ['a blank restore dimension', () => client.restoreManagedWorldChunks('world-1', '', 'reset-1'), 'Managed dimension id must not be empty.'],
    ['staging for a bad profile id', () => client.stageManagedPregenJob('../w', {}), ID_MESSAGE],
    ['a blank artifact', () => client.inspectRuntimeArtifact('/srv', '  '), 'Server root and runtime artifact are required.'],
    ['a launch for a bad id', () => client.launchManagedPregenRunner(''), ID_MESSAGE],
    ['a status for a bad id', () => client.managedPregenRunnerStatus('a:b'), ID_MESSAGE],
    ['a stop for a bad id', () => client.stopManagedPregenRunner('a b'), ID_MESSAGE],
    ['a control without a job', () => client.controlManagedPregenRunner('world-1', ' ', 'pause'), 'Runner control job id must not be empty.'],
    ['a status read for a bad id', () => client.readManagedPregenStatus('é'), ID_MESSAGE],
    ['a blank instance', () => client.inspectMinecraftInstance(' '), 'Instance folder is required.'],
    ['a blank instance for the server', () => client.inspectNeoforgeServer('', ''), 'Instance folder is required.'],
    ['a blank NeoForge version', () => client.inspectNeoforgeServer('/inst', ' '), 'NeoForge version is required.'],
    ['a blank server folder and Java', () => client.provisionNeoforgeServer(' ', '21.1.1', ''), 'Server folder is required.'],
    ['a blank Java only', () => client.provisionNeoforgeServer('/srv', '21.1.1', ' '), 'Java executable is required.'],
    ['a blank NeoForge version to provision', () => client.provisionNeoforgeServer('/srv', '', ''), 'NeoForge version is required.'],
    ['instance mods of no instance', () => client.inspectInstanceMods(''), 'Instance folder is required.'],
    ['no mods to install', () => client.installServerMods('/inst', '/srv', []), 'Select at least one mod for the server.'],
    ['validation without launch arguments', () => client.validateServerMods('/srv', '/java', ' ', true), 'Launch arguments is required.'],
    ['validation without the EULA', () => client.validateServerMods('/srv', '/java', 'args.txt', false), 'The Minecraft EULA must be accepted by the operator.'],
    ['an EULA answer of no', () => client.acceptPregenEula('world-1', false), 'The Minecraft EULA must be accepted by the operator.'],
    ['an EULA read for a bad id', () => client.readPregenEulaState('w.1'), ID_MESSAGE],
    ['an unknown picker', () => client.selectPregenPath('save-file' as PregenPickerKind), 'Unsupported pregen picker kind: save-file'],
    ['a blank server folder scan', () => client.inspectPregenServerFolder('\t'), 'Server folder is required.'],
  ])('%s', async (_case, call, message) => {
    const invoke = useInvoker();
    await expect(call()).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('calls', () => {
  it.each([
    [() => client.savePregenControllerDocument('queue', 'controller', { jobs: [] }), 'save_pregen_controller_document', { kind: 'queue', documentId: 'controller', document: { jobs: [] } }],
    [() => client.listPregenControllerDocuments('ledger'), 'list_pregen_controller_documents', { kind: 'ledger' }],
    [() => client.inspectManagedWorldRoot('  C:\\Games\\World '), 'inspect_managed_world_root', { worldRoot: 'C:\\Games\\World' }],
    [() => client.inspectManagedWorldRoot('/srv/world'), 'inspect_managed_world_root', { worldRoot: '/srv/world' }],
    [() => client.resetManagedWorldChunks('world-1', 'minecraft:overworld', 'reset-1', chunk), 'reset_managed_world_chunks', { profileId: 'world-1', dimensionId: 'minecraft:overworld', operationId: 'reset-1', chunks: chunk, protectionOverrideIds: [] }],
    [() => client.inspectRuntimeArtifact(' /srv ', ' mods/a.jar '), 'inspect_runtime_artifact', { serverRoot: '/srv', runtimeArtifact: 'mods/a.jar' }],
    [() => client.controlManagedPregenRunner('world-1', 'job-1', 'resume'), 'control_managed_pregen_runner', { profileId: 'world-1', jobId: 'job-1', command: 'resume' }],
    [() => client.inspectNeoforgeServer(' /inst ', ' 21.1.1 '), 'inspect_neoforge_server', { instanceRoot: '/inst', neoforgeVersion: '21.1.1' }],
    [() => client.provisionNeoforgeServer('/srv', '21.1.1', '/java'), 'provision_neoforge_server', { serverRoot: '/srv', neoforgeVersion: '21.1.1', javaExecutable: '/java', forceReinstall: false }],
    [() => client.inspectMinecraftInstance(' /inst '), 'inspect_minecraft_instance', { instanceRoot: '/inst' }],
    [() => client.installServerMods(' /inst', '/srv ', ['a.jar']), 'install_server_mods', { instanceRoot: '/inst', serverRoot: '/srv', fileNames: ['a.jar'] }],
    [() => client.validateServerMods(' /srv', '/java ', ' args.txt ', true), 'validate_server_mods', { serverRoot: '/srv', javaExecutable: '/java', launchArgsFile: 'args.txt', eulaAccepted: true }],
    [() => client.acceptPregenEula('world-1', true), 'accept_pregen_eula', { profileId: 'world-1', accepted: true }],
    [() => client.inspectPregenServerFolder(' /srv '), 'inspect_pregen_server_folder', { serverRoot: '/srv' }],
  ])('%#: sends %s with camelCase keys', async (call, command, args) => {
    const invoke = useInvoker('reply');
    await call();
    expect(invoke).toHaveBeenCalledExactlyOnceWith(command, args);
  });

  it.each([
    ['a load', () => client.loadPregenControllerDocument('managed_world', 'world-1')],
    ['a status read', () => client.readManagedPregenStatus('world-1')],
    ['a cancelled picker', () => client.selectPregenPath('server-jar')],
  ])('turns a null reply to %s into nothing', async (_case, call) => {
    useInvoker(null);
    await expect(call()).resolves.toBeUndefined();
  });

  it('passes the reply and a native failure on unchanged', async () => {
    useInvoker('/srv/server.jar');
    await expect(client.selectPregenPath('server-jar')).resolves.toBe('/srv/server.jar');
    client = new NativePregenControllerClient(() => Promise.reject(new NativeCommandError('Could not open native pregen path picker: x')));
    await expect(client.selectPregenPath('world-folder')).rejects.toThrow('Could not open native pregen path picker: x');
  });
});
