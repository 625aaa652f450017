/**
 * For the Pregen workspace's tests: the program's pregen commands in memory. Documents are kept
 * by kind and id; every other command answers what the test planted, and every call is recorded.
 */
import type { CommandInvoker } from '../bridge/nativeBridge';
import type { NativeCommandName } from '../bridge/nativeCommands.generated';
import { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { createJob, type PregenJobInput, type PregenJobStatus } from '../pregen/job';
import { PREGEN_QUEUE_SCHEMA } from '../pregen/jobQueue';
import type { ManagedWorldProfileV2 } from '../pregen/managedWorldProfile';

export const FINGERPRINT = 'f'.repeat(64);
export const SHA = 'a'.repeat(64);
export const OVERWORLD = 'minecraft:overworld';

export function testProfile(profileId = 'world-1', change: Partial<ManagedWorldProfileV2> = {}): ManagedWorldProfileV2 {
  return {
    schema: 'veyra-relief-lab.pregen-managed-world.v2',
    profileId,
    displayName: `World ${profileId}`,
    fingerprint: FINGERPRINT,
    serverRoot: '/srv/server',
    worldRoot: `/srv/server/${profileId}`,
    minecraftVersion: '1.18.1',
    worldSeed: '42',
    loader: 'neoforge',
    dimensions: [
      { dimensionId: OVERWORLD, regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' },
      { dimensionId: 'minecraft:the_nether', regionRoot: 'DIM-1/region', entityRoot: 'DIM-1/entities', poiRoot: 'DIM-1/poi' },
    ],
    protectionZones: [],
    runtime: {
      javaExecutable: '/usr/bin/java',
      serverJar: 'server.jar',
      launchArgsFile: 'args.txt',
      runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
      runtimeArtifactSha256: SHA,
      maxHeapMiB: 2048,
    },
    ...change,
  };
}

export function testJob(jobId: string, status: PregenJobStatus = 'queued', change: Partial<PregenJobInput> = {}) {
  return {
    ...createJob({
      jobId,
      profileId: 'world-1',
      profileFingerprint: FINGERPRINT,
      dimensionId: OVERWORLD,
      operation: 'generate',
      selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 },
      priority: 0,
      createdAt: 1000,
      ...change,
    }),
    status,
  };
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakePregenNative {
  readonly documents = new Map<string, unknown>();
  readonly calls: [NativeCommandName, Record<string, unknown>][] = [];
  private readonly handlers = new Map<NativeCommandName, Handler>();

  constructor() {
    this.on('list_pregen_controller_documents', ({ kind }) =>
      [...this.documents.keys()].filter((key) => key.startsWith(`${kind}/`)).map((key) => key.slice(String(kind).length + 1)).sort(),
    );
    this.on('load_pregen_controller_document', ({ kind, documentId }) => structuredClone(this.documents.get(`${kind}/${documentId}`) ?? null));
    this.on('save_pregen_controller_document', ({ kind, documentId, document }) => {
      this.documents.set(`${kind}/${documentId}`, structuredClone(document));
      return `/fake/${kind}/${documentId}.json`;
    });
    this.on('inspect_managed_world_root', () => ({ fingerprint: FINGERPRINT, seed: '42' }));
    this.on('inspect_runtime_artifact', () => ({ sha256: SHA }));
    this.on('managed_pregen_runner_status', ({ profileId }) => ({ profileId, running: false, pid: null }));
    this.on('inspect_managed_world_lock', () => ({ held: false, pid: null }));
    this.on('read_pregen_eula_state', () => ({ accepted: true, path: '/srv/server/eula.txt' }));
    this.on('accept_pregen_eula', () => ({ accepted: true, path: '/srv/server/eula.txt' }));
    this.on('reset_managed_world_chunks', () => ({}));
    this.on('stage_managed_pregen_job', () => '/srv/server/config/veyra_pregen/job.json');
    this.on('launch_managed_pregen_runner', ({ profileId }) => ({ profileId, running: true, pid: 4242 }));
    this.on('control_managed_pregen_runner', () => null);
    this.on('stop_managed_pregen_runner', () => null);
    this.on('read_managed_pregen_status', () => null);
  }

  /** Replaces a command's answer; a handler that throws makes the call fail with that error. */
  on(command: NativeCommandName, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  readonly invoke: CommandInvoker = async (command, args) => {
    const plain = structuredClone((args ?? {}) as Record<string, unknown>);
    this.calls.push([command, plain]);
    const handler = this.handlers.get(command);
    if (!handler) throw new Error(`fake: no answer for ${command}`);
    return handler(plain);
  };

  /** The names of the commands called, in order, leaving out the document store's. */
  commands(): string[] {
    return this.calls.map(([command]) => command).filter((command) => !command.includes('controller_document'));
  }

  argsOf(command: NativeCommandName): Record<string, unknown>[] {
    return this.calls.filter(([name]) => name === command).map(([, args]) => args);
  }

  storeProfile(profile: ManagedWorldProfileV2): this {
    this.documents.set(`managed_world/${profile.profileId}`, structuredClone(profile));
    return this;
  }

  storeQueue(jobs: unknown[]): this {
    this.documents.set('queue/controller', { schema: PREGEN_QUEUE_SCHEMA, jobs: structuredClone(jobs) });
    return this;
  }

  storedJobs(): { jobId: string; status: string; priority: number }[] {
    return ((this.documents.get('queue/controller') as { jobs?: { jobId: string; status: string; priority: number }[] })?.jobs ?? []);
  }

  /** The page's Pregen client over this fake. */
  client(): NativePregenControllerClient {
    return new NativePregenControllerClient(this.invoke);
  }
}
