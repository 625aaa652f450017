#!/usr/bin/env node
// Sources workspace benchmark, run by hand (not part of the test suite):
//   node ui/bench/sources-bench.mjs <build-dir> [--runs N]
// Writes an instance folder of 300 mod JARs that all carry worldgen data, starts the desktop
// program in a temporary home and drives headless Chromium at 1280x800. After a first Load (which
// fills the summary cache) and Reset Sources, it times, inside the page, up to the next frame:
//   - cached Load: from the click on "Load" to the 300 rows listed (bar 300 ms);
//   - workspace render: from opening the Sources workspace (from Meta) to its 300 rows (bar 100 ms);
//   - toggle: from a check box's click to the updated "Active" chip (bar 50 ms).
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { writeZip } from '../e2e/zipFixture.mjs';
import { fmt, launch, percentile, programHome, programOf, startProgram } from './benchProgram.mjs';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 1;
const program = programOf(args);
const SOURCES = 300;
const ROWS = '[data-test="sources-workspace"] .source-row';

function writeInstance(root) {
  const instance = join(root, 'bench-pack');
  mkdirSync(join(instance, 'mods'), { recursive: true });
  for (let i = 1; i <= SOURCES; i += 1) {
    writeZip(join(instance, 'mods', `mod${i}.jar`), {
      'META-INF/MANIFEST.MF': `Manifest-Version: 1.0\nImplementation-Version: 1.${i}\n`,
      [`data/mod${i}/worldgen/density_function/f.json`]: JSON.stringify({ type: 'minecraft:constant', argument: i / 1000 }),
      ...(i % 7 === 0 ? { [`data/mod${i}/dimension/d${i}.json`]: '{}' } : {}),
    });
  }
  return instance;
}

/**
 * Clicks `clickSelector` in the page and resolves with the ms until, at an animation frame, the
 * element `doneSelector` matches `count` times (or, with `text`, the first one shows that text).
 */
function timeClick(page, clickSelector, doneSelector, { count = 1, text } = {}) {
  return page.evaluate(
    ({ clickSelector, doneSelector, count, text }) =>
      new Promise((resolve, reject) => {
        const done = () => {
          const found = document.querySelectorAll(doneSelector);
          return text === undefined ? found.length === count : found[0]?.textContent?.trim() === text;
        };
        const start = performance.now();
        const timeout = setTimeout(() => reject(new Error(`timed out waiting for ${doneSelector}`)), 30_000);
        const check = () => {
          if (done()) {
            clearTimeout(timeout);
            resolve(performance.now() - start);
          } else requestAnimationFrame(check);
        };
        document.querySelector(clickSelector).click();
        requestAnimationFrame(check);
      }),
    { clickSelector, doneSelector, count, text },
  );
}

async function main() {
  console.log(`sources benchmark: ${program}, ${runs} run(s), ${SOURCES} sources`);
  for (let run = 1; run <= runs; run += 1) {
    const home = programHome();
    const instance = writeInstance(home.root);
    const desktop = await startProgram(program, home);
    const browser = await launch();
    try {
      const page = await browser.context.newPage();
      const summaryMs = [];
      page.on('requestfinished', (request) => {
        if (request.url().endsWith('/invoke/load_source_profile_summary')) summaryMs.push(request.timing().responseEnd);
      });
      await page.goto(desktop.url);
      await page.waitForSelector('.shell[data-phase="ready"]', { timeout: 120_000 });
      await page.click('.ws-button[data-workspace="sources"]');
      await page.fill('[data-test="profile-path"]', instance);
      const firstLoad = await timeClick(page, '[data-test="load"]', ROWS, { count: SOURCES });
      await page.click('[data-test="reset-sources"]');
      await page.waitForSelector('[data-test="no-sources"]');
      await page.fill('[data-test="profile-path"]', instance);
      const cachedLoad = await timeClick(page, '[data-test="load"]', ROWS, { count: SOURCES });

      const renders = [];
      for (let i = 0; i < 10; i += 1) {
        await page.click('.ws-button[data-workspace="meta"]');
        await page.waitForSelector('[data-test="sources-workspace"]', { state: 'detached' });
        renders.push(await timeClick(page, '.ws-button[data-workspace="sources"]', ROWS, { count: SOURCES }));
      }

      const toggles = [];
      for (let i = 0; i < 10; i += 1) {
        const expected = i % 2 === 0 ? `Active ${SOURCES - 1} / ${SOURCES}` : `Active ${SOURCES} / ${SOURCES}`;
        toggles.push(
          await timeClick(page, '[data-source="mod_jar:mods/mod150.jar"] input', '[data-test="active-chip"]', { text: expected }),
        );
      }
      console.log(`run ${run}`);
      console.log(`  first Load (scan, cache fill): ${fmt(firstLoad)} ms`);
      console.log(`  cached Load, click to list: ${fmt(cachedLoad)} ms (bar 300 ms); of it the summary command: ${fmt(summaryMs.at(-1))} ms`);
      console.log(`  workspace render: p50 ${fmt(percentile(renders, 50))} ms, max ${fmt(Math.max(...renders))} ms (bar 100 ms)`);
      console.log(`  toggle shown: p50 ${fmt(percentile(toggles, 50))} ms, max ${fmt(Math.max(...toggles))} ms (bar 50 ms)`);
      await page.close();
    } finally {
      await browser.close();
      desktop.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
