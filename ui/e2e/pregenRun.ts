// Helpers of the end-to-end tests that run pregen jobs on the fake NeoForge server: a server
// folder made around the fake and a copy of the real 1.18.1 world, the managed world stored for
// it, the companion mod's files there, the servers the tests started, and the Queue's controls.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { copyGomcWorld, FAKE_SERVER_JAR, jdkHome } from './pregenPage';
import { waitUntil } from '../src/testing/hangGuard';

export const SEED = '8611159317257361621';
export const PROFILE_ID = 'gomc';
export const WORLD_NAME = 'GOMC 1.18.1';
const ARGS_FILE = 'libraries/net/neoforged/neoforge/21.1.77/unix_args.txt';
const ARTIFACT = 'mods/veyra_pregen-neoforge-0.1.0.jar';
const JAR_BYTES = 'companion mod jar';

export const sha256 = (bytes: string | Buffer) => createHash('sha256').update(bytes).digest('hex');

/**
 * Makes the server folder: the fake server behind the NeoForge argument file, the companion jar,
 * a chunk every `chunkMillis` and the world at `<server>/world`, not locked. Answers the managed
 * world document that stores it.
 */
export function writeFakeServerFolder(server: string, chunkMillis: number): Record<string, unknown> {
  const world = join(server, 'world');
  mkdirSync(join(server, dirname(ARGS_FILE)), { recursive: true });
  writeFileSync(join(server, ARGS_FILE), `-cp ${FAKE_SERVER_JAR} FakeNeoforgeServer\n`);
  mkdirSync(join(server, 'mods'), { recursive: true });
  writeFileSync(join(server, ARTIFACT), JAR_BYTES);
  fakePace(server, chunkMillis);
  copyGomcWorld(world);
  rmSync(join(world, 'session.lock'), { force: true });
  return {
    schema: 'veyra-relief-lab.pregen-managed-world.v2',
    profileId: PROFILE_ID,
    displayName: WORLD_NAME,
    fingerprint: sha256(readFileSync(join(world, 'level.dat'))),
    serverRoot: server,
    worldRoot: world,
    minecraftVersion: '1.18.1',
    loader: 'neoforge',
    dimensions: [
      { dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' },
      { dimensionId: 'minecraft:the_nether', regionRoot: 'DIM-1/region', entityRoot: 'DIM-1/entities', poiRoot: 'DIM-1/poi' },
    ],
    protectionZones: [],
    runtime: {
      javaExecutable: join(jdkHome(), 'bin', 'java'),
      serverJar: 'server.jar',
      launchArgsFile: ARGS_FILE,
      runtimeArtifact: ARTIFACT,
      runtimeArtifactSha256: sha256(JAR_BYTES),
      maxHeapMiB: 512,
    },
  };
}

/** The companion mod's folder in the server folder. */
export const companionFolder = (server: string) => join(server, 'config/veyra_pregen');

/** The pace of the next server started: a chunk every `chunkMillis`. */
export function fakePace(server: string, chunkMillis: number): void {
  writeFileSync(join(server, 'fake-server.properties'), `mode=normal\nchunkMillis=${chunkMillis}\n`);
}

/** The fake's status document; empty while there is none yet. */
export function fakeStatus(server: string): Record<string, unknown> {
  try {
    return JSON.parse(readFileSync(join(companionFolder(server), 'status.json'), 'utf8'));
  } catch {
    return {};
  }
}

/** The fake takes control requests only once it runs the job (it skips one left from before). */
export function fakeRuns(server: string, jobId: string): Promise<true> {
  return waitUntil(`the fake to run ${jobId}`, () => {
    const status = fakeStatus(server);
    return status.jobId === jobId && status.state === 'running';
  });
}

/** How often the fake server has been started. */
export function fakeStarts(server: string): number {
  const file = join(server, 'fake-server-starts.txt');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).length : 0;
}

export function readControl(server: string): unknown {
  return JSON.parse(readFileSync(join(companionFolder(server), 'control.json'), 'utf8'));
}

/** When a process started (clock ticks since boot); none once it has ended, a zombie included. */
function startTicks(pid: number): string | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return fields[0] === 'Z' ? undefined : fields[19];
  } catch {
    return undefined;
  }
}

/**
 * The servers started by a test file, each by its id and start time. A busy machine reuses
 * process ids within seconds (pid_max may be 32768, and threads take ids too), so an id alone can
 * come to name another process, even one of ours: only the process started then counts.
 */
export class ServerProcesses {
  private readonly started = new Map<number, string>();

  remember(pid: number): void {
    const ticks = startTicks(pid);
    if (ticks !== undefined) this.started.set(pid, ticks);
  }

  isAlive(pid: number): boolean {
    const ticks = this.started.get(pid);
    return ticks !== undefined && startTicks(pid) === ticks;
  }

  killIfAlive(pid: number, signal: NodeJS.Signals = 'SIGKILL'): void {
    if (this.isAlive(pid)) process.kill(pid, signal);
  }

  ended(pid: number): Promise<true> {
    return waitUntil(`server ${pid} to end`, () => !this.isAlive(pid));
  }

  /** Kills every server still running and waits until each has ended. */
  async endAll(): Promise<void> {
    for (const pid of this.pids()) this.killIfAlive(pid);
    for (const pid of this.pids()) await this.ended(pid);
  }

  pids(): number[] {
    return [...this.started.keys()];
  }
}

export type PregenTabName = 'Plan' | 'Queue' | 'Live' | 'Chunks';

/**
 * The Plan and Queue controls a run needs, on the page `page()` answers (it changes with a restart
 * of the program); `waitForStatus` waits for the status line, and every server started is
 * remembered in `processes`.
 */
export function pregenQueueControls(page: () => Page, waitForStatus: (text: string | RegExp) => Promise<string>, processes: ServerProcesses) {
  async function tab(name: PregenTabName) {
    await page().click(`nav[aria-label="Pregen workspace sections"] button:text-is("${name}")`);
  }

  function row(jobId: string) {
    return page().locator(`[data-job="${jobId}"]`);
  }

  function jobStatus(jobId: string): Promise<string | null> {
    return row(jobId).getAttribute('data-status');
  }

  async function jobMenu(jobId: string, item: string) {
    await row(jobId).locator('button[aria-label="Job actions"]').click();
    await row(jobId).locator(`[role="menuitem"]:text-is("${item}")`).click();
  }

  /** Start from the Queue with the typed phrase (and the EULA box when it shows); answers the PID. */
  async function startJob(jobId: string, phrase = `START ${PROFILE_ID}`): Promise<number> {
    await tab('Queue');
    await row(jobId).locator('[data-test="job-main"]:text-is("Start")').click();
    await page().fill('[data-test="pregen-phrase"]', phrase);
    if (await page().locator('[data-test="pregen-eula"]').count()) await page().check('[data-test="pregen-eula"]');
    await page().click('[data-test="pregen-confirm"]');
    const line = await waitForStatus(/^Runner started with PID \d+\.$/);
    const pid = Number(/PID (\d+)/.exec(line)![1]);
    processes.remember(pid);
    return pid;
  }

  /** Selects the world and waits for its check. */
  async function selectWorld(expected: string | RegExp) {
    await tab('Plan');
    await page().selectOption('[data-test="pregen-profile"]', PROFILE_ID);
    await waitForStatus(expected);
  }

  /** A circle of the radius around the form's centre, typed into the coordinate fields. */
  async function setRadius(radius: number) {
    await page().click('[aria-label="Area shape"] button:text-is("Circle")');
    const field = page().locator('[data-test="pregen-radius"]');
    if (!(await field.isVisible())) await page().click('summary:text-is("Coordinates / precision")');
    await field.fill(String(radius));
  }

  /** Add to Queue from the Plan; answers the new job's id. */
  async function enqueue(): Promise<string> {
    await tab('Plan');
    await page().click('[data-test="pregen-enqueue"]');
    const line = await waitForStatus(/^job-\d+ added to the queue \(.+ chunks\)\.$/);
    return /^(job-\d+)/.exec(line)![1]!;
  }

  return { tab, row, jobStatus, jobMenu, startJob, selectWorld, setRadius, enqueue };
}
