import { describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import { initialSetupState, type PregenSetupForm } from './worldSetupState';
import type { PregenConfirmationRequest } from './pregenWorkspace';
import { createWorldSetupActions } from './worldSetupActions';

function blankForm(profileId = ''): PregenSetupForm {
  return {
    profileId,
    displayName: profileId === '' ? '' : 'New managed world',
    fingerprint: '',
    worldSeed: '',
    serverRoot: '',
    worldRoot: '',
    loader: 'neoforge',
    dimensionId: 'minecraft:overworld',
    regionRoot: 'region',
    entityRoot: 'entities',
    poiRoot: 'poi',
    javaExecutable: '',
    serverJar: 'server.jar',
    launchArgsFile: '',
    instanceRoot: '',
    neoforgeVersion: '',
    runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
    runtimeSha256: '',
    maxHeapMiB: 4096,
  };
}

/** A workspace stand-in: the guard shows failures as the status line does. */
function workspace(replies: Record<string, (args: Record<string, unknown>) => unknown>, profiles: Record<string, ManagedWorldProfileV2> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const client = new NativePregenControllerClient(async (command, args) => {
    calls.push([command, args as Record<string, unknown>]);
    const reply = replies[command];
    if (!reply) throw new Error(`unexpected ${command}`);
    return reply(args as Record<string, unknown>);
  });
  const state = {
    form: blankForm(),
    setup: initialSetupState(),
    messages: [] as string[],
    worldVerified: false,
    runtimeVerified: false,
    dialogOpen: false,
    confirmation: null as PregenConfirmationRequest | null,
    registered: [] as ManagedWorldProfileV2[],
  };
  const actions = createWorldSetupActions({
    client,
    form: state.form,
    setup: state.setup,
    profiles: () => profiles,
    registerProfile: async (profile) => {
      state.registered.push(profile);
    },
    guard: async (action) => {
      try {
        await action();
      } catch (error) {
        state.messages.push((error as Error).message);
      }
    },
    say: (text) => state.messages.push(text),
    setWorldVerified: (verified) => (state.worldVerified = verified),
    setRuntimeVerified: (verified) => (state.runtimeVerified = verified),
    clearArea: (text) => state.messages.push(text),
    startBlankWorld: (id) => Object.assign(state.form, blankForm(id)),
    setDialogOpen: (open) => (state.dialogOpen = open),
    confirm: (request) => (state.confirmation = request),
  });
  return { state, actions, calls, names: () => calls.map(([name]) => name) };
}

const instanceReplies = (validation: { ok: boolean; disabled: string[]; message: string }) => ({
  inspect_minecraft_instance: () => ({
    neoforgeVersion: '21.1.77',
    minecraftVersion: '1.21.1',
    clientInstance: true,
    worldCandidates: [{ name: 'gomc', path: '/inst/saves/gomc' }],
    modCount: 4,
  }),
  inspect_neoforge_server: () => ({ serverRoot: '/inst-pregen-server', launchArgsFile: null, neoforgeVersion: '21.1.77', installed: false }),
  inspect_instance_mods: () => [
    { fileName: 'server.jar', serverSide: true, reason: 'server' },
    { fileName: 'Sodium-0.6.jar', serverSide: false, reason: 'known client-only mod' },
    { fileName: 'clientthing.jar', serverSide: true, reason: 'no side declared' },
    { fileName: 'veyra_pregen-neoforge-0.1.0.jar', serverSide: false, reason: 'declared client-only' },
  ],
  provision_neoforge_server: () => ({ serverRoot: '/inst-pregen-server', launchArgsFile: 'libraries/unix_args.txt', neoforgeVersion: '21.1.77', reused: false }),
  install_server_mods: (args: Record<string, unknown>) => ({ copied: (args.fileNames as string[]).length, preservedDisabled: 0, removedActiveDuplicates: 0, removedStale: 0 }),
  validate_server_mods: () => validation,
});

describe('the launcher instance way', () => {
  it('scans, provisions with the consent, copies the server-side mods and the companion jar, and boot-checks', async () => {
    const { state, actions, calls, names } = workspace(instanceReplies({ ok: true, disabled: ['clientthing.jar'], message: 'ok' }));
    state.form.instanceRoot = '/inst';
    state.form.javaExecutable = '/jdk/bin/java';
    await actions.scanInstance();
    expect(state.form).toMatchObject({ neoforgeVersion: '21.1.77', worldRoot: '/inst/saves/gomc', serverRoot: '/inst-pregen-server' });
    expect(state.messages.at(-1)).toBe('NeoForge 21.1.77 · 4 mods (2 client-only) · 1 worlds found. NeoForge 21.1.77 still needs to be installed.');

    actions.requestProvision();
    expect(state.confirmation).toMatchObject({ title: 'Install a NeoForge 21.1.77 server?', confirmLabel: 'Install server', requireEula: true });
    await state.confirmation!.action({ eulaAccepted: true });
    expect(names().slice(3)).toEqual(['provision_neoforge_server', 'install_server_mods', 'validate_server_mods']);
    expect(calls[3]![1]).toMatchObject({ forceReinstall: false });
    expect(calls[4]![1]).toMatchObject({ fileNames: ['server.jar', 'clientthing.jar', 'veyra_pregen-neoforge-0.1.0.jar'] });
    expect(calls[5]![1]).toMatchObject({ launchArgsFile: 'libraries/unix_args.txt', eulaAccepted: true });
    expect(state.messages.at(-1)).toBe('Server ready: 2 mods synchronized (2 client-only skipped). Continue to the runtime step.');
    expect(state.setup).toMatchObject({ serverReady: true, serverInstalled: true, repairSuggested: false });
  });

  it('offers the repair after a failed boot, and the repair reinstalls', async () => {
    const { state, actions, calls } = workspace(instanceReplies({ ok: false, disabled: [], message: 'The server did not start.' }));
    Object.assign(state.form, { instanceRoot: '/inst', javaExecutable: '/jdk/bin/java' });
    await actions.scanInstance();
    await actions.provision(true);
    expect(state.messages.at(-1)).toBe('The server did not start.');
    expect(state.setup).toMatchObject({ serverReady: false, serverInstalled: true, repairSuggested: true });
    actions.requestProvision();
    expect(state.confirmation).toMatchObject({ title: 'Repair the NeoForge 21.1.77 server?', confirmLabel: 'Repair server' });
    await state.confirmation!.action({ eulaAccepted: true });
    expect(state.messages).toContain('Repairing NeoForge 21.1.77…');
    expect(calls.filter(([name]) => name === 'provision_neoforge_server').map(([, args]) => args.forceReinstall)).toEqual([false, true]);
  });

  it('asks for the version when the instance names none, and looks for its server once typed', async () => {
    const replies = instanceReplies({ ok: true, disabled: [], message: '' });
    const { state, actions, names } = workspace({
      ...replies,
      inspect_minecraft_instance: () => ({ ...(replies.inspect_minecraft_instance() as object), neoforgeVersion: null }),
    });
    state.form.instanceRoot = '/inst';
    await actions.scanInstance();
    expect(names()).toEqual(['inspect_minecraft_instance', 'inspect_instance_mods']);
    expect(state.messages.at(-1)).toBe('No NeoForge version could be read from this instance. Enter it manually to continue.');
    state.form.neoforgeVersion = '21.1.77';
    await actions.discoverServerForTypedVersion();
    expect(state.form.serverRoot).toBe('/inst-pregen-server');
    expect(state.messages.at(-1)).toBe('NeoForge 21.1.77. NeoForge 21.1.77 still needs to be installed.');
  });
});

describe('picking paths', () => {
  it.each([
    ['/srv/libs/server.jar', 'libs/server.jar'],
    // Another folder on this platform; made relative it would name a different file.
    ['/SRV/libs/server.jar', '/SRV/libs/server.jar'],
  ])('a server JAR picked as %j under /srv is kept as %j', async (picked, expected) => {
    const { state, actions } = workspace({ select_pregen_path: () => picked });
    state.form.serverRoot = '/srv';
    await actions.pickPath('serverJar');
    expect(state.form.serverJar).toBe(expected);
  });

  it('changes nothing when the picker is cancelled', async () => {
    const { state, actions, names } = workspace({ select_pregen_path: () => null });
    state.form.serverRoot = '/srv';
    const before = { ...state.form };
    await actions.pickPath('serverRoot');
    expect(state.form).toEqual(before);
    expect(names()).toEqual(['select_pregen_path']);
  });
});

describe('the checks', () => {
  it('explains a missing companion jar by the failure kind and keeps runtimeVerified false', async () => {
    const { state, actions } = workspace({
      inspect_runtime_artifact: () => {
        throw new NativeCommandError('could not read runtime artifact: No such file or directory', 'missing-file');
      },
    });
    Object.assign(state.form, { serverRoot: '/srv', runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar' });
    await actions.inspectArtifact();
    expect(state.messages.at(-1)).toMatch(/^The pregen runtime JAR was not found at "mods\/veyra_pregen-neoforge-0\.1\.0\.jar" inside the server folder\./);
    expect(state.runtimeVerified).toBe(false);
  });

  it('clears the area when the world identity changed', async () => {
    const { state, actions } = workspace({ inspect_managed_world_root: () => ({ fingerprint: 'b'.repeat(64), seed: null }) });
    Object.assign(state.form, { worldRoot: '/srv/world', fingerprint: 'a'.repeat(64), worldSeed: '5' });
    await actions.inspectWorld();
    expect(state.form).toMatchObject({ fingerprint: 'b'.repeat(64), worldSeed: '' });
    expect(state.worldVerified).toBe(true);
    expect(state.messages.at(-1)).toBe('World identity changed. The previous area was cleared for review.');
  });
});

describe('ids and the save', () => {
  it('lets a new world’s id follow its name until the operator types one', () => {
    const stored = { 'my-server-1': {} as ManagedWorldProfileV2 };
    const { state, actions } = workspace({}, stored);
    actions.addManagedWorld();
    expect(state.form.profileId).toBe('world-2');
    expect(state.dialogOpen).toBe(true);
    actions.followDisplayName('My Server #1', 'New managed world');
    expect(state.form.profileId).toBe('my-server-1-2');
    actions.followDisplayName('Other', 'My Server #1');
    expect(state.form.profileId).toBe('other');
    state.form.profileId = 'typed-id';
    actions.followDisplayName('Third', 'Other');
    expect(state.form.profileId).toBe('typed-id');
  });

  it('saves a stored world edited for a second dimension with the first kept and closes the dialog', async () => {
    const overworld = { dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' };
    const stored = { main: { dimensions: [overworld], protectionZones: [] } as unknown as ManagedWorldProfileV2 };
    const { state, actions } = workspace({}, stored);
    Object.assign(state.form, { profileId: 'main', displayName: 'Main', dimensionId: 'minecraft:the_end', regionRoot: 'DIM1/region' });
    state.dialogOpen = true;
    await actions.register();
    expect(state.registered[0]!.dimensions.map((d) => d.dimensionId)).toEqual(['minecraft:overworld', 'minecraft:the_end']);
    expect(state.dialogOpen).toBe(false);
    expect(state.messages.at(-1)).toBe('Managed world saved.');
  });
});
