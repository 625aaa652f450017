// The Biome and Terrain Tuner tabs against the real desktop program in headless Chromium: an
// instance of 1.21.1 with the deeper-oceans datapack and a mod named TerraBlender. The program's
// learning commands answer their disabled text, so "Tune current seed" stops before uploading a
// candidate; the goal rows, intents, expert bucket rows, sources, band warning and limits work,
// and "Export datapack (.zip)" downloads the Tuning workspace's stack as a pack.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Download, Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importDiscoveryReport, loadProfile, loadTuningStack, openAutoTuneTab, temperatureOctaveControl, text, waitForText } from './autotunePage';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { writeMmcPack, zipDatapack } from './instanceFixture';
import { commandOf, settle, waitForReady } from './mapPage';
import { writeZip } from './zipFixture.mjs';

const LEARNING_STOP = 'Learning is required for Target-Mix tuning: Learning unavailable: AutoTune is being reworked and is temporarily disabled.';

describe.skipIf(!programExists)('Biome and Terrain Tuner tabs against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const uploads: string[] = [];
  const pageErrors: string[] = [];

  const openTab = (tab: 'biome' | 'terrain') => openAutoTuneTab(page, tab);

  beforeAll(async () => {
    let instance = '';
    ({ browser, home, program } = await startProgramSession((home) => {
      instance = join(home.root, 'Tuner Instance');
      mkdirSync(join(instance, 'datapacks'), { recursive: true });
      mkdirSync(join(instance, 'mods'), { recursive: true });
      writeMmcPack(instance);
      zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
      writeZip(join(instance, 'mods', 'TerraBlender-neoforge-1.21.1.jar'), {
        'META-INF/neoforge.mods.toml': 'modLoader="javafml"\nloaderVersion="[4,)"\nlicense="x"\n[[mods]]\nmodId="terrablender"\nversion="4.1.0"\ndisplayName="TerraBlender"\n',
      });
    }));
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1500, height: 950 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      if (commandOf(request.url()) === 'set_preview_stack') uploads.push(JSON.parse(request.postData() || 'null').revision);
    });
    await page.goto(program.url);
    await waitForReady(page);
    await loadProfile(page, instance, 'Tuner Instance');
    await loadTuningStack(page, 'deeper_oceans');
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('without a discovery report the run is disabled; with one it stops with the learning message and uploads nothing', async () => {
    await openTab('biome');
    expect(await text(page, '[data-test="tuner-message"]')).toBe(
      'Reaches a custom biome mix on the CURRENT seed by moving only discovery-cleared safe controls plus goal-biome climate bands. Run Parameter Discovery first.',
    );
    expect(await page.isDisabled('[data-test="tuner-run"]')).toBe(true);

    await importDiscoveryReport(page, home.root, [temperatureOctaveControl()]);

    await openTab('biome');
    const before = uploads.length;
    await page.click('[data-test="tuner-run"]');
    expect(await waitForText(page, '[data-test="tuner-message"]', /^Learning is required/)).toBe(LEARNING_STOP);
    await settle(page);
    expect(uploads.slice(before).filter((revision) => revision.startsWith('autotune-'))).toEqual([]);
    expect(await page.isDisabled('[data-test="tuner-run"]')).toBe(false);
  });

  it('edits goal rows: add, type with exact biomes, forbid against keep, remove', async () => {
    await openTab('biome');
    const rows = page.locator('[data-test="biome-tab"] [data-test="goal-row"]');
    expect(await rows.count()).toBe(3);
    await page.click('[data-test="goal-add"]');
    expect(await rows.count()).toBe(4);
    expect(await rows.nth(3).locator('[data-test="goal-matcher"]').inputValue()).toBe('plains');
    expect(await text(page, '[data-test="exact-biomes"]')).toMatch(/^\d+ exact biomes available \(Type = Exact biome\)\.$/);

    await rows.nth(3).locator('[data-test="goal-kind"]').selectOption('biome');
    const matcher = rows.nth(3).locator('select[data-test="goal-matcher"]');
    expect(await matcher.inputValue()).toMatch(/^minecraft:/);
    await matcher.selectOption('minecraft:desert');
    expect(await matcher.inputValue()).toBe('minecraft:desert');

    await rows.nth(3).locator('[data-test="goal-keep"]').check();
    await rows.nth(3).locator('[data-test="goal-forbid"]').check();
    expect(await rows.nth(3).locator('[data-test="goal-keep"]').isChecked()).toBe(false);
    expect(await rows.nth(3).locator('[data-test="goal-target"]').isDisabled()).toBe(true);
    await rows.nth(3).locator('[data-test="goal-remove"]').click();
    expect(await rows.count()).toBe(3);
  });

  it('warns that TerraBlender disables bands unless forced', async () => {
    await openTab('biome');
    const warning = await text(page, '[data-test="band-warning"]');
    expect(warning).toContain('TerraBlender');
    expect(warning).toContain('DISABLED for tuning');
    await page.check('[data-test="force-bands"]');
    expect(await text(page, '[data-test="band-warning"]')).toContain('force-enabled (preview-only!)');
    await page.uncheck('[data-test="force-bands"]');
  });

  it('lists the sources with the vanilla bands first, numbers the checked ones and reorders them', async () => {
    await openTab('biome');
    const tokens = await page.locator('[data-test="tuner-source"]').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('data-token')));
    expect(tokens[0]).toBe('biome_source');
    expect(tokens.at(-1)).toBe('minecraft');
    expect(tokens).toContain('deeper_oceans');
    expect(await text(page, '[data-token="biome_source"] label')).toBe('Climate bands (vanilla biome source)');
    const position = (token: string) => text(page, `[data-token="${token}"] [data-test="tuner-source-position"]`);
    await page.check('[data-token="deeper_oceans"] input');
    await page.check('[data-token="biome_source"] input');
    expect(await position('biome_source')).toBe('4.');
    await page.click('[data-token="biome_source"] [data-test="tuner-source-up"]');
    expect(await position('biome_source')).toBe('3.');
    expect(await position('deeper_oceans')).toBe('4.');
    await page.uncheck('[data-token="deeper_oceans"] input');
    expect(await page.locator('[data-token="deeper_oceans"] [data-test="tuner-source-position"]').count()).toBe(0);
  });

  it('bounds the run settings', async () => {
    await openTab('biome');
    for (const [field, min, max] of [
      ['tuner-budget', '3', '5000'],
      ['tuner-rounds', '1', '20'],
      ['tuner-scan-size', '256', '8192'],
    ] as const) {
      expect(await page.getAttribute(`[data-test="${field}"]`, 'min')).toBe(min);
      expect(await page.getAttribute(`[data-test="${field}"]`, 'max')).toBe(max);
    }
    expect(await page.locator('[data-test="tuner-granularity"] option').evaluateAll((nodes) => nodes.map((n) => n.textContent))).toEqual([
      '50%',
      '5%',
      '2%',
      '1%',
      '0.5%',
      '0.1%',
      '0.05%',
      '0.01%',
      '0.005%',
    ]);
  });

  it('edits terrain intents and expert bucket rows', async () => {
    await openTab('terrain');
    await page.click('[data-test="intent-add"]');
    const intent = page.locator('[data-test="intent-row"]').first();
    expect(await intent.locator('[data-test="intent-property"]').inputValue()).toBe('mountains');
    await intent.locator('[data-test="intent-property"]').selectOption('peaks');
    expect(await intent.locator('[data-test="intent-direction"] option').allTextContents()).toEqual(['taller', 'lower']);
    expect(await text(page, '[data-test="expert-toggle"]')).toBe('Show expert rows (0)');
    await page.click('[data-test="expert-toggle"]');
    await page.click('[data-test="bucket-add"]');
    const bucket = page.locator('[data-test="terrain-tab"] [data-test="goal-row"]');
    expect(await bucket.locator('[data-test="goal-matcher"]').inputValue()).toBe('ocean');
    expect(await text(page, '[data-test="bucket-info"]')).toBe('Surface below sea level.');
    await bucket.locator('[data-test="goal-matcher"]').selectOption('mountain');
    expect(await text(page, '[data-test="bucket-info"]')).toMatch(/^Land 96\+ blocks above sea level/);
    expect(await text(page, '[data-test="expert-toggle"]')).toBe('Hide expert rows');
    await page.click('[data-test="guard-biome"]');
    expect(await text(page, '[data-test="tuner-message"]')).toBe('No completed run to guard yet - finish a tune first.');
    await intent.locator('[data-test="intent-remove"]').click();
    expect(await page.locator('[data-test="intent-row"]').count()).toBe(0);
  });

  it('"Export datapack (.zip)" downloads the applied stack as a pack', async () => {
    await openTab('terrain');
    const [download] = await Promise.all([page.waitForEvent('download') as Promise<Download>, page.click('[data-test="tuner-export-datapack"]')]);
    expect(download.suggestedFilename()).toMatch(/^veyra-autotune-world-\d+\.zip$/);
    const bytes = readFileSync((await download.path())!);
    expect(bytes.subarray(0, 2).toString('latin1')).toBe('PK');
    expect(bytes.toString('latin1')).toContain('pack.mcmeta');
    expect(bytes.toString('latin1')).toContain('VEYRA AutoTune world');
    expect(await text(page, '[data-test="tuner-message"]')).toBe(
      'Datapack .zip exported (safe changed density/noise resources only). Enable it when creating a NEW world with the same mods installed.',
    );
    expect(pageErrors).toEqual([]);
  });
});
