#!/usr/bin/env node
// Managed runner benchmark, run by hand (not part of the test suite):
//   node ui/bench/runner-bench.mjs <build-dir> [--minutes M] [--samples N] [--java PATH]
// Starts the desktop program in a temporary home and, through it, the Java fake of the server on a
// job that keeps it working (the fake's jar from the build's test tree). Then:
//   - status reads: N sequential calls each of managed_pregen_runner_status and
//     read_managed_pregen_status, timed round trip over the loopback bridge; bar: p99 2 ms or less;
//   - polling cost: both reads every 1.5 s, as the page's live view polls, for M minutes
//     (default 0.5; 10 for the full figure); the program's CPU time over that period (the server's
//     own excluded) as a share of one core; bar: 0.5 % or less.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { commandCaller, fmt, percentile, programHome, programOf, startProgram } from './benchProgram.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : fallback;
};
const minutes = Number(option('--minutes', '0.5'));
const samples = Math.max(100, Number(option('--samples', '2000')) || 2000);
const java = option('--java', '/usr/bin/java');
const program = programOf(args.filter((a, i) => !(i > 0 && args[i - 1].startsWith('--'))));
const buildDir = resolve(dirname(program), '..');
const fakeJar = join(buildDir, 'pregen/runner/tests/fakes/fake-neoforge-server.jar');
const POLL_MS = 1500;
const CLOCK_TICKS = 100; // USER_HZ on Linux

const sha256 = (text) => createHash('sha256').update(text).digest('hex');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

/** utime + stime of a process, in clock ticks. */
function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

const home = programHome();
const started = await startProgram(program, home);
const call = commandCaller(started.url);

const server = join(home.root, 'server');
const argsFile = 'libraries/net/neoforged/neoforge/21.1.77/unix_args.txt';
const jarBytes = 'companion mod jar';
write(join(server, 'world/level.dat'), 'level');
write(join(server, 'mods/veyra_pregen-neoforge-0.1.0.jar'), jarBytes);
write(join(server, argsFile), `-cp ${fakeJar} FakeNeoforgeServer\n`);
write(join(server, 'fake-server.properties'), 'mode=normal\nchunkMillis=50\n');
const profile = {
  schema: 'veyra-relief-lab.pregen-managed-world.v2',
  profileId: 'bench',
  fingerprint: sha256('level'),
  serverRoot: server,
  worldRoot: join(server, 'world'),
  loader: 'neoforge',
  dimensions: [{ dimensionId: 'minecraft:overworld' }],
  runtime: {
    runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
    runtimeArtifactSha256: sha256(jarBytes),
    javaExecutable: java,
    launchArgsFile: argsFile,
    maxHeapMiB: 512,
  },
};
const job = {
  schema: 'veyra-relief-lab.pregen-runtime-job.v2',
  jobId: 'job-bench',
  profileId: 'bench',
  profileFingerprint: sha256('level'),
  dimensionId: 'minecraft:overworld',
  operation: 'generate',
  stopServerOnComplete: false,
  resourceLimits: { maxWorkers: 2, chunksPerTick: 8, minTicksBetweenBatches: 1 },
  chunks: Array.from({ length: 100000 }, (_, x) => ({ x, z: 0 })),
};
const byId = { profileId: 'bench' };

try {
  await call('save_pregen_controller_document', { kind: 'managed_world', documentId: 'bench', document: profile });
  await call('stage_managed_pregen_job', { profileId: 'bench', job });
  await call('accept_pregen_eula', { profileId: 'bench', accepted: true });
  const launched = await call('launch_managed_pregen_runner', byId);
  console.log(`server pid ${launched.pid}; program pid ${started.pid}; load average ${loadavg()[0].toFixed(1)}`);
  for (;;) {
    const status = await call('read_managed_pregen_status', byId);
    if (status?.state === 'running' && status.generated > 0) break;
    await sleep(50);
  }

  // load_vrl_settings, a small file read, is the bridge's own round trip beside the two reads.
  const reads = [
    ['managed_pregen_runner_status', byId],
    ['read_managed_pregen_status', byId],
    ['load_vrl_settings', {}],
  ];
  for (const [command, body] of reads) {
    for (let i = 0; i < 50; i += 1) await call(command, body); // warm the connection
    const times = [];
    for (let i = 0; i < samples; i += 1) {
      const start = performance.now();
      await call(command, body);
      times.push(performance.now() - start);
    }
    const p50 = percentile(times, 50).toFixed(3);
    const p99 = percentile(times, 99).toFixed(3);
    const max = Math.max(...times).toFixed(3);
    console.log(`${command}: ${samples} reads, p50 ${p50} ms, p99 ${p99} ms, max ${max} ms${command === 'load_vrl_settings' ? '' : ' (bar: p99 <= 2 ms)'}`);
  }

  const periodMs = minutes * 60_000;
  const ticksBefore = cpuTicks(started.pid);
  const startedAt = performance.now();
  let polls = 0;
  while (performance.now() - startedAt < periodMs) {
    await call('managed_pregen_runner_status', byId);
    const status = await call('read_managed_pregen_status', byId);
    if (status?.jobId !== 'job-bench') throw new Error('status document lost');
    polls += 1;
    await sleep(POLL_MS);
  }
  const seconds = (performance.now() - startedAt) / 1000;
  const cpuSeconds = (cpuTicks(started.pid) - ticksBefore) / CLOCK_TICKS;
  const share = (100 * cpuSeconds) / seconds;
  console.log(
    `polling ${fmt(seconds)} s (${polls} polls of both reads): program CPU ${cpuSeconds.toFixed(2)} s = ` +
      `${share.toFixed(3)} % of a core (bar: <= 0.5 %)`,
  );
  const finalStatus = await call('read_managed_pregen_status', byId);
  console.log(`the fake generated ${finalStatus.generated} chunks meanwhile`);
  await call('stop_managed_pregen_runner', byId);
  for (;;) {
    const status = await call('managed_pregen_runner_status', byId);
    if (!status.running) break;
    await sleep(50);
  }
} finally {
  started.stop();
  await sleep(200);
  rmSync(home.root, { recursive: true, force: true });
}
