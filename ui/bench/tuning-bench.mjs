#!/usr/bin/env node
// Tuning benchmark, run by hand (not part of the test suite):
//   node ui/bench/tuning-bench.mjs <build-dir> [--skip-large]
// Starts the desktop program in a temporary home and drives headless Chromium on a 1280x800 map:
//   - deeper-oceans only (an instance holding that datapack; its stack carries the game's
//     7593-entry overworld biome list): from a slider's release to the applied stack's
//     set_preview_stack request and to its answer (bar 50 ms), and to the complete view of the
//     tuned stack (bar 0.6 s);
//   - slider drags: the longest frame and the 95th percentile while the slider moves (bar 16 ms);
//   - a generated 5 MB stack of 3,000 density functions: release to set_preview_stack, sent and
//     answered (bar 150 ms), of which the page's share (the edit and apply in the workbench, bar
//     16 ms), the slider drag's frames (bar 16 ms), and the tuned datapack's build from the click
//     to its bytes (bar 200 ms);
//   - on both stacks, a value typed into the number field (Enter), the value typed back to its
//     original and the editor's Reset (both a complete reset): from Enter or the click to the
//     set_preview_stack request (the page's share; bar 16 ms for the edit, and the resets cost no
//     more than an edit), and the longest task of the page until the map is ready (bar 100 ms).
// Times are the page's own clock (performance.now) around the events.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { writeZip } from '../e2e/zipFixture.mjs';
import { fmt, launch, percentile, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const program = programOf(args);
const skipLarge = args.includes('--skip-large');
const realdata = process.env.VRL_REALDATA_DIR ?? resolve(import.meta.dirname, '../../../shared/realdata');
const WARPED_KEY = 'density_function:deeper_oceans:overworld/warped_factor';
const POINT = 'argument2/spline/points/1/value';

function mmcPack(instance) {
  writeFileSync(
    join(instance, 'mmc-pack.json'),
    JSON.stringify({ components: [{ uid: 'net.minecraft', version: '1.21.1' }, { uid: 'net.neoforged', version: '21.1.77' }], formatVersion: 1 }),
  );
}

function deeperOceansInstance(root) {
  const folder = join(realdata, 'datapacks/deeper-oceans');
  const instance = join(root, 'Deeper Only');
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  mmcPack(instance);
  const files = readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((path) => /^(pack\.mcmeta|data\/)/.test(relative(folder, path)));
  writeZip(join(instance, 'datapacks', 'deeper-oceans.zip'), Object.fromEntries(files.map((p) => [relative(folder, p), readFileSync(p, 'utf8')])));
  return instance;
}

/** 3,000 density functions of about 1.7 kB each beside deeper-oceans: a stack of about 5 MB. */
function largeInstance(root, deeper) {
  const instance = join(root, 'Large Stack');
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  mmcPack(instance);
  writeFileSync(join(instance, 'datapacks', 'deeper-oceans.zip'), readFileSync(join(deeper, 'datapacks', 'deeper-oceans.zip')));
  const entries = { 'pack.mcmeta': JSON.stringify({ pack: { pack_format: 48, description: 'large' } }) };
  for (let i = 0; i < 3000; i++) {
    const points = Array.from({ length: 20 }, (_, k) => ({ location: -1 + k * 0.1 + i * 1e-6, derivative: 0.01 * k, value: Math.sin(i + k) }));
    entries[`data/bulk/worldgen/density_function/f${i}.json`] = JSON.stringify({
      type: 'minecraft:add',
      argument1: { type: 'minecraft:noise', noise: 'minecraft:erosion', xz_scale: 0.25 + i * 1e-5, y_scale: 0 },
      argument2: { type: 'minecraft:spline', spline: { coordinate: 'minecraft:overworld/continents', points } },
    });
  }
  writeZip(join(instance, 'datapacks', 'bulk.zip'), entries);
  const bytes = Object.values(entries).reduce((sum, text) => sum + text.length, 0);
  console.log(`generated stack part: 3,000 density functions, ${(bytes / 1e6).toFixed(2)} MB of JSON`);
  return instance;
}

/**
 * Records, in the page, when each set_preview_stack request started and when its answer ended (its
 * resource timing entry, which arrives with the answer), and when a download's bytes are made.
 */
async function instrument(page) {
  await page.evaluate(() => {
    const marks = (window.__vrlBench = { setStack: [], setStackAnswered: [], blobs: [], longTasks: [] });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) marks.longTasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
    }).observe({ type: 'longtask' });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.name.endsWith('/invoke/set_preview_stack')) continue;
        marks.setStack.push(entry.startTime);
        marks.setStackAnswered.push(entry.responseEnd);
      }
    }).observe({ type: 'resource' });
    const create0 = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
      marks.blobs.push(performance.now());
      return create0(blob);
    };
  });
}

async function loadProfile(page, path) {
  await page.click('.ws-button[data-workspace="sources"]');
  await page.fill('[data-test="profile-path"]', path);
  await page.click('[data-test="load"]');
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  await page.click('.ws-button[data-workspace="tuning"]');
  await page.waitForFunction(() => /numeric settings loaded\.$/.test(document.querySelector('[data-test="tuning-message"]')?.textContent ?? ''), null, {
    timeout: 600_000,
  });
  await page.click('[data-test="source-tabs"] [data-group="deeper_oceans"]');
  await page.click('[data-test="category-tabs"] [data-category="noise"]');
  await page.click(`[data-resource="${WARPED_KEY}"] .tree-name`);
}

/** Moves the slider to a value and releases it; the release's page time. */
async function release(page, value) {
  return page.evaluate(
    ({ selector, value }) => {
      const slider = document.querySelector(selector);
      slider.value = String(value);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      const at = performance.now();
      slider.dispatchEvent(new Event('change', { bubbles: true }));
      window.__vrlBench.editMs = performance.now() - at;
      return at;
    },
    { selector: `[data-setting="${POINT}"] [data-test="setting-slider"]`, value },
  );
}

/** A release on an idle map: the view complete and its idle refinement (250 ms after input) done. */
async function releaseToSetStack(page, value) {
  await waitForMapSettled(page, { pauseMs: 1000, timeoutMs: 600_000 });
  const before = await page.evaluate(() => window.__vrlBench.setStack.length);
  const at = await release(page, value);
  await page.waitForFunction((n) => window.__vrlBench.setStack.length > n, before, { timeout: 60_000, polling: 5 });
  const sent = await page.evaluate((n) => window.__vrlBench.setStack[n], before);
  const answered = await page.evaluate((n) => window.__vrlBench.setStackAnswered[n], before);
  const editMs = await page.evaluate(() => window.__vrlBench.editMs);
  return { at, toSetStack: sent - at, toAnswer: answered - at, editMs };
}

/** From the release to the complete view: the page's time when the map is ready with every raster drawn. */
async function toCompleteView(page, at) {
  await waitForMapSettled(page, { pauseMs: 50, timeoutMs: 600_000 });
  const ready = await page.evaluate(() => performance.now());
  return ready - at;
}

/** Frames while the slider is dragged: one input event per animation frame for 90 frames. */
async function dragFrames(page) {
  return page.evaluate(async (selector) => {
    const slider = document.querySelector(selector);
    const min = Number(slider.min);
    const max = Number(slider.max);
    const frames = [];
    let last = performance.now();
    for (let i = 0; i < 90; i++) {
      await new Promise((done) => requestAnimationFrame(done));
      const now = performance.now();
      frames.push(now - last);
      last = now;
      slider.value = String(min + ((max - min) * i) / 90);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return frames.slice(1);
  }, `[data-setting="${POINT}"] [data-test="setting-slider"]`);
}

/**
 * One action on an idle map (a value typed with Enter, or the editor's Reset): from the action to
 * the set_preview_stack request it causes, and the longest task of the page that overlaps the
 * time from the action until the map is ready again.
 */
async function actionToSetStack(page, act, arg) {
  await waitForMapSettled(page, { pauseMs: 1000, timeoutMs: 600_000 });
  const before = await page.evaluate(() => window.__vrlBench.setStack.length);
  const at = await page.evaluate(act, arg);
  await page.waitForFunction((n) => window.__vrlBench.setStack.length > n, before, { timeout: 60_000, polling: 5 });
  const sent = await page.evaluate((n) => window.__vrlBench.setStack[n], before);
  await waitForMapSettled(page, { pauseMs: 50, timeoutMs: 600_000 });
  const longest = await page.evaluate(
    ({ at, ready }) => Math.max(0, ...window.__vrlBench.longTasks.filter((t) => t.end > at && t.start < ready).map((t) => t.end - t.start)),
    { at, ready: await page.evaluate(() => performance.now()) },
  );
  return { toSetStack: sent - at, longest };
}

const NUMBER_FIELD = `[data-setting="${POINT}"] [data-test="setting-number"]`;

/**
 * Typed edits, values typed back and Resets of the editor, each after an edit: the page's share
 * (action to set_preview_stack) and the longest task, five of each.
 */
async function editAndResets(page, label) {
  if (await page.isEnabled('[data-test="resource-reset"]')) {
    await page.click('[data-test="resource-reset"]');
    await page.waitForFunction(() => /restored to baseline\.$/.test(document.querySelector('[data-test="tuning-message"]')?.textContent ?? ''));
  }
  const original = Number(await page.inputValue(NUMBER_FIELD));
  const figures = { edit: [], typedBack: [], resetButton: [] };
  const typed = ({ selector, value }) => {
    const field = document.querySelector(selector);
    field.value = String(value);
    const at = performance.now();
    field.dispatchEvent(new Event('change', { bubbles: true }));
    return at;
  };
  const typedArg = (value) => ({ selector: NUMBER_FIELD, value });
  for (const value of [4, 6, 8, 10, 3]) {
    figures.edit.push(await actionToSetStack(page, typed, typedArg(value)));
    figures.typedBack.push(await actionToSetStack(page, typed, typedArg(original)));
    await actionToSetStack(page, typed, typedArg(value + 1));
    figures.resetButton.push(
      await actionToSetStack(page, () => {
        const at = performance.now();
        document.querySelector('[data-test="resource-reset"]').click();
        return at;
      }),
    );
  }
  for (const [name, runs] of [['typed edit', figures.edit], ['value typed back', figures.typedBack], ['editor Reset', figures.resetButton]]) {
    const shares = runs.map((r) => r.toSetStack);
    const longest = runs.map((r) => r.longest);
    console.log(`${label}: ${name}: action -> set_preview_stack p50 ${fmt(percentile(shares, 50))} ms, max ${fmt(Math.max(...shares))} ms; longest task p50 ${fmt(percentile(longest, 50))} ms, max ${fmt(Math.max(...longest))} ms (bar 100 ms)`);
  }
}

async function datapackBuild(page) {
  await page.click('[data-test="tab-presets"]');
  const before = await page.evaluate(() => window.__vrlBench.blobs.length);
  const at = await page.evaluate(() => {
    const at = performance.now();
    document.querySelector('[data-test="tuning-export-datapack"]').click();
    return at;
  });
  await page.waitForFunction((n) => window.__vrlBench.blobs.length > n, before, { timeout: 60_000 });
  return (await page.evaluate((n) => window.__vrlBench.blobs[n], before)) - at;
}

const home = programHome();
const running = await startProgram(program, home);
const browser = await launch({ width: 1280, height: 800 });
try {
  const page = await browser.context.newPage();
  await page.goto(running.url);
  await waitForMapSettled(page, { timeoutMs: 600_000 });
  await instrument(page);

  const deeper = deeperOceansInstance(home.root);
  await loadProfile(page, deeper);
  const small = [];
  const smallAnswers = [];
  const smallEdits = [];
  const views = [];
  for (const value of [4, 6, 8, 10, 3]) {
    const { at, toSetStack, toAnswer, editMs } = await releaseToSetStack(page, value);
    small.push(toSetStack);
    smallAnswers.push(toAnswer);
    smallEdits.push(editMs);
    views.push(await toCompleteView(page, at));
  }
  const frames = await dragFrames(page);
  await editAndResets(page, 'deeper-oceans only');
  console.log(`deeper-oceans only: release -> set_preview_stack sent p50 ${fmt(percentile(small, 50))} ms, max ${fmt(Math.max(...small))} ms; of which the edit and apply in the workbench p50 ${fmt(percentile(smallEdits, 50))} ms`);
  console.log(`deeper-oceans only: release -> set_preview_stack answered p50 ${fmt(percentile(smallAnswers, 50))} ms, max ${fmt(Math.max(...smallAnswers))} ms (bar 50 ms)`);
  console.log(`deeper-oceans only: release -> complete 1280x800 view p50 ${fmt(percentile(views, 50))} ms, max ${fmt(Math.max(...views))} ms (bar 0.6 s)`);
  console.log(`slider drag: frame p95 ${fmt(percentile(frames, 95))} ms, max ${fmt(Math.max(...frames))} ms over ${frames.length} frames (bar 16 ms)`);

  if (!skipLarge) {
    await loadProfile(page, largeInstance(home.root, deeper));
    const large = [];
    const largeAnswers = [];
    const largeEdits = [];
    for (const value of [4, 6, 8, 10, 3]) {
      const { toSetStack, toAnswer, editMs } = await releaseToSetStack(page, value);
      large.push(toSetStack);
      largeAnswers.push(toAnswer);
      largeEdits.push(editMs);
      await waitForMapSettled(page, { pauseMs: 50, timeoutMs: 600_000 });
    }
    await waitForMapSettled(page, { pauseMs: 1000, timeoutMs: 600_000 });
    const largeFrames = await dragFrames(page);
    await editAndResets(page, '5 MB stack');
    const builds = [];
    for (let i = 0; i < 3; i++) builds.push(await datapackBuild(page));
    console.log(`5 MB stack (3,000 density functions): release -> set_preview_stack sent p50 ${fmt(percentile(large, 50))} ms, max ${fmt(Math.max(...large))} ms; of which the edit and apply in the workbench p50 ${fmt(percentile(largeEdits, 50))} ms, max ${fmt(Math.max(...largeEdits))} ms (bar 16 ms)`);
    console.log(`5 MB stack (3,000 density functions): release -> set_preview_stack answered p50 ${fmt(percentile(largeAnswers, 50))} ms, max ${fmt(Math.max(...largeAnswers))} ms (bar 150 ms)`);
    console.log(`5 MB stack: slider drag frame p95 ${fmt(percentile(largeFrames, 95))} ms, max ${fmt(Math.max(...largeFrames))} ms over ${largeFrames.length} frames (bar 16 ms)`);
    console.log(`5 MB stack: tuned datapack build p50 ${fmt(percentile(builds, 50))} ms, max ${fmt(Math.max(...builds))} ms (bar 200 ms)`);
  }
} finally {
  await browser.close();
  running.stop();
}
