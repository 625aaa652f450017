// Cave views and the other dimensions against the real desktop program: a cave view is made of
// the terrain value at its Y (open where it is negative), and the Nether and the End are drawn
// with their own sea and heights. One program start and one page serve the whole file.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page, Response } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { rgb } from '../src/render/color';
import { waitUntil } from '../src/testing/hangGuard';
import { applyToneStep } from '../src/render/surfaceRenderer';
import { surfaceStylePreset } from '../src/render/surfaceStyles';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import {
  applyMapTarget,
  type BlockRect,
  canvasBox,
  commandOf,
  hoverReadout,
  isLavaOrange,
  isWaterBlue,
  pixelsOfBlocks,
  REVISION,
  type Rgb,
  settle,
  type Traffic,
  waitForReady,
} from './mapPage';
import { boxOf, rangeOf, rootColour } from './pageProbes';
import { cropImage, decodePng } from './pngImage';
import { THUMB_COLOUR_PROPERTY, thumbTravelFraction, Y_SLIDER_INPUT, Y_SLIDER_TRACK } from './ySliderPicture';

const ARTIFACTS = resolve(__dirname, '../artifacts');

/**
 * Seed 0, 1.21.1, Y -20: the middle of a cave about 18 blocks across just north of the world
 * origin, where the final density is negative and the surface lies far above.
 */
const CAVE_COLUMN = { x: -18, z: -46 };
/** 512 x 512 blocks about the world origin. */
const SPAWN_AREA: BlockRect = { minX: -256, minZ: -256, maxX: 256, maxZ: 256 };

/** The cell painter's flat colours of a layered cave view, through the default style's tone step. */
function layeredConstant(r: number, g: number, b: number): string {
  const c = applyToneStep(rgb(r, g, b), surfaceStylePreset('natural-atlas'));
  return [c.r, c.g, c.b].map((v) => Math.min(255, Math.max(0, Math.round(v)))).join(',');
}
const ROCK = layeredConstant(21, 23, 27);
const ABOVE_SURFACE = layeredConstant(8, 13, 18);
const BACKGROUND = '18,24,29';
const isOpenLayered = (pixel: Rgb) => ![ROCK, ABOVE_SURFACE, BACKGROUND].includes(pixel.join(','));
const share = (pixels: Rgb[], test: (pixel: Rgb) => boolean) => pixels.filter(test).length / pixels.length;
const luminance = ([r, g, b]: Rgb) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / Math.max(1, values.length);

describe.skipIf(!programExists)('cave views and dimensions against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const traffic: Traffic = { requests: [], replies: [] };
  const metrics: Array<{ request: any; report: any }> = [];
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request) => {
      const command = commandOf(request.url());
      if (command) traffic.requests.push({ command, body: JSON.parse(request.postData() || 'null') });
    });
    page.on('response', async (response: Response) => {
      if (commandOf(response.url()) !== 'scan_region_metrics' || response.status() !== 200) return;
      metrics.push({ request: JSON.parse(response.request().postData() || 'null'), report: await response.json() });
    });
    await page.goto(program.url);
    await page.click('.ws-button[data-workspace="map"]');
    await page.waitForSelector('.panel[data-panel="map"]', { state: 'visible' });
    await waitForReady(page);
    await settle(page);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  const requestsSince = (command: string, from: number) => traffic.requests.slice(from).filter((r) => r.command === command);
  const sliderLimits = async () => (await page.locator('[data-test="y-slider"] .limit').allTextContents()).map(Number);
  const sliderOutput = async () => (await page.textContent('[data-test="y-slider"] output'))?.trim();
  /** The render readout's Y and height items. */
  const readoutYAndHeight = async () =>
    (await page.locator('[data-test="render-readout"] span').allTextContents()).filter((text) => /^(Y|height) -?\d+$/.test(text));

  async function setLod(level: string) {
    await page.selectOption('[data-test="lod"]', level);
    await settle(page);
  }

  const yField = '[data-test="map-y"]';
  const appliedTarget = async () => JSON.parse((await page.textContent('[data-test="map-target-json"]')) ?? '{}');
  const sliderRange = () => page.evaluate(rangeOf, Y_SLIDER_INPUT);
  /** How far up its track the slider's thumb is drawn: 0 at the bottom, 1 at the top. */
  async function thumbTravel(): Promise<number> {
    const colour = await page.evaluate(rootColour, THUMB_COLOUR_PROPERTY);
    const box = await page.evaluate(boxOf, Y_SLIDER_TRACK);
    return thumbTravelFraction(cropImage(decodePng(await page.screenshot()), box!, box!.scale), colour!);
  }
  /** The clip the hover readout names over a cell right of the map's centre. */
  async function readoutClip(): Promise<string | undefined> {
    const box = await canvasBox(page);
    return /Clip Y-?\d+/.exec(await hoverReadout(page, box.x + box.width / 2 + 40, box.y + box.height / 2 + 30))?.[0];
  }

  it('shows the overworld\'s top in the Y field at the first view, within the field\'s bounds', async () => {
    expect(await page.inputValue(yField)).toBe('319');
    expect([await page.getAttribute(yField, 'min'), await page.getAttribute(yField, 'max')]).toEqual(['-64', '319']);
  });

  it('keeps the overworld on the map, its slider and its clip, while the Nether is only chosen; Apply brings the Nether\'s', async () => {
    const revision = await page.textContent(REVISION);
    const picture = await pixelsOfBlocks(page, SPAWN_AREA);
    await page.selectOption('[data-test="map-dimension"]', 'minecraft:the_nether');
    // The field shows what Apply sends; the map stays as it is.
    expect(await page.inputValue(yField)).toBe('127');
    await settle(page);
    expect(await sliderRange()).toEqual({ value: 319, min: -64, max: 319 });
    expect(Math.abs((await thumbTravel()) - 1)).toBeLessThanOrEqual(0.02);
    expect(await readoutClip()).toBe('Clip Y319');
    const changed = (await pixelsOfBlocks(page, SPAWN_AREA)).filter((p, i) => p.join(',') !== picture[i]!.join(','));
    expect(changed).toEqual([]);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-nether-chosen-not-applied.png') });

    // The map's own slider moves the map's clip within the overworld's heights; the Nether's Y stays pending.
    await page.locator(Y_SLIDER_INPUT).press('Home');
    await expect.poll(readoutClip).toBe('Clip Y-64');
    expect(await sliderRange()).toEqual({ value: -64, min: -64, max: 319 });
    expect(await page.inputValue(yField)).toBe('127');
    await page.locator(Y_SLIDER_INPUT).press('End');
    await expect.poll(readoutClip).toBe('Clip Y319');
    expect(await page.textContent(REVISION)).toBe(revision);

    await page.click('[data-test="map-apply"]');
    await settle(page);
    expect(await appliedTarget()).toMatchObject({ dimension: 'minecraft:the_nether', mapViewMode: 'surface', yLevel: 127 });
    expect(await sliderRange()).toEqual({ value: 127, min: 0, max: 127 });
    expect(Math.abs((await thumbTravel()) - 1)).toBeLessThanOrEqual(0.02);
    expect(await readoutClip()).toBe('Clip Y127');
    expect(await page.textContent(REVISION)).not.toBe(revision);

    // The overworld again for the views below.
    await applyMapTarget(page, { dimension: 'minecraft:overworld' });
    expect(await sliderRange()).toEqual({ value: 319, min: -64, max: 319 });
  });

  it('shows the caves of a layered view at Y -20: the known cave is open, a few percent of the spawn area is, at two levels of detail', async () => {
    const from = traffic.requests.length;
    await applyMapTarget(page, { viewMode: 'cave-layered', y: -20 });
    const tiles = requestsSince('sample_preview_tile', from);
    expect(tiles.length).toBeGreaterThan(0);
    // The coarse pass included: a cave view's picture is made of the terrain value.
    expect(tiles.filter((t) => t.body.computeTerrain !== true)).toEqual([]);

    for (const level of ['high', 'medium']) {
      await setLod(level);
      const around = await pixelsOfBlocks(page, { minX: CAVE_COLUMN.x - 2, minZ: CAVE_COLUMN.z - 2, maxX: CAVE_COLUMN.x + 2, maxZ: CAVE_COLUMN.z + 2 });
      expect(around.every(isOpenLayered), `${level}: the cave column is painted open`).toBe(true);
      const open = share(await pixelsOfBlocks(page, SPAWN_AREA), isOpenLayered);
      expect(open, `${level}: open share of the spawn area`).toBeGreaterThan(0.01);
      expect(open, `${level}: open share of the spawn area`).toBeLessThan(0.4);
    }
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-cave-layered-y-20.png') });
  });

  it('exports the layered cave view as it shows it', async () => {
    const file = join(home.env.HOME, 'Downloads', 'veyra-vrl-map-minecraft_overworld-seed-0.png');
    await page.click('[data-test="png-export"]');
    // Whole once it ends with its IEND chunk.
    const whole = () => existsSync(file) && readFileSync(file).subarray(-8, -4).toString('latin1') === 'IEND';
    await waitUntil('the whole exported PNG', whole, 100);
    const png = readFileSync(file);
    const exported = await pixelsOfBlocks(page, SPAWN_AREA, png);
    const shown = await pixelsOfBlocks(page, SPAWN_AREA);
    const exportedOpen = share(exported, isOpenLayered);
    expect(exportedOpen).toBeGreaterThan(0.01);
    expect(Math.abs(exportedOpen - share(shown, isOpenLayered))).toBeLessThan(0.02);
  });

  it('brightens the open cells of a full cave view over the rock around them', async () => {
    const layered = await pixelsOfBlocks(page, SPAWN_AREA);
    await applyMapTarget(page, { viewMode: 'cave-full' });
    const full = await pixelsOfBlocks(page, SPAWN_AREA);
    expect(full).toHaveLength(layered.length);
    const openLum = mean(full.filter((_, i) => isOpenLayered(layered[i]!)).map(luminance));
    const rockLum = mean(full.filter((_, i) => layered[i]!.join(',') === ROCK).map(luminance));
    // Open cells take the biome colour at 1.05, rock the biome colour at 0.26.
    expect(openLum).toBeGreaterThan(2.5 * rockLum);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-cave-full-y-20.png') });
  });

  it('draws the End without a sea, between its own heights, and measures no ocean there', async () => {
    metrics.length = 0;
    // The surface view clips at its Y: the top of the world shows everything.
    await applyMapTarget(page, { dimension: 'minecraft:the_end', viewMode: 'surface', y: 320 });
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-end-surface.png') });
    const pixels = await pixelsOfBlocks(page, SPAWN_AREA);
    expect(pixels.some((p) => luminance(p) > 120), 'the main island is drawn').toBe(true);
    expect(pixels.filter(isWaterBlue)).toEqual([]);
    expect(await sliderLimits()).toEqual([127, 0]);
    // A scan of the overworld still in flight may answer after the switch: the End's own is the
    // one asked with the End's level for the revision the map shows.
    const revision = ((await page.textContent(REVISION)) ?? '').trim().replace(/^rev /, '');
    const endLevel = { revision, seaLevel: 0, levelMinY: 0, levelMaxY: 128 };
    const endScan = () => metrics.filter((scan) => expect.objectContaining(endLevel).asymmetricMatch(scan.request)).at(-1);
    // Past the guard, the expectation below names the scans that came instead.
    await waitUntil("the End's region scan", endScan, 100).catch(() => undefined);
    await settle(page);
    const scan = endScan();
    expect(scan, JSON.stringify(metrics.map((m) => m.request))).toBeDefined();
    expect(scan!.report.landOcean).toMatchObject({ seaLevel: 0, oceanPercent: 0 });
  });

  it('limits a Y typed while the overworld is chosen over the End by the overworld\'s heights', async () => {
    await page.selectOption('[data-test="map-dimension"]', 'minecraft:overworld');
    expect([await page.getAttribute(yField, 'min'), await page.getAttribute(yField, 'max')]).toEqual(['-64', '319']);
    await applyMapTarget(page, { y: 250 });
    expect(await appliedTarget()).toMatchObject({ dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 250 });
    expect(await page.inputValue(yField)).toBe('250');
  });

  it('draws the Nether between 0 and 127, its ceiling as its surface and lava in its caves below 32', async () => {
    await applyMapTarget(page, { dimension: 'minecraft:the_nether', viewMode: 'surface', y: 320 });
    expect(await sliderLimits()).toEqual([127, 0]);
    // The render readout names the heights the Nether is searched between, as the slider does.
    await expect.poll(readoutYAndHeight).toEqual(['Y 128', 'height 127']);
    const box = await canvasBox(page);
    const readout = await hoverReadout(page, box.x + box.width / 2 + 40, box.y + box.height / 2 + 30);
    const y = Number(/Y (-?\d+)/.exec(readout)?.[1]);
    expect(y, readout).toBeGreaterThan(0);
    expect(y, readout).toBeLessThanOrEqual(127);
    expect((await pixelsOfBlocks(page, SPAWN_AREA)).filter(isWaterBlue)).toEqual([]);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-nether-surface.png') });

    await applyMapTarget(page, { viewMode: 'cave-layered', y: 20 });
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-nether-cave-y-20.png') });
    const cave = await pixelsOfBlocks(page, { minX: -800, minZ: -256, maxX: 800, maxZ: 256 });
    const open = cave.filter(isOpenLayered);
    expect(open.length).toBeGreaterThan(0);
    // Below the Nether's sea level every open cell holds lava: no aquifer decides there.
    expect(open.filter((p) => !isLavaOrange(p))).toEqual([]);
    expect(cave.filter(isWaterBlue)).toEqual([]);
  });

  it('limits a cave Y typed while the overworld is chosen over the Nether by the overworld\'s heights', async () => {
    expect(await appliedTarget()).toMatchObject({ dimension: 'minecraft:the_nether', mapViewMode: 'cave-layered' });
    await applyMapTarget(page, { dimension: 'minecraft:overworld', viewMode: 'cave-layered', y: -20 });
    expect(await appliedTarget()).toMatchObject({ dimension: 'minecraft:overworld', mapViewMode: 'cave-layered', yLevel: -20 });
    expect(await page.inputValue(yField)).toBe('-20');
  });

  it('returns to the overworld\'s heights, the surface view up to its top, once the overworld is applied', async () => {
    await applyMapTarget(page, { dimension: 'minecraft:the_nether', viewMode: 'surface', y: 127 });
    expect(await sliderLimits()).toEqual([127, 0]);
    // Only chosen, the overworld changes nothing yet: the Nether on the map keeps its heights.
    await page.selectOption('[data-test="map-dimension"]', 'minecraft:overworld');
    expect(await sliderLimits()).toEqual([127, 0]);
    expect(await sliderOutput()).toBe('Y 127');
    await page.click('[data-test="map-apply"]');
    await settle(page);
    expect(await sliderLimits()).toEqual([319, -64]);
    expect(await sliderOutput()).toBe('Y 319');
    expect(await page.inputValue('[data-test="map-y"]')).toBe('319');
    await expect.poll(readoutYAndHeight).toEqual(['Y 320', 'height 319']);
    // Nothing of the overworld is clipped: its mountains above 127 are drawn with their terrain.
    const box = await canvasBox(page);
    const readout = await hoverReadout(page, box.x + box.width / 2 + 40, box.y + box.height / 2 + 30);
    expect(readout).toMatch(/Clip Y319 · Terrain Y-?\d+/);
    expect(readout).not.toMatch(/blocks clipped/);
    expect(pageErrors).toEqual([]);
  });

  it('takes a negative Y typed key by key into the Map panel (a lone "-" does not jump to the top)', async () => {
    const field = page.locator('[data-test="map-y"]');
    await field.selectText();
    await field.pressSequentially('-20');
    expect(await field.inputValue()).toBe('-20');
  });
});
