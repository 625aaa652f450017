// The AutoTune workspace against the real desktop program with a temporary home: an instance of
// 1.21.1 with NeoForge holding the deeper-oceans datapack. Learning is disabled by the program;
// Seed Discovery ranks, applies, draws, cancels and exports; Parameter Discovery estimates, runs
// on the namespace's controls saying which phase runs, exports, imports and survives a reload;
// its verdicts colour the Tuning workspace, and the alias assignment renames it. Every job's
// candidates go under "autotune-" revisions, after which the map installs its own stack under a
// new revision.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import type { Download, Page, Request, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dataFolder } from '../src/testing/dataFolders';
import { loadProfile, text, waitForText } from './autotunePage';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { REVISION, commandOf, settle, waitForReady, workspaceButton } from './mapPage';
import { writeZip } from './zipFixture.mjs';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';

function writeInstance(root: string): string {
  const instance = join(root, 'Ocean AutoTune');
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  writeFileSync(
    join(instance, 'mmc-pack.json'),
    JSON.stringify({ components: [{ uid: 'net.minecraft', version: '1.21.1' }, { uid: 'net.neoforged', version: '21.1.77' }], formatVersion: 1 }),
  );
  const folder = resolve(dataFolder('VRL_REALDATA_DIR'), 'datapacks', 'deeper-oceans');
  const files = readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((path) => /^(pack\.mcmeta|data\/)/.test(relative(folder, path)));
  writeZip(join(instance, 'datapacks', 'deeper-oceans.zip'), Object.fromEntries(files.map((path) => [relative(folder, path), readFileSync(path, 'utf8')])));
  return instance;
}

describe.skipIf(!programExists)('AutoTune workspace against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const uploads: string[] = [];
  const pageErrors: string[] = [];

  async function openAutoTune(tab: string) {
    await page.click(workspaceButton('autotune'));
    await page.waitForSelector('[data-test="autotune-workspace"]');
    await page.click(`[data-test="autotune-tabs"] [data-tab="${tab}"]`);
  }

  async function downloadOf(click: () => Promise<void>): Promise<{ name: string; text: string; path: string }> {
    const [download] = await Promise.all([page.waitForEvent('download') as Promise<Download>, click()]);
    const path = (await download.path())!;
    return { name: download.suggestedFilename(), text: readFileSync(path, 'utf8'), path };
  }

  /** After a job the map's own stack is installed again, under a revision of its render session. */
  async function expectMapStackAfterJob(firstJobUpload: number) {
    await settle(page);
    const after = uploads.slice(firstJobUpload);
    const lastJob = after.map((r) => r.startsWith('autotune-')).lastIndexOf(true);
    expect(lastJob).toBeGreaterThanOrEqual(0);
    expect(after.slice(lastJob + 1).some((r) => r.startsWith('vrl-'))).toBe(true);
  }

  async function openTuningResource(resourceKey: string) {
    await page.click(workspaceButton('tuning'));
    await page.waitForSelector('[data-test="tuning-workspace"]');
    await page.click('[data-test="source-tabs"] [data-group="deeper_oceans"]');
    const row = page.locator(`[data-resource="${resourceKey}"]`);
    for (const tab of await page.locator('[data-test="category-tabs"] button').all()) {
      if ((await row.count()) > 0) break;
      await tab.click();
    }
    await row.locator('.tree-name').click();
    await waitForText(page, '[data-test="tuning-message"]', /numeric settings loaded\.$/);
    return row;
  }

  beforeAll(async () => {
    let instance = '';
    ({ browser, home, program } = await startProgramSession((home) => {
      instance = writeInstance(home.root);
    }));
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      if (commandOf(request.url()) === 'set_preview_stack') uploads.push(JSON.parse(request.postData() || 'null').revision);
    });
    await page.goto(program.url);
    await waitForReady(page);
    await loadProfile(page, instance, 'Ocean AutoTune');
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('shows learning as unavailable on the Meta tab', async () => {
    await openAutoTune('meta');
    expect(await waitForText(page, '[data-test="learning-message"]', /^Learning unavailable/)).toBe(`Learning unavailable: ${DISABLED}`);
    expect(await text(page, '[data-test="learning-state"]')).toBe('Waiting');
    expect(await text(page, '[data-test="learning-observations"]')).toBe('0');
    expect(await page.isDisabled('[data-test="forget-profile"]')).toBe(true);
    expect(await text(page, '[data-test="forget-profile"]')).toBe('Forget this profile');
  });

  it('ranks three typed seeds, explains them, and shows the scan in the quick strip', async () => {
    await openAutoTune('seeds');
    await page.selectOption('[data-test="seed-theme"]', 'safe_spawn_basic');
    await page.fill('[data-test="seed-list"]', '11\n22\n33');
    const first = uploads.length;
    // What the quick strip shows during the scan, read every few milliseconds.
    await page.evaluate(() => {
      const seen = new Set<string>();
      (window as unknown as { __autotuneStrip: Set<string> }).__autotuneStrip = seen;
      const read = () => {
        const strip = document.querySelector('[data-test="autotune-activity"]');
        if (strip) seen.add(`${strip.querySelector('.status-label')?.textContent?.trim()} ${strip.querySelector('[data-test="autotune-clock"]')?.textContent?.trim()}`);
        requestAnimationFrame(read);
      };
      read();
    });
    await page.click('[data-test="seed-scan"]');
    expect(await waitForText(page, '[data-test="seed-message"]', /^Scanned 3 seeds/)).toMatch(/^Scanned 3 seeds for Safe Spawn \(Basic\)\. Best seed: (11|22|33)\.$/);
    expect(await page.locator('[data-test="seed-results"] > li').count()).toBe(3);
    expect(uploads.slice(first).filter((r) => r.startsWith('autotune-seed:'))).toHaveLength(3);
    await page.click('[data-test="seed-results"] > li:first-child [data-test="result-why"]');
    expect(await text(page, '[data-test="seed-results"] > li:first-child [data-test="result-explanations"]')).toContain('[spawn] ');
    const strip = await page.evaluate(() => [...(window as unknown as { __autotuneStrip: Set<string> }).__autotuneStrip]);
    expect(strip.length).toBeGreaterThan(0);
    for (const shown of strip) expect(shown).toMatch(/^Seed scan [0-3]\/3 \d+:\d\d$/);
    await expectMapStackAfterJob(first);
    expect(await page.locator('[data-test="autotune-activity"]').count()).toBe(0);
  });

  it('"Use seed" sets the map seed, shows the Map and renders that world', async () => {
    const seed = await text(page, '[data-test="seed-results"] > li:first-child [data-test="result-seed"]');
    const revision = await text(page, REVISION);
    await page.click('[data-test="seed-results"] > li:first-child [data-test="use-seed"]');
    await page.waitForSelector('.panel[data-panel="map"]', { state: 'visible' });
    expect(await page.inputValue('[data-test="map-seed"]')).toBe(seed);
    await page.waitForFunction(({ selector, before }) => document.querySelector(selector)?.textContent?.trim() !== before, { selector: REVISION, before: revision });
    await settle(page);
    await openAutoTune('seeds');
    expect(await text(page, '[data-test="seed-message"]')).toBe(`Seed ${seed} applied as map target.`);
  });

  it('draws the counted random seeds into a blank box, and exports the report', async () => {
    await page.fill('[data-test="seed-list"]', '');
    await page.fill('[data-test="seed-count"]', '2');
    await page.click('[data-test="seed-scan"]');
    await waitForText(page, '[data-test="seed-message"]', /^Scanned 2 seeds/);
    const drawn = (await page.inputValue('[data-test="seed-list"]')).split('\n');
    expect(drawn).toHaveLength(2);
    for (const seed of drawn) expect(BigInt(seed)).toBe(BigInt.asIntN(64, BigInt(seed)));
    const report = await downloadOf(() => page.click('[data-test="seed-export"]'));
    expect(report.name).toMatch(/^vrl-seed-scan-safe_spawn_basic-\d+\.json$/);
    expect(JSON.parse(report.text)).toMatchObject({ schema: 'veyra-relief-lab-next.seed-scan-report.v1', seedsScanned: 2 });
    await settle(page);
  });

  // The most seeds one scan takes, so it still runs when Cancel is clicked.
  const SEEDS_TO_CANCEL = 64;
  it('goes on while another workspace is shown, and a cancel keeps the partial ranking', async () => {
    await page.fill('[data-test="seed-list"]', Array.from({ length: SEEDS_TO_CANCEL }, (_, i) => String(i + 100)).join('\n'));
    await page.click('[data-test="seed-scan"]');
    await waitForText(page, '[data-test="autotune-activity"] .status-label', /^Seed scan [1-9]\d*\/64$/);
    await page.click(workspaceButton('map'));
    await waitForText(page, '[data-test="autotune-activity"] .status-label', /^Seed scan ([2-9]|1\d)\/64$/);
    await openAutoTune('seeds');
    await page.click('[data-test="seed-cancel"]');
    const message = await waitForText(page, '[data-test="seed-message"]', /^Scan cancelled/);
    const scanned = Number(/after (\d+)\/64/.exec(message)![1]);
    expect(message).toBe(`Scan cancelled after ${scanned}/64 seeds. Partial ranking kept.`);
    expect(scanned).toBeGreaterThanOrEqual(2);
    expect(scanned).toBeLessThan(SEEDS_TO_CANCEL);
    expect(await page.locator('[data-test="seed-results"] > li').count()).toBe(scanned);
    await settle(page);
  });

  it('estimates, discovers the namespace controls with evidence, and exports the known set', async () => {
    await openAutoTune('discovery');
    await page.fill('[data-test="discovery-max"]', '3');
    expect(await waitForText(page, '[data-test="discovery-estimate"]', /^~7 scans/)).toBe('~7 scans for 3 controls (2 test values each + baseline).');
    await page.selectOption('[data-test="discovery-namespace"]', 'deeper_oceans');
    const first = uploads.length;
    // The baseline and the first tested value are held at their upload, so the test reads the
    // message line while each phase runs.
    let letBaselineGo = () => {};
    let letSweepGo = () => {};
    const baselineGoes = new Promise<void>((resolve) => (letBaselineGo = resolve));
    const sweepGoes = new Promise<void>((resolve) => (letSweepGo = resolve));
    const isUpload = (url: URL) => commandOf(url.href) === 'set_preview_stack';
    const holdUploads = async (route: Route) => {
      const revision: string = JSON.parse(route.request().postData() || 'null').revision;
      if (/^autotune-discovery:.*:baseline$/.test(revision)) await baselineGoes;
      if (/^autotune-discovery:.*:0:0$/.test(revision)) await sweepGoes;
      await route.continue();
    };
    await page.route(isUpload, holdUploads);
    try {
      await page.click('[data-test="discovery-run"]');
      expect(await waitForText(page, '[data-test="discovery-message"]', /^Measuring/)).toBe('Measuring the baseline stack before sweeping 3 controls...');
      expect(await text(page, '[data-test="discovery-progress"]')).toBe('0/3 controls (baseline: )');
      letBaselineGo();
      expect(await waitForText(page, '[data-test="discovery-message"]', /^Sweeping/)).toBe('Sweeping 3 controls against the baseline...');
      expect(await text(page, '[data-test="discovery-progress"]')).toMatch(/^0\/3 controls \(sweeping: deeper_oceans:\S+ \S+\)$/);
      expect(await text(page, '[data-test="autotune-activity"] .status-label')).toBe('Discovery 0/3');
    } finally {
      letBaselineGo();
      letSweepGo();
    }
    // A released upload may still be on its way through the handler.
    await page.unrouteAll({ behavior: 'wait' });
    expect(await waitForText(page, '[data-test="discovery-message"]', /^Discovered/)).toMatch(
      /^Discovered 3 controls this run; 3 known in total, \d+ with measurable impact\.$/,
    );
    expect(uploads.slice(first).filter((r) => r.startsWith('autotune-discovery:'))).toHaveLength(7);
    const entries = page.locator('[data-test="discovery-entry"]');
    expect(await entries.count()).toBe(3);
    for (const control of await entries.evaluateAll((nodes) => nodes.map((n) => [n.getAttribute('data-control'), n.getAttribute('data-source')]))) {
      expect(control[0]).toMatch(/^(density_function|noise):deeper_oceans:/);
      expect(control[1]).toMatch(/deeper-oceans/);
    }
    await entries.first().locator('[data-test="discovery-evidence"]').click();
    expect(await text(page, '[data-test="discovery-evidence-lines"]')).toMatch(/^relevance: .* \| baseline .* \| tested /);
    await expectMapStackAfterJob(first);

    const exported = await downloadOf(() => page.click('[data-test="discovery-export"]'));
    expect(exported.name).toMatch(/^vrl-parameter-discovery-\d+\.json$/);
    expect(JSON.parse(exported.text).controls).toHaveLength(3);

    const notReport = join(home.root, 'not-a-report.json');
    writeFileSync(notReport, JSON.stringify({ schema: 'veyra-relief-lab-next.seed-scan-report.v1' }));
    await page.setInputFiles('[data-test="discovery-import-file"]', notReport);
    expect(await waitForText(page, '[data-test="discovery-message"]', /^Import failed/)).toBe('Import failed: Not a parameter-discovery.v1 report JSON.');
    expect(await entries.count()).toBe(3);
    await page.setInputFiles('[data-test="discovery-import-file"]', exported.path);
    expect(await waitForText(page, '[data-test="discovery-message"]', /^Imported/)).toMatch(/^Imported 3 controls from .+; 3 known in total\.$/);
  });

  it('colours and explains the Tuning controls, and the aliases rename them, also after a reload', async () => {
    await openAutoTune('discovery');
    const discovered = await page
      .locator('[data-test="discovery-entry"]')
      .evaluateAll((nodes) => nodes.map((n) => n.getAttribute('data-control')!));
    const [resourceKey, settingKey] = discovered[0]!.split('|') as [string, string];
    const row = await openTuningResource(resourceKey);
    expect(await row.getAttribute('class')).toMatch(/discovery-safety-(green|yellow|red)/);
    const tooltip = await page.locator(`[data-setting="${settingKey}"] .setting-label`).getAttribute('title');
    expect(tooltip).toMatch(/^Alias: .*\nSafety: \w+ \| Impact: \w+ \| Behavior: \w+\n/);

    const GRADIENT = 'density_function:deeper_oceans:overworld/warped_gradient';
    const FROM_VALUE = '[data-setting$="/from_value"] .setting-label';
    await openTuningResource(GRADIENT);
    expect(await text(page, FROM_VALUE)).not.toBe('Lower Result');
    expect(await page.locator(FROM_VALUE).first().getAttribute('title')).toMatch(/^Raw key: .*from_value\nNot scanned by Parameter Discovery yet/);

    await openAutoTune('discovery');
    await page.click('[data-test="alias-assign"]');
    expect(await waitForText(page, '[data-test="discovery-message"]', /^Auto-assigned/)).toMatch(
      /^Auto-assigned \d+ function aliases and \d+ parameter aliases \(en\); persisted for future sessions\. Curated data files keep priority\.$/,
    );
    await openTuningResource(GRADIENT);
    expect(await page.locator(FROM_VALUE).first().textContent()).toBe('Lower Result');

    await page.reload();
    await waitForReady(page);
    await settle(page);
    await openAutoTune('discovery');
    expect(await text(page, '[data-test="discovery-message"]')).toMatch(
      /^3 discovered controls restored from the last session \(fingerprint .{16}\.\.\.\)\. Re-run discovery after changing sources\.$/,
    );
    expect(await page.locator('[data-test="discovery-entry"]').count()).toBe(3);
    await openTuningResource(GRADIENT);
    expect(await page.locator(FROM_VALUE).first().textContent()).toBe('Lower Result');
    expect(await (await openTuningResource(resourceKey)).getAttribute('class')).toMatch(/discovery-safety-(green|yellow|red)/);
    expect(pageErrors).toEqual([]);
  });
});
