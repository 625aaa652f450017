import { describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from './nativeBridge';
import {
  createNativeRenderClient,
  isStalePreviewRevisionError,
  isStaleRenderRunError,
  isStaleSamplerRefusal,
  type NativeInvoke,
} from './nativeRenderClient';
import { type PreviewStackUploadInput } from '../render/previewStackUpload';
import { createPreviewStackUploadGate, previewStackUploadSignature } from '../render/previewStackUploadGate';
import {
  createInitialRenderSession,
  shouldAcceptTileResult,
  vanillaSourceStackFingerprint,
  type TileJob,
} from '../render/renderSession';
import { OVERWORLD_LEVEL } from '../render/stackLevel';
import { recordStackDerivation } from './stackDerivation';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function profileInput(overrides: Partial<PreviewStackUploadInput> = {}): PreviewStackUploadInput {
  return {
    session: { ...createInitialRenderSession(1000), seed: 'hello', sourceStackFingerprint: 'profile:fp' },
    sourceProfile: {
      status: 'restored',
      snapshot: {
        sourcePath: ' /packs/a ',
        seed: 'hello',
        dimension: 'minecraft:overworld',
        mapViewMode: 'cave-layered',
        yLevel: 30,
        selectedPreviewSourceKeys: ['mod_jar:b.jar', 'datapack_zip:a.zip', 'mod_jar:b.jar'],
      },
      nativeSummary: { fingerprint: 'summary-fp' },
    },
    previewHeightLimit: 320,
    ...overrides,
  };
}

const PROFILE_STACK = {
  schema: 'veyra-relief-lab-next.preview-stack.v1',
  seed: '99162322',
  dimension: 'minecraft:overworld',
  sourceStackFingerprint: 'stack-fp',
  sourceProfilePath: '/packs/a',
  surfaceDensityFunctionId: 'mod:surface/main',
  y: 0,
  cave_view: 'off',
  levelMinY: -64,
  levelMaxY: 512,
};

describe('render session rules', () => {
  it('names the session in base 36 and fingerprints the vanilla stack', () => {
    const session = createInitialRenderSession(1700000000000);
    expect(session).toEqual({
      id: 'vrl-loyw3v28',
      minecraftVersion: '1_21_1',
      seed: '0',
      dimension: 'minecraft:overworld',
      sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
      createdAt: 1700000000000,
    });
    expect(vanillaSourceStackFingerprint('minecraft:the_end', '1_21_11')).toBe('vanilla:1.21.11:minecraft:the_end');
  });

  it('accepts a tile result only from the same session and revision', () => {
    const session = createInitialRenderSession(5);
    expect(shouldAcceptTileResult(session, 'r:1', { sessionId: session.id, revision: 'r:1' })).toBe(true);
    expect(shouldAcceptTileResult(session, 'r:1', { sessionId: 'vrl-other', revision: 'r:1' })).toBe(false);
    expect(shouldAcceptTileResult(session, 'r:1', { sessionId: session.id, revision: 'r:0' })).toBe(false);
  });

  // Recognised by kind only: the same text without its kind, or as a plain error, is a failure.
  it.each([
    [new NativeCommandError("stale render run '4' for layer 'main' (latest is 5)", 'stale-render-run'), [true, false, true]],
    [new NativeCommandError("stale preview revision 'a:1' (latest is 'a:2')", 'stale-preview-revision'), [false, true, true]],
    [new NativeCommandError("stale render run '4' for layer 'main' (latest is 5)"), [false, false, false]],
    [new Error("stale render run '4' for layer 'main' (latest is 5)"), [false, false, false]],
    ["stale preview revision 'a:1' (latest is 'a:2')", [false, false, false]],
  ])('%s: stale render run, stale revision, stale refusal are %j', (error, expected) => {
    expect([isStaleRenderRunError(error), isStalePreviewRevisionError(error), isStaleSamplerRefusal(error)]).toEqual(expected);
  });
});

describe('native render client', () => {
  it('joins identical profile stack requests in flight and asks again once settled', async () => {
    const reply = deferred<unknown>();
    const invoke = vi.fn<NativeInvoke>(() => reply.promise);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const first = client.loadSourceProfilePreviewStack(profileInput());
    const reordered = profileInput();
    reordered.sourceProfile.snapshot.selectedPreviewSourceKeys = ['mod_jar:b.jar', 'mod_jar:b.jar', 'datapack_zip:a.zip'];
    const second = client.loadSourceProfilePreviewStack(reordered);
    reply.resolve(PROFILE_STACK);
    await expect(first).resolves.toBe(PROFILE_STACK);
    await expect(second).resolves.toBe(PROFILE_STACK);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('load_source_profile_preview_stack', {
      profilePath: '/packs/a',
      selectedSourceKeys: ['datapack_zip:a.zip', 'mod_jar:b.jar', 'mod_jar:b.jar'],
      seed: '99162322',
      dimension: 'minecraft:overworld',
      minecraftVersion: '1_21_1',
      mdfMode: false,
    });
    await client.loadSourceProfilePreviewStack(profileInput());
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('refuses an empty profile path before invoking anything', async () => {
    const invoke = vi.fn<NativeInvoke>();
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const input = profileInput();
    input.sourceProfile.snapshot.sourcePath = '   ';
    await expect(client.loadSourceProfilePreviewStack(input)).rejects.toThrow('source profile path must not be empty');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('uploads the profile stack with the map target rewritten, and reports the level the installation answers', async () => {
    const deepSea = { seaLevel: 40, defaultFluid: 'minecraft:water', aquifersEnabled: true, minY: -128, maxY: 320 };
    const invoke = vi.fn<NativeInvoke>(async (command) => (command === 'load_source_profile_preview_stack' ? PROFILE_STACK : deepSea));
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const diagnostics = await client.uploadPreviewStack('vrl-x:4', profileInput());
    expect(diagnostics).toEqual({
      level: deepSea,
      sourceKind: 'profile',
      sourceStackFingerprint: 'stack-fp',
      surfaceDensityFunctionId: 'mod:surface/main',
      terrainDensityFunctionId: 'minecraft:vrl_next/default_terrain',
      stackWarnings: [],
    });
    const [, args] = invoke.mock.calls[1];
    expect(args).toMatchObject({ revision: 'vrl-x:4', baseRevision: null });
    expect(JSON.parse(args.payloadJson as string)).toEqual({ ...PROFILE_STACK, y: 30, cave_view: 'layered', levelMaxY: 320 });
  });

  it('falls back to the vanilla stack when the profile stack cannot be built', async () => {
    const invoke = vi.fn<NativeInvoke>(async (command) => {
      if (command === 'load_source_profile_preview_stack') throw new Error('No selected profile preview sources are available.');
      return null;
    });
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const diagnostics = await client.uploadPreviewStack('r:1', profileInput());
    expect(diagnostics.sourceKind).toBe('vanilla-fallback');
    expect(diagnostics.fallbackReason).toBe('No selected profile preview sources are available.');
    expect(diagnostics.surfaceDensityFunctionId).toBe('<none>');
    const payload = JSON.parse(invoke.mock.calls[1][1].payloadJson as string);
    expect(payload).toMatchObject({ seed: '99162322', cave_view: 'layered', y: 30, levelMaxY: 320, mdfMode: false });
  });

  it('uses an override stack without asking for the profile stack', async () => {
    const invoke = vi.fn<NativeInvoke>(async () => null);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const override = { ...PROFILE_STACK, sourceStackFingerprint: 'tuned', warnings: ['moredfs kinds read as zero', 7] } as never;
    const diagnostics = await client.uploadPreviewStack('r:1', profileInput({ previewStackOverride: override }));
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(['set_preview_stack']);
    expect(diagnostics).toMatchObject({ sourceKind: 'profile', sourceStackFingerprint: 'tuned', stackWarnings: ['moredfs kinds read as zero'] });
  });

  it('uploads the vanilla stack for a profile state that is not restored', async () => {
    const invoke = vi.fn<NativeInvoke>(async () => null);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    const input = profileInput();
    input.sourceProfile.status = 'vanilla';
    const diagnostics = await client.uploadPreviewStack('r:1', input);
    expect(diagnostics.sourceKind).toBe('vanilla');
    expect(invoke).toHaveBeenCalledTimes(1);
    // An answer that is no level leaves the dimension's own.
    expect(diagnostics.level).toEqual(OVERWORLD_LEVEL);
  });

  it('sends a render run with the revision whose lane owns it', async () => {
    const invoke = vi.fn<NativeInvoke>(async () => null);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    await client.setCurrentViewportRenderRun('main', 4, 'vrl-abc:2');
    await client.setCurrentViewportRenderRun('main', 5);
    expect(invoke.mock.calls).toEqual([
      ['set_current_viewport_render_run', { renderLayer: 'main', renderRunId: 4, revision: 'vrl-abc:2' }],
      ['set_current_viewport_render_run', { renderLayer: 'main', renderRunId: 5, revision: null }],
    ]);
  });

  it('sends a tile job with defaults and keeps the job fields on the result', async () => {
    const bytes = new Uint8Array(24 + 2);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, 1, true);
    view.setFloat64(4, 0.5, true);
    view.setUint32(20, 2, true);
    bytes.set(new TextEncoder().encode('[]'), 24);
    const invoke = vi.fn<NativeInvoke>(async () => bytes);
    let t = 0;
    const client = createNativeRenderClient({ loadInvoke: async () => invoke, clock: () => (t += 5) });
    const job: TileJob = {
      sessionId: 's',
      revision: 's:1',
      tileKey: '0:0:1:0.5',
      boundsQuart: { minX: 0, minZ: 8, maxX: 0.5, maxZ: 8.5 },
      tileSize: 1,
      priority: 'visible',
      caveView: 'off',
    };
    const { tile, timing } = await client.sampleNativeTileWithTiming(job);
    expect(invoke).toHaveBeenCalledWith('sample_preview_tile', {
      revision: 's:1',
      minX: 0,
      minZ: 8,
      maxX: 0.5,
      tileSize: 1,
      surfaceAccuracy: 'exact',
      computeTerrain: true,
      renderLayer: null,
      renderRunId: null,
    });
    expect(tile).toMatchObject({ sessionId: 's', revision: 's:1', tileKey: '0:0:1:0.5', stepQuart: 0.5, caveView: 'off' });
    expect('surfaceAccuracy' in tile).toBe(false);
    expect(timing).toEqual({ invokeMs: 5, decodeMs: 5 });
  });
});

describe('native render client: stacks made of changes', () => {
  const ROOT = {
    ...PROFILE_STACK,
    densityFunctions: { 'a:f': { type: 'minecraft:add', argument1: 1, argument2: { points: [{ value: 2 }] } } },
    noises: { 'a:n': { firstOctave: -7, amplitudes: [1] } },
  };
  const level = { seaLevel: 63, defaultFluid: 'minecraft:water', aquifersEnabled: true, minY: -64, maxY: 320 };

  function installs(invoke: ReturnType<typeof vi.fn<NativeInvoke>>) {
    return invoke.mock.calls.filter(([command]) => command === 'set_preview_stack').map(([, args]) => args as Record<string, unknown>);
  }

  it('installs a stack made from an installed root as its changes over that revision, the map target as members', async () => {
    const invoke = vi.fn<NativeInvoke>(async () => level);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    await client.uploadPreviewStack('s:1', profileInput({ previewStackOverride: ROOT as never }));
    const first = recordStackDerivation(
      { ...ROOT, sourceStackFingerprint: 'tuned-1', densityFunctions: { 'a:f': { ...ROOT.densityFunctions['a:f'], argument1: 5 } } },
      ROOT,
      [{ change: { kind: 'density_function', resource: 'a:f', pointer: '/argument1', value: 5 }, rootValue: 1 }],
    );
    await client.uploadPreviewStack('s:2', profileInput({ previewStackOverride: first as never, previewHeightLimit: 512 }));
    const second = recordStackDerivation({ ...ROOT, sourceStackFingerprint: 'tuned-2' }, ROOT, [
      { change: { kind: 'noise', resource: 'a:n', pointer: '/firstOctave', value: -6 }, rootValue: -7 },
    ]);
    await client.uploadPreviewStack('s:3', profileInput({ previewStackOverride: second as never, previewHeightLimit: 512 }));

    const [whole, overRoot, overFirst] = installs(invoke);
    expect(whole).toMatchObject({ revision: 's:1', baseRevision: null });
    expect(overRoot).toEqual({
      revision: 's:2',
      payloadJson: JSON.stringify({ sourceStackFingerprint: 'tuned-1', levelMaxY: 512 }),
      baseRevision: 's:1',
      changes: [{ kind: 'density_function', resource: 'a:f', pointer: '/argument1', value: 5 }],
    });
    // The change only the first stack made goes back to the root's number.
    expect(overFirst).toEqual({
      revision: 's:3',
      payloadJson: JSON.stringify({ sourceStackFingerprint: 'tuned-2' }),
      baseRevision: 's:2',
      changes: [
        { kind: 'noise', resource: 'a:n', pointer: '/firstOctave', value: -6 },
        { kind: 'density_function', resource: 'a:f', pointer: '/argument1', value: 1 },
      ],
    });
  });

  it('installs the whole document when the program refuses the changes', async () => {
    const invoke = vi.fn<NativeInvoke>(async (_command, args) => {
      if ((args as { baseRevision?: string | null }).baseRevision) throw new Error("unknown base preview stack revision 's:1'");
      return level;
    });
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    await client.uploadPreviewStackPayload('s:1', ROOT as never);
    const seeded = recordStackDerivation({ ...ROOT, seed: '5' }, ROOT, []);
    await expect(client.uploadPreviewStackPayload('s:2', seeded as never)).resolves.toMatchObject({ level });
    const [, overRoot, whole] = installs(invoke);
    expect(overRoot).toMatchObject({ baseRevision: 's:1', payloadJson: '{"seed":"5"}', changes: [] });
    expect(whole).toMatchObject({ revision: 's:2', baseRevision: null });
    expect(JSON.parse(whole.payloadJson as string)).toEqual({ ...ROOT, seed: '5' });
  });

  it('installs a stack whole when its root was never installed or a member of the last one is gone', async () => {
    const invoke = vi.fn<NativeInvoke>(async () => level);
    const client = createNativeRenderClient({ loadInvoke: async () => invoke });
    await client.uploadPreviewStackPayload('s:1', recordStackDerivation({ ...ROOT, seed: '1' }, ROOT, []) as never);
    const { sourceProfilePath: _gone, ...rest } = ROOT;
    await client.uploadPreviewStackPayload('s:2', recordStackDerivation({ ...rest, seed: '2' }, ROOT, []) as never);
    expect(installs(invoke).map((args) => args.baseRevision)).toEqual([null, null]);
  });
});

describe('preview stack upload gate', () => {
  const diagnostics = {
    level: OVERWORLD_LEVEL,
    sourceKind: 'vanilla' as const,
    sourceStackFingerprint: 'fp',
    surfaceDensityFunctionId: '<none>',
    terrainDensityFunctionId: 'minecraft:vrl_next/default_terrain',
  };

  it('builds the fourteen-part signature', () => {
    const input = profileInput();
    expect(previewStackUploadSignature('r:2', input)).toBe(
      'r:2|hello|minecraft:overworld|profile:fp|restored|hello|minecraft:overworld|cave-layered|30| /packs/a |' +
        'datapack_zip:a.zip,mod_jar:b.jar|320||summary-fp',
    );
  });

  it('uploads once, then answers from memory; a second call in flight joins', async () => {
    const pending = deferred<typeof diagnostics>();
    const uploader = vi.fn(() => pending.promise);
    const gate = createPreviewStackUploadGate(uploader);
    const first = gate.ensureUploaded('r:1', profileInput());
    const second = gate.ensureUploaded('r:1', profileInput());
    pending.resolve(diagnostics);
    expect((await first).status).toBe('uploaded');
    expect((await second).status).toBe('joined');
    expect((await gate.ensureUploaded('r:1', profileInput())).status).toBe('cached');
    expect(uploader).toHaveBeenCalledTimes(1);
    const moved = profileInput();
    moved.sourceProfile.snapshot.yLevel = 31;
    expect((await gate.ensureUploaded('r:1', moved)).status).toBe('uploaded');
    expect(uploader).toHaveBeenCalledTimes(2);
  });

  it('forgets nothing on failure and everything on reset, including a late success', async () => {
    const uploader = vi.fn(async () => diagnostics);
    uploader.mockRejectedValueOnce(new Error('boom'));
    const gate = createPreviewStackUploadGate(uploader);
    await expect(gate.ensureUploaded('r:1', profileInput())).rejects.toThrow('boom');
    expect((await gate.ensureUploaded('r:1', profileInput())).status).toBe('uploaded');
    gate.reset();
    expect((await gate.ensureUploaded('r:1', profileInput())).status).toBe('uploaded');

    const late = deferred<typeof diagnostics>();
    uploader.mockImplementationOnce(() => late.promise);
    gate.reset();
    const inFlight = gate.ensureUploaded('r:9', profileInput());
    gate.reset();
    late.resolve(diagnostics);
    await inFlight;
    expect((await gate.ensureUploaded('r:9', profileInput())).status).toBe('uploaded');
  });
});
