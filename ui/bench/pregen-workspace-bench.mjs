#!/usr/bin/env node
// Pregen workspace benchmark against the program, run by hand (not part of the test suite):
//   node ui/bench/pregen-workspace-bench.mjs [build-dir] [--polls N] [--java PATH]
// Starts the desktop program in a temporary home with a stored managed world whose server is the
// Java fake (the build's test tree), a queue of 1,000 jobs, one of them 1,000 x 1,000 chunks, and
// opens the page in headless Chromium. Then:
//   - the Queue panel with the 1,000 jobs: from the tab's click to the next frame after layout;
//     bar 100 ms;
//   - Start of the 1,000,000-chunk job: from the confirm click to "Runner started" in the status
//     line (listing, staging of about 19 MB, launch); bar 4 s;
//   - a poll that changes nothing: the server is ended so its status document stays as it is, and
//     the page's script time over N polls of the Live tab (Chromium's ScriptDuration) per poll;
//     bar 2 ms.
// Figures on a shared machine are noisy; the processor load is printed beside them.
import { createHash } from 'node:crypto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { commandCaller, launch, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : fallback;
};
const polls = Math.max(3, Number(option('--polls', '8')) || 8);
const java = option('--java', '/usr/bin/java');
const program = programOf(args.filter((a, i) => !(i > 0 && args[i - 1].startsWith('--')) && !a.startsWith('--')));
const fakeJar = join(resolve(dirname(program), '..'), 'pregen/runner/tests/fakes/fake-neoforge-server.jar');
const STATUS = '[data-test="pregen-status"]';
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

const home = programHome();
const server = join(home.root, 'server');
const argsFile = 'libraries/net/neoforged/neoforge/21.1.77/unix_args.txt';
const jarBytes = 'companion mod jar';
write(join(server, 'world/level.dat'), 'level');
write(join(server, 'mods/veyra_pregen-neoforge-0.1.0.jar'), jarBytes);
write(join(server, argsFile), `-cp ${fakeJar} FakeNeoforgeServer\n`);
write(join(server, 'fake-server.properties'), 'mode=normal\nchunkMillis=1000\n');
write(join(server, 'eula.txt'), 'eula=true\n');

const profile = {
  schema: 'veyra-relief-lab.pregen-managed-world.v2',
  profileId: 'bench',
  displayName: 'Bench world',
  fingerprint: sha256('level'),
  serverRoot: server,
  worldRoot: join(server, 'world'),
  minecraftVersion: '1.21.1',
  loader: 'neoforge',
  dimensions: [{ dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' }],
  protectionZones: [],
  runtime: {
    javaExecutable: java,
    serverJar: 'server.jar',
    launchArgsFile: argsFile,
    runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
    runtimeArtifactSha256: sha256(jarBytes),
    maxHeapMiB: 512,
  },
};

function job(jobId, selection, chunkCount, createdAt) {
  return {
    schema: 'veyra-relief-lab.pregen-job.v2',
    jobId,
    profileId: 'bench',
    profileFingerprint: sha256('level'),
    dimensionId: 'minecraft:overworld',
    operation: 'generate',
    selection,
    selectionKey: JSON.stringify(selection),
    chunkCount,
    priority: createdAt % 3,
    createdAt,
    status: createdAt % 2 ? 'queued' : 'completed',
    resourceProfile: 'balanced',
    resourceLimits: { maxWorkers: 24, chunksPerTick: 4, minTicksBetweenBatches: 0 },
  };
}
const big = { ...job('job-million', { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 999, z: 999 } }, 1_000_000, 1), priority: 9, status: 'queued' };
const small = Array.from({ length: 999 }, (_, i) => job(`job-${1000 + i}`, { kind: 'square', center: { x: i, z: 0 }, radiusChunks: 2 }, 25, 1000 + i));
const queue = { schema: 'veyra-relief-lab.pregen-queue.v2', jobs: [big, ...small] };

const started = await startProgram(program, home);
const call = commandCaller(started.url);

const browser = await launch({ width: 1440, height: 900 });
let serverPid;
try {
  await call('save_pregen_controller_document', { kind: 'managed_world', documentId: 'bench', document: profile });
  await call('save_pregen_controller_document', { kind: 'queue', documentId: 'controller', document: queue });
  const page = await browser.context.newPage();
  await page.goto(started.url);
  await page.waitForSelector('.shell[data-phase="ready"]', { timeout: 120_000 });
  // The map's first render is done, so it does not share the page's thread with what is timed.
  await waitForMapSettled(page);
  await page.click('.ws-button[data-workspace="pregen"]');
  await page.waitForFunction((s) => /managed world available/.test(document.querySelector(s)?.textContent ?? ''), STATUS, { timeout: 60_000 });
  console.log(`load average ${loadavg().map((v) => v.toFixed(1)).join(' ')} on ${(await import('node:os')).cpus().length} cores`);

  // The Queue panel drawn with its 1,000 jobs.
  const queueMs = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('nav[aria-label="Pregen workspace sections"] button')].find((b) => b.textContent.trim() === 'Queue');
    const start = performance.now();
    button.click();
    await new Promise((done) => requestAnimationFrame(done));
    if (document.querySelectorAll('[data-job]').length !== 1000) throw new Error('queue rows missing');
    void document.body.offsetHeight;
    await new Promise((done) => requestAnimationFrame(done));
    return performance.now() - start;
  });
  console.log(`Queue panel, 1,000 jobs drawn             ${queueMs.toFixed(1).padStart(8)} ms  (bar 100 ms) ${queueMs <= 100 ? 'ok' : 'OVER'}`);

  // Start of the 1,000,000-chunk job.
  await page.click('[data-job="job-million"] [data-test="job-main"]');
  await page.fill('[data-test="pregen-phrase"]', 'START bench');
  const startMs = await page.evaluate(async (status) => {
    const line = document.querySelector(status);
    const start = performance.now();
    const done = new Promise((finish) => {
      new MutationObserver(() => {
        if (/^Runner started with PID \d+\.$/.test(line.textContent.trim())) finish(performance.now() - start);
        else if (!/Pregen|managed world/.test(line.textContent)) finish(-1);
      }).observe(line, { childList: true, characterData: true, subtree: true });
    });
    document.querySelector('[data-test="pregen-confirm"]').click();
    return done;
  }, STATUS);
  const line = (await page.textContent(STATUS)).trim();
  if (startMs < 0) throw new Error(`start failed: ${line}`);
  serverPid = Number(/PID (\d+)/.exec(line)[1]);
  console.log(`Start, 1,000,000 chunks to "Runner started" ${startMs.toFixed(0).padStart(8)} ms  (bar 4000 ms) ${startMs <= 4000 ? 'ok' : 'OVER'}`);

  // Polls that change nothing: the server ended, its last status document stays.
  await page.waitForSelector('[data-test="live-state"]', { timeout: 60_000 });
  await page.waitForFunction(() => document.querySelector('[data-test="live-state"]')?.textContent?.trim() === 'running', null, { timeout: 120_000 });
  process.kill(serverPid, 'SIGKILL');
  serverPid = undefined;
  await page.waitForTimeout(2000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
  let reads = 0;
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke/read_managed_pregen_status')) reads += 1;
  });
  const before = await script();
  while (reads < polls) await page.waitForTimeout(100);
  const perPoll = ((await script()) - before) * 1000 / reads;
  console.log(`a poll that changes nothing (${reads} polls)     ${perPoll.toFixed(2).padStart(8)} ms script  (bar 2 ms) ${perPoll <= 2 ? 'ok' : 'OVER'}`);
  console.log('(all page script in those seconds is counted, the map idle beside it included)');
} finally {
  if (serverPid !== undefined) process.kill(serverPid, 'SIGKILL');
  await browser.close();
  started.stop();
  rmSync(home.root, { recursive: true, force: true });
}
