// The Map workspace against the real desktop program: the region scan after a complete render and
// its read-outs, the inspector, the Terrain/Map panel's apply rules and the soft refresh from the
// persistent tile cache. One program start and one page serve the whole file.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { canvasBox, commandOf, drag, hoverReadout, settle, type Traffic, waitForPicture, waitForReady, waitForStoredTiles } from './mapPage';

const ARTIFACTS = resolve(__dirname, '../artifacts');

describe.skipIf(!programExists)('Map workspace against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const traffic: Traffic = { requests: [], replies: [] };
  const pageErrors: string[] = [];
  const requestsOf = (command: string, from = 0) => traffic.requests.slice(from).filter((r) => r.command === command);
  const valueOf = (card: string, label: string) =>
    page.locator(`[data-card="${card}"] dt:text-is("${label}") + dd`).first().textContent();

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command) traffic.requests.push({ command, body: JSON.parse(request.postData() || 'null') });
    });
    await page.goto(program.url);
    await page.click('.ws-button[data-workspace="map"]');
    await page.waitForSelector('.panel[data-panel="map"]', { state: 'visible' });
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('scans the visible region once, 750 ms after the complete render, and fills the read-outs', async () => {
    await waitForReady(page);
    await waitForPicture(page);
    await page.waitForSelector('[data-test="region-biomes"]');
    const scans = requestsOf('scan_region_metrics');
    expect(scans).toHaveLength(1);
    const span = /^(\d+) x (\d+) blocks$/.exec((await valueOf('Terrain/Map', 'Viewport Span'))!.trim())!;
    const scan = scans[0].body;
    expect(scan).toMatchObject({ gridSize: 32, topN: 5, seaLevel: 63, levelMinY: -64, levelMaxY: 320 });
    expect(Math.abs(scan.maxBlockX - scan.minBlockX - Number(span[1]))).toBeLessThanOrEqual(2);
    expect(Math.abs(scan.maxBlockZ - scan.minBlockZ - Number(span[2]))).toBeLessThanOrEqual(2);
    expect(await valueOf('Region Analytics', 'Bounds')).toBe(`${scan.minBlockX}, ${scan.minBlockZ} -> ${scan.maxBlockX}, ${scan.maxBlockZ}`);
    expect(await page.locator('[data-test="region-histogram"] .bar-row').count()).toBeGreaterThan(0);
    const legend = await page.locator('[data-card="Legend"] [data-test="legend-entry"] .bar-value').allTextContents();
    expect(legend.some((text) => /%$/.test(text))).toBe(true);

    await page.click('.ws-button[data-workspace="meta"]');
    expect(await valueOf('Render Health', 'Metrics')).toBe('Ready');
    expect(await valueOf('Render Health', 'Metric ms')).toMatch(/^\d+ ms$/);
    expect(await valueOf('Preview State', 'Top Biome')).toMatch(/^minecraft:/);
    expect(await valueOf('Preview State', 'Land')).toMatch(/^\d+%$/);
    expect(await valueOf('Preview State', 'Terrain')).toMatch(/^(Flat|Varied)$/);
    await page.click('.ws-button[data-workspace="map"]');
  });

  it('inspects the hovered cell: terrain is off at live levels', async () => {
    const box = await canvasBox(page);
    await page.mouse.move(box.x + box.width / 2 - 4, box.y + box.height / 2 - 4);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(() => document.querySelector('[data-inspector="Biome"]')?.textContent !== '--');
    expect(await page.textContent('[data-inspector="Terrain"]')).toBe('off (LOD)');
    expect(await page.getAttribute('[data-inspector="Terrain"]', 'title')).toBe(
      'Terrain density is only sampled at Export render quality; live LODs skip it for speed.',
    );
    expect(await page.locator('[data-card="Inspector"] .evidence-status').textContent()).toBe('Biome approximation');
  });

  it('returns to "Waiting for region scan" on a pan, then scans the new view', async () => {
    const before = requestsOf('scan_region_metrics').length;
    const box = await canvasBox(page);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await drag(page, centre, { x: centre.x - 300, y: centre.y - 120 });
    await page.waitForSelector('[data-test="region-biomes-empty"]');
    expect(await page.textContent('[data-test="region-biomes-empty"]')).toBe('Waiting for region scan');
    await settle(page);
    await page.waitForSelector('[data-test="region-biomes"]');
    const scans = requestsOf('scan_region_metrics', 0).slice(before);
    expect(scans.length).toBeGreaterThanOrEqual(1);
    const last = scans.at(-1)!.body;
    expect(await valueOf('Region Analytics', 'Bounds')).toBe(`${last.minBlockX}, ${last.minBlockZ} -> ${last.maxBlockX}, ${last.maxBlockZ}`);
  });

  it('applies a typed seed only with Apply to Preview', async () => {
    const uploads = requestsOf('set_preview_stack').length;
    await page.fill('[data-test="map-seed"]', '12345');
    expect(requestsOf('set_preview_stack')).toHaveLength(uploads);
    const rev = await page.textContent('[data-test="revision"]');
    await page.click('[data-test="map-apply"]');
    await settle(page);
    // Typing uploaded nothing, then or later: the one upload since is Apply's.
    expect(requestsOf('set_preview_stack')).toHaveLength(uploads + 1);
    expect(await page.textContent('[data-test="revision"]')).not.toBe(rev);
    expect(await page.textContent('[data-test="revision"]')).toMatch(/^rev vrl-[0-9a-z]+:\d+$/);
    const upload = requestsOf('set_preview_stack').at(-1)!;
    expect(JSON.parse(upload.body.payloadJson).seed).toBe('12345');
  });

  it('returns to 2D when 3D is chosen in a browser without WebGPU', async () => {
    const hasGpu = await page.evaluate(() => 'gpu' in navigator && Boolean((navigator as unknown as { gpu?: unknown }).gpu));
    await page.click('[data-test="view-3d"]');
    await page.waitForSelector('[data-test="terrain-fallback"]');
    expect(await page.getAttribute('[data-test="map-area"]', 'data-terrain-view')).toBe('2d');
    const text = await page.textContent('[data-test="terrain-fallback"]');
    // Headless Chromium here offers no WebGPU; with the interface but no adapter the reason says so.
    expect(text).toBe(hasGpu ? '3D unavailable: WebGPU adapter unavailable' : '3D unavailable: WebGPU unavailable');
    expect(await page.locator('[data-test="map-canvas"]').isVisible()).toBe(true);
  });

  it('soft refresh takes every tile from the persistent cache', async () => {
    await waitForStoredTiles(page);
    const from = traffic.requests.length;
    await page.click('[data-test="soft"]');
    await settle(page);
    expect(requestsOf('set_preview_stack', from)).toHaveLength(1);
    expect(requestsOf('sample_preview_tile', from)).toEqual([]);
    await page.locator('.shell').screenshot({ path: resolve(ARTIFACTS, 'map-workspace.png') });
    expect(pageErrors).toEqual([]);
  });

  const generation = async () => Number(/:(\d+)$/.exec((await page.textContent('[data-test="revision"]')) ?? '')?.[1]);

  it('yields two new revisions on a Minecraft version change', async () => {
    const before = await generation();
    await page.selectOption('[data-test="map-version"]', '1_20_6');
    expect(await generation()).toBe(before + 2);
    await settle(page);
  });

  it('commits a typed Y with a new revision only in a cave mode', async () => {
    let before = await generation();
    await page.fill('[data-test="map-y"]', '100');
    await page.locator('[data-test="map-y"]').blur();
    expect(await generation()).toBe(before);
    await page.selectOption('[data-test="map-view-mode"]', 'cave-full');
    await page.click('[data-test="map-apply"]');
    expect(await generation()).toBe(before + 1);
    before += 1;
    await page.fill('[data-test="map-y"]', '20');
    await page.locator('[data-test="map-y"]').blur();
    expect(await generation()).toBe(before + 1);
    expect(await page.textContent('[data-test="map-target-json"]')).toContain('"mapViewMode":"cave-full","yLevel":20');
    expect(pageErrors).toEqual([]);
  });

  const readoutHeight = () => page.textContent('[data-test="hover-readout"] .height');
  const renderReadout = () => page.locator('[data-test="render-readout"] span').allTextContents();
  const nextFrames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

  it('keeps the hover readout of a resting pointer on the cave view\'s new Y, and on the new tiles once they arrive', async () => {
    await settle(page);
    const box = await canvasBox(page);
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await hoverReadout(page, at.x, at.y);
    expect(await readoutHeight()).toBe('Y 20');
    // The pointer stays where it is while the Y changes.
    await page.fill('[data-test="map-y"]', '-30');
    await page.locator('[data-test="map-y"]').blur();
    await expect.poll(readoutHeight).toBe('Y -30');
    await settle(page);
    await nextFrames();
    const rested = await page.textContent('[data-test="hover-readout"]');
    // A fresh hover of the same point, from off the map, reads the same.
    await page.mouse.move(at.x, box.y + box.height + 40);
    await page.waitForSelector('[data-test="hover-readout"]', { state: 'detached' });
    await hoverReadout(page, at.x, at.y);
    await nextFrames();
    expect(await page.textContent('[data-test="hover-readout"]')).toBe(rested);
    await expect.poll(renderReadout).toEqual(expect.arrayContaining(['cave full', 'Y -30']));
  });

  it('reads out the Y the surface view samples from after going back from a cave view, not the Y the cave view left', async () => {
    await page.selectOption('[data-test="map-view-mode"]', 'surface');
    await page.click('[data-test="map-apply"]');
    await settle(page);
    // The height limit is 320: the surface view samples down from there.
    await expect.poll(renderReadout).toEqual(expect.arrayContaining(['cave off', 'Y 320', 'height 319']));
    expect(pageErrors).toEqual([]);
  });
});

