// Over and beside the map, against the real desktop program with a temporary home: the Search
// workspace picks villages, their pins come and go with the zoom, a pin opens its pop-up, the
// biome filter greys the other biomes, contours and shadows repaint from the caches, and the
// comparison's metadata baseline drives the frame, the wipe handle and filter re-renders, and an
// isolated baseline of a two-datapack profile shows beside the map with its difference figures.
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dataFolder } from '../src/testing/dataFolders';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { canvasBox, commandOf, settle, waitForReady } from './mapPage';
import { writeZip } from './zipFixture.mjs';

const ARTIFACTS = resolve(__dirname, '../artifacts');
const OVERLAY = '[data-test="structure-overlay-canvas"]';
const WARNINGS = '[data-test="structure-warnings"]';
const DEEPER_OCEANS_KEY = 'datapack_zip:datapacks/deeper-oceans.zip';

/** A profile of two zipped datapacks: deeper-oceans as published, and a small one of its own. */
function writeTwoPackProfile(root: string): string {
  const deeperOceans = resolve(dataFolder('VRL_REALDATA_DIR'), 'datapacks/deeper-oceans');
  const profile = join(root, 'Compare Pack');
  mkdirSync(join(profile, 'datapacks'), { recursive: true });
  const files = readdirSync(deeperOceans, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((path) => /^(pack\.mcmeta|data\/)/.test(relative(deeperOceans, path)));
  writeZip(join(profile, 'datapacks', 'deeper-oceans.zip'), Object.fromEntries(files.map((path) => [relative(deeperOceans, path), readFileSync(path, 'utf8')])));
  writeZip(join(profile, 'datapacks', 'small.zip'), {
    'pack.mcmeta': JSON.stringify({ pack: { pack_format: 48, description: 'small' } }),
    'data/small/worldgen/density_function/lift.json': JSON.stringify({ type: 'minecraft:constant', argument: 0.25 }),
  });
  return profile;
}

/**
 * Mean difference per colour channel between a PNG, scaled to the map's size, and what the map
 * shows: its left half against the main canvas, its right half against the baseline canvas.
 */
async function exportAgainstMirror(page: Page, png: Buffer): Promise<{ left: number; right: number }> {
  return page.evaluate(async (base64) => {
    const main = document.querySelector('[data-test="map-canvas"]') as HTMLCanvasElement;
    const baseline = document.querySelector('[data-test="compare-baseline-canvas"]') as HTMLCanvasElement;
    const { width, height } = main;
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const scaled = new OffscreenCanvas(width, height).getContext('2d')!;
    scaled.drawImage(bitmap, 0, 0, width, height);
    const exported = scaled.getImageData(0, 0, width, height).data;
    const shown = [main, baseline].map((c) => c.getContext('2d')!.getImageData(0, 0, width, height).data);
    const sums = [0, 0];
    const counts = [0, 0];
    for (let i = 0; i < exported.length; i += 4) {
      const half = (i / 4) % width < width / 2 ? 0 : 1;
      for (let c = 0; c < 3; c++) sums[half]! += Math.abs(exported[i + c]! - shown[half]![i + c]!);
      counts[half]! += 3;
    }
    return { left: sums[0]! / counts[0]!, right: sums[1]! / counts[1]! };
  }, png.toString('base64'));
}

/** Shares of painted pixels in the left and right halves of a layer canvas. */
async function paintedHalves(page: Page, selector: string): Promise<{ left: number; right: number }> {
  return page.evaluate((selector) => {
    const canvas = document.querySelector(selector) as HTMLCanvasElement;
    const { width, height } = canvas;
    const data = canvas.getContext('2d')!.getImageData(0, 0, width, height).data;
    const painted = [0, 0];
    for (let i = 0; i < data.length; i += 4) if (data[i + 3]! > 0) painted[(i / 4) % width < width / 2 ? 0 : 1]! += 1;
    const half = (width * height) / 2;
    return { left: painted[0]! / half, right: painted[1]! / half };
  }, selector);
}

/** The baseline side of the comparison, from `split` (a share of the map's width) to its right edge, says it has no picture. */
async function expectBaselineNote(page: Page, split: number) {
  const note = page.locator('[data-test="compare-baseline-note"]');
  await expect(note.textContent()).resolves.toBe('Baseline metadata captured; no source profile stack available for isolated render.');
  const box = (await note.boundingBox())!;
  const map = await canvasBox(page);
  expect(Math.abs(box.x - (map.x + map.width * split))).toBeLessThanOrEqual(2);
  expect(Math.abs(box.x + box.width - (map.x + map.width))).toBeLessThanOrEqual(2);
}

async function openWorkspace(page: Page, id: string) {
  await page.click(`.ws-button[data-workspace="${id}"]`);
  await page.waitForSelector(`.panel[data-panel="${id}"]`, { state: 'visible' });
}

/** Clicks the visible switch of a hidden check box. */
async function flip(page: Page, testId: string) {
  await page.locator(`[data-test="${testId}"]`).locator('xpath=..').click();
}

/** Centres of the marker rings of one icon colour on the overlay canvas (CSS pixels). */
async function markerCentres(page: Page, rgb: [number, number, number]): Promise<{ x: number; y: number }[]> {
  return page.evaluate(
    ({ selector, rgb }) => {
      const canvas = document.querySelector(selector) as HTMLCanvasElement;
      const { width, height } = canvas;
      const data = canvas.getContext('2d')!.getImageData(0, 0, width, height).data;
      const scale = canvas.getBoundingClientRect().width / width;
      const cells = new Map<string, { x: number; y: number; n: number }>();
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (data[i + 3]! < 250 || Math.abs(data[i]! - rgb[0]) > 6 || Math.abs(data[i + 1]! - rgb[1]) > 6 || Math.abs(data[i + 2]! - rgb[2]) > 6) continue;
          // Markers are 64 px apart at least: a 32 px bucket holds one marker's ring.
          const key = `${Math.floor(x / 40)}:${Math.floor(y / 40)}`;
          const cell = cells.get(key) ?? { x: 0, y: 0, n: 0 };
          cell.x += x;
          cell.y += y;
          cell.n += 1;
          cells.set(key, cell);
        }
      }
      return [...cells.values()].filter((c) => c.n > 20).map((c) => ({ x: (c.x / c.n) * scale, y: (c.y / c.n) * scale }));
    },
    { selector: OVERLAY, rgb },
  );
}

/** Share of main-canvas pixels in the filtered biomes' dark grey (#171b1d under relief light). */
async function darkShare(page: Page): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector('[data-test="map-canvas"]') as HTMLCanvasElement;
    const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) {
      const r = data[i]!;
      const g = data[i + 1]!;
      const b = data[i + 2]!;
      if (Math.max(r, g, b) < 110 && Math.max(r, g, b) - Math.min(r, g, b) < 16) dark += 1;
    }
    return dark / (data.length / 4);
  });
}

async function canvasHash(page: Page): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector('[data-test="map-canvas"]') as HTMLCanvasElement;
    const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    let h = 0;
    for (let i = 0; i < data.length; i += 7) h = (h * 31 + data[i]!) | 0;
    return h;
  });
}

describe.skipIf(!programExists)('overlays, Search and Compare against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const commands: string[] = [];
  const pageErrors: string[] = [];
  const sampled = () => commands.filter((c) => c === 'sample_preview_tile').length;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command) commands.push(command);
    });
    await page.goto(program.url);
    await waitForReady(page);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('shows the selected villages as pins at the default zoom and hides them beyond 1.5 quarts per pixel', async () => {
    await openWorkspace(page, 'search');
    await page.click('[data-search-tab="structures"]');
    await page.fill('[data-test="search-query"]', 'village');
    await expect(page.locator('[data-test="search-entries"] li').count()).resolves.toBe(5);
    await page.click('[data-test="search-select-visible"]');
    await expect(page.textContent('[data-test="search-counts"]')).resolves.toContain('5 selected');
    expect(await page.isDisabled('[data-test="search-footprints"]')).toBe(true);
    await flip(page, 'search-show-structures');
    expect(await page.isDisabled('[data-test="search-footprints"]')).toBe(false);
    await settle(page);
    const pins = await markerCentres(page, [0xdc, 0xa8, 0x5e]);
    expect(pins.length).toBeGreaterThan(0);
    expect(await page.locator(WARNINGS).count()).toBe(0);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-village-pins.png') });

    const box = await canvasBox(page);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 7; i++) await page.mouse.wheel(0, 100);
    await page.locator(WARNINGS).getByText('Structure pins hidden at overview zoom').waitFor();
    expect(await markerCentres(page, [0xdc, 0xa8, 0x5e])).toEqual([]);
    for (let i = 0; i < 7; i++) await page.mouse.wheel(0, -100);
    await page.locator(WARNINGS).waitFor({ state: 'detached' });
    await settle(page);
  });

  it('opens the placement pop-up on a pin press instead of panning', async () => {
    const [pin] = await markerCentres(page, [0xdc, 0xa8, 0x5e]);
    expect(pin).toBeDefined();
    const box = await canvasBox(page);
    await page.mouse.click(box.x + pin!.x, box.y + pin!.y);
    const popup = page.locator('[data-test="structure-popup"]');
    await popup.waitFor();
    const text = (await popup.textContent()) ?? '';
    expect(text).toContain('Structure placement candidate');
    expect(text).toContain('Villages candidate');
    expect(text).toMatch(/X -?\d+ · Y unknown · Z -?\d+/);
    expect(text).toContain('Possible: minecraft:village_desert, minecraft:village_plains');
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-pin-popup.png') });
    await popup.locator('button[aria-label="Close"]').click();
    await popup.waitFor({ state: 'detached' });
  });

  it('filters the map biomes to the selected ones', async () => {
    await settle(page);
    const before = await darkShare(page);
    await page.click('[data-search-tab="biomes"]');
    await page.fill('[data-test="search-query"]', 'ice spikes');
    await page.click('[data-test="search-select-visible"]');
    await flip(page, 'search-filter-biomes');
    // Every land biome but the selected one turns the filter's dark grey (water keeps its own tint).
    await expect.poll(() => darkShare(page), { message: `dark share from ${before}` }).toBeGreaterThan(before + 0.3);
    await page.waitForSelector('[data-test="map-canvas"][data-pending-rasters="0"]');
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-biome-filter.png') });
    await flip(page, 'search-filter-biomes');
  });

  it('repaints contours and shadows from the caches without sampling', async () => {
    await settle(page);
    const tiles = sampled();
    const before = await canvasHash(page);
    await openWorkspace(page, 'settings');
    await page.click('[data-tab="render"]');
    await page.locator('.toggle', { hasText: 'Terrain Contours' }).first().click();
    await page.locator('.toggle', { hasText: 'Terrain Shadows' }).first().click();
    await expect.poll(() => canvasHash(page)).not.toBe(before);
    expect(sampled()).toBe(tiles);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-contours-shadows.png') });
  });

  it('captures a metadata baseline, draws the comparison frame and moves the wipe split by keyboard', async () => {
    expect(await page.isDisabled('[data-test="compare"]')).toBe(true);
    expect(await page.getAttribute('[data-test="compare"]', 'disabled')).not.toBeNull();
    await openWorkspace(page, 'compare');
    await page.click('[data-test="compare-capture"]');
    await expect(page.textContent('[data-test="compare-message"]')).resolves.toBe(
      'Baseline metadata captured; no source profile stack available for isolated render.',
    );
    await page.locator('[data-test="compare-frame"]').waitFor();
    expect(await page.isDisabled('[data-test="compare"]')).toBe(false);
    expect(await page.isChecked('[data-test="compare"]')).toBe(true);
    await expect(page.textContent('[data-row="Changed"]')).resolves.toBe('No tracked changes');
    // A vanilla baseline has no stack to render: its half of the mirror says so.
    await expectBaselineNote(page, 0.5);

    await page.selectOption('[data-test="compare-mode"]', 'comparison');
    const handle = page.locator('[data-test="compare-split-handle"]');
    await handle.focus();
    await page.keyboard.press('ArrowLeft');
    await expect(handle.getAttribute('aria-valuenow')).resolves.toBe('48');
    await page.keyboard.press('Shift+ArrowLeft');
    await expect(handle.getAttribute('aria-valuenow')).resolves.toBe('38');
    await page.keyboard.press('Home');
    await expect(handle.getAttribute('aria-valuenow')).resolves.toBe('8');
    await page.keyboard.press('End');
    await expect(handle.getAttribute('aria-valuenow')).resolves.toBe('92');
    await expectBaselineNote(page, 0.92);

    await flip(page, 'compare-difference');
    await expect(page.textContent('[data-test="compare-badge"]')).resolves.toBe('Comparison Wipe · all · 0 tracked');
    await settle(page);
    const tiles = sampled();
    await page.selectOption('[data-test="compare-filter"]', 'cliffs');
    await expect(page.textContent('[data-test="compare-badge"]')).resolves.toBe('Comparison Wipe · cliffs · 0 tracked');
    await settle(page);
    expect(sampled()).toBe(tiles);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-compare-wipe.png') });

    // Still so after a seed change, right of the split.
    await openWorkspace(page, 'map');
    const applySeed = async (seed: string) => {
      await page.fill('[data-test="map-seed"]', seed);
      await page.click('[data-test="map-apply"]');
      await settle(page);
    };
    const seed = await page.inputValue('[data-test="map-seed"]');
    await applySeed('12345');
    await expectBaselineNote(page, 0.92);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'overlays-compare-no-baseline-stack.png') });
    await applySeed(seed);
    await openWorkspace(page, 'compare');

    await page.click('[data-test="compare-reset"]');
    await expect(page.textContent('[data-test="compare-message"]')).resolves.toBe('Compare baseline cleared.');
    await page.locator('[data-test="compare-frame"]').waitFor({ state: 'detached' });
  });

  it('compares a two-datapack profile with its isolated baseline: mirror halves, difference figures, wipe and filter', async () => {
    const profile = writeTwoPackProfile(home.root);
    await openWorkspace(page, 'sources');
    await page.fill('[data-test="profile-path"]', profile);
    await page.click('[data-test="load"]');
    await page.waitForFunction(() => document.querySelector('[data-test="sources-status"]')?.textContent?.trim() === 'Loaded Compare Pack');
    await settle(page);

    await openWorkspace(page, 'compare');
    await page.click('[data-test="compare-capture"]');
    await expect
      .poll(() => page.textContent('[data-test="compare-message"]'))
      .toBe('Baseline captured with isolated preview stack.');
    await page.selectOption('[data-test="compare-mode"]', 'mirror');
    await page.selectOption('[data-test="compare-filter"]', 'all');
    if (!(await page.isChecked('[data-test="compare-difference"]'))) await flip(page, 'compare-difference');
    // Settled, every baseline tile is cached: after the switch below the baseline only installs its
    // stack again and ends long before the current tiles, yet the figures must cover all of them.
    await settle(page);
    const changedRow = '[data-panel="compare"] [data-row="Changed %"]';
    const cells = (text: string | null) => /^\d+\.\d% changed \/ (\d+) cells$/.exec(text ?? '')?.[1];
    await expect.poll(async () => cells(await page.textContent(changedRow))).toBeDefined();
    const viewCells = cells(await page.textContent(changedRow));
    const badge = page.locator('[data-test="compare-badge"]');
    const unchanged = await badge.textContent();

    await openWorkspace(page, 'sources');
    await page.click(`[data-source="${DEEPER_OCEANS_KEY}"] input`);
    await page.waitForFunction(
      (key) => document.querySelector('[data-test="sources-status"]')?.textContent?.trim() === `Disabled ${key}`,
      DEEPER_OCEANS_KEY,
    );
    await settle(page);
    const figures = /^Mirror Compare · all · (\d+\.\d)% changed \/ max (\d+\.\d)b \/ avg (\d+\.\d)b$/;
    await expect.poll(() => badge.textContent()).not.toBe(unchanged);
    await expect.poll(() => badge.textContent()).toMatch(figures);
    const [, changed, max, avg] = figures.exec((await badge.textContent()) ?? '')!.map(Number);
    expect(changed, 'deeper-oceans moves the sea floor of the view').toBeGreaterThan(0);
    expect(max).toBeGreaterThanOrEqual(avg!);
    expect(avg).toBeGreaterThan(0);
    expect(cells(await page.textContent(changedRow)), 'the figures cover the whole view').toBe(viewCells);
    // Mirror: the baseline is drawn shifted by half the width (tiles cut by the left edge may
    // reach left of the middle) and shown from 50 %, where it fills the right half.
    const baselineCanvas = '[data-test="compare-baseline-canvas"]';
    await page.waitForSelector(`${baselineCanvas}.ready`);
    expect((await paintedHalves(page, baselineCanvas)).right).toBeGreaterThan(0.95);
    expect(await page.$eval(baselineCanvas, (c) => (c as HTMLElement).style.clipPath)).toBe('inset(0px 0px 0px 50%)');
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'compare-mirror.png') });

    // The PNG export shows the comparison as the map does.
    await openWorkspace(page, 'export');
    await page.click('[data-test="png-export"]');
    const message = '[data-card="Visible map"] [data-test="export-message"]';
    await page.waitForFunction((selector) => /^PNG saved to /.test(document.querySelector(selector)?.textContent ?? ''), message);
    const saved = join(home.env.HOME, 'Downloads', 'veyra-vrl-map-minecraft_overworld-seed-0.png');
    expect(existsSync(saved)).toBe(true);
    const difference = await exportAgainstMirror(page, readFileSync(saved));
    expect(difference.left, 'export left half against the current map').toBeLessThan(10);
    expect(difference.right, 'export right half against the baseline').toBeLessThan(10);

    await page.selectOption('[data-test="compare-mode"]', 'comparison');
    const handle = page.locator('[data-test="compare-split-handle"]');
    await handle.focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    await expect(handle.getAttribute('aria-valuenow')).resolves.toBe('20');
    expect(await page.$eval(baselineCanvas, (c) => (c as HTMLElement).style.clipPath)).toBe('inset(0px 0px 0px 20%)');
    await settle(page);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'compare-wipe.png') });

    const tiles = sampled();
    await page.selectOption('[data-test="compare-filter"]', 'ocean');
    await expect.poll(() => badge.textContent()).toMatch(/^Comparison Wipe · ocean · \d+\.\d% changed/);
    await settle(page);
    expect(sampled()).toBe(tiles);
  });

  it('raised no uncaught error in the page', () => {
    expect(pageErrors).toEqual([]);
  });
});
