#!/usr/bin/env node
// AutoTune benchmark, run by hand (not part of the test suite):
//   node ui/bench/autotune-workspace-bench.mjs <build-dir>
// Starts the desktop program in a temporary home and drives headless Chromium on an instance of
// 1.21.1 with NeoForge holding the deeper-oceans datapack:
//   - Seed Discovery, 64 seeds of "Swamp World" (regions 512/32 and 2048/64): from the click to
//     the finished ranking, copies, uploads and installs included (bars: at most 1.5 times the
//     same 128 region scans asked directly on installed stacks, and 30 s);
//   - a default Parameter Discovery run (40 controls, 81 scans of 1024/64): from the click to the
//     merged known set (bars: at most 1.5 times its scans alone, and 20 s);
//   - the page's longest task during each job (bar 100 ms), from the browser's long-task entries.
// The direct scans replay the page's own requests from Node in their order: each stack install
// under a replay revision (timed apart, outside the bar's baseline), each scan of a candidate on
// its stack's replay, timed one after the other.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { writeZip } from '../e2e/zipFixture.mjs';
import { fmt, launch, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const program = programOf(args);
const realdata = process.env.VRL_REALDATA_DIR ?? resolve(import.meta.dirname, '../../../shared/realdata');

function deeperOceansInstance(root) {
  const folder = join(realdata, 'datapacks/deeper-oceans');
  const instance = join(root, 'AutoTune Bench');
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  writeFileSync(
    join(instance, 'mmc-pack.json'),
    JSON.stringify({ components: [{ uid: 'net.minecraft', version: '1.21.1' }, { uid: 'net.neoforged', version: '21.1.77' }], formatVersion: 1 }),
  );
  const files = readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((path) => /^(pack\.mcmeta|data\/)/.test(relative(folder, path)));
  writeZip(join(instance, 'datapacks', 'deeper-oceans.zip'), Object.fromEntries(files.map((p) => [relative(folder, p), readFileSync(p, 'utf8')])));
  return instance;
}

const home = programHome();
const running = await startProgram(program, home);
const origin = new URL(running.url).origin;
const token = /token=([0-9a-f]{64})/.exec(running.url)[1];

async function call(command, body) {
  const response = await fetch(`${origin}/invoke/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-VRL-Token': token },
    body,
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${command}: ${response.status} ${text}`);
  return text;
}

/**
 * Replays the page's traffic in its order: every stack install (a whole stack, or the changes over
 * an earlier one, whose revision maps to its replay) under a replay revision of its own (a lane
 * refuses a revision older than its latest), timed apart; from the job's first request on, each
 * scan of a candidate on its stack's replay revision, timed. The sum of the scan times.
 */
let replays = 0;
async function replayScans(traffic, from, prefix) {
  const replayed = new Map();
  let total = 0;
  let installs = 0;
  let count = 0;
  for (let i = 0; i < traffic.length; i += 1) {
    const body = JSON.parse(traffic[i].body);
    if (traffic[i].command === 'set_preview_stack') {
      const revision = `autotune-replay-${(replays += 1)}:0`;
      const baseRevision = body.baseRevision ? (replayed.get(body.baseRevision) ?? body.baseRevision) : null;
      const at = performance.now();
      await call('set_preview_stack', JSON.stringify({ ...body, revision, baseRevision }));
      installs += performance.now() - at;
      replayed.set(body.revision, revision);
    } else if (i >= from && body.revision.startsWith(prefix)) {
      const request = JSON.stringify({ ...body, revision: replayed.get(body.revision) });
      const at = performance.now();
      await call('scan_region_metrics', request);
      total += performance.now() - at;
      count += 1;
    }
  }
  return { total, installs, count };
}

/** Waits for the message; the page's time when it showed. */
async function waitForMessage(page, selector, pattern) {
  const shown = await page.waitForFunction(
    ({ selector, source }) => (new RegExp(source).test(document.querySelector(selector)?.textContent ?? '') ? performance.now() : 0),
    { selector, source: pattern.source },
    { timeout: 900_000, polling: 20 },
  );
  return shown.jsonValue();
}

/**
 * The page's long tasks (50 ms and more) that started within the job. The map's own repaint
 * after the job, when it installs its stack again, starts after the job's message and is left out.
 */
async function jobTasks(page, from, to) {
  return page.evaluate(
    ({ from, to }) => window.__vrlLongTasks.filter((t) => t.startTime >= from && t.startTime < to - 20).map((t) => t.duration),
    { from, to },
  );
}

function taskLine(tasks) {
  return `longest ${fmt(Math.max(0, ...tasks))} ms, ${tasks.length} tasks of 50 ms or more`;
}

const browser = await launch({ width: 1280, height: 800 });
try {
  const page = await browser.context.newPage();
  const traffic = [];
  page.on('request', (request) => {
    const command = /\/invoke\/([a-z_]+)$/.exec(new URL(request.url()).pathname)?.[1];
    if (command === 'set_preview_stack' || command === 'scan_region_metrics') traffic.push({ command, body: request.postData() ?? '' });
  });
  await page.goto(running.url);
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  await page.evaluate(() => {
    window.__vrlLongTasks = [];
    new PerformanceObserver((list) => window.__vrlLongTasks.push(...list.getEntries().map((e) => ({ startTime: e.startTime, duration: e.duration })))).observe({
      type: 'longtask',
      buffered: true,
    });
  });
  await page.click('.ws-button[data-workspace="sources"]');
  await page.fill('[data-test="profile-path"]', deeperOceansInstance(home.root));
  await page.click('[data-test="load"]');
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  await page.click('.ws-button[data-workspace="tuning"]');
  await waitForMessage(page, '[data-test="tuning-message"]', /numeric settings loaded\.$/);

  // ---- Seed Discovery: 64 seeds of Swamp World ------------------------------------------------
  await page.click('.ws-button[data-workspace="autotune"]');
  await page.click('[data-test="autotune-tabs"] [data-tab="seeds"]');
  await page.selectOption('[data-test="seed-theme"]', 'swamp_world');
  await page.fill('[data-test="seed-list"]', Array.from({ length: 64 }, (_, i) => String(1000 + i)).join('\n'));
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  let from = traffic.length;
  let startedAt = await page.evaluate(() => {
    const at = performance.now();
    document.querySelector('[data-test="seed-scan"]').click();
    return at;
  });
  const seedDone = await waitForMessage(page, '[data-test="seed-message"]', /^Scanned 64 seeds/);
  const seedJob = seedDone - startedAt;
  const seedTasks = await jobTasks(page, startedAt, seedDone);
  const seedEnd = traffic.length;
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  const seedScans = await replayScans(traffic.slice(0, seedEnd), from, 'autotune-seed:');
  console.log(
    `seed scan, 64 seeds of Swamp World: ${fmt(seedJob / 1000)} s in the workspace; the same ${seedScans.count} scans directly ${fmt(seedScans.total / 1000)} s; ratio ${fmt(seedJob / seedScans.total)} (bars 1.5 and 30 s; ${fmt((64 / seedJob) * 60_000)} seeds a minute)`,
  );
  console.log(`seed scan: installing every stack of the page up to its end directly took ${fmt(seedScans.installs / 1000)} s (not in the bar's baseline)`);
  console.log(`seed scan, the page's work: ${taskLine(seedTasks)} (bar 100 ms)`);

  // ---- Parameter Discovery: the default run ------------------------------------------------------
  await page.click('.ws-button[data-workspace="autotune"]');
  await page.click('[data-test="autotune-tabs"] [data-tab="discovery"]');
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  console.log(`discovery estimate: ${await page.textContent('[data-test="discovery-estimate"]')}`);
  from = traffic.length;
  startedAt = await page.evaluate(() => {
    const at = performance.now();
    document.querySelector('[data-test="discovery-run"]').click();
    return at;
  });
  const discoveryDone = await waitForMessage(page, '[data-test="discovery-message"]', /^Discovered \d+ controls/);
  const discoveryJob = discoveryDone - startedAt;
  const discoveryTasks = await jobTasks(page, startedAt, discoveryDone);
  const discoveryEnd = traffic.length;
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  const discoveryScans = await replayScans(traffic.slice(0, discoveryEnd), from, 'autotune-discovery:');
  console.log(
    `parameter discovery, default run: ${fmt(discoveryJob / 1000)} s in the workspace; its ${discoveryScans.count} scans directly ${fmt(discoveryScans.total / 1000)} s; ratio ${fmt(discoveryJob / discoveryScans.total)} (bars 1.5 and 20 s)`,
  );
  console.log(`parameter discovery: installing every stack of the page up to its end directly took ${fmt(discoveryScans.installs / 1000)} s (not in the bar's baseline)`);
  console.log(`parameter discovery, the page's work: ${taskLine(discoveryTasks)} (bar 100 ms)`);
} finally {
  await browser.close();
  running.stop();
}
