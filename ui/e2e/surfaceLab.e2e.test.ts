// The Surface Lab against the real desktop program: it opens from Settings, samples its live
// spawn tile in a lane of its own, its "Light" slider repaints the map at once, it waits while
// the native side is not ready, and under the 2032 height limit it leaves the map's stack alone.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { CANVAS, commandOf, type Traffic, waitForPicture, waitForReady } from './mapPage';
import { waitUntil } from '../src/testing/hangGuard';

const ARTIFACTS = resolve(__dirname, '../artifacts');

describe.skipIf(!programExists)('Surface Lab against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const traffic: Traffic = { requests: [], replies: [] };
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command) traffic.requests.push({ command, body: JSON.parse(request.postData() || 'null') });
    });
    await page.goto(program.url);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  async function openSurfaceLab(target: Page) {
    await target.click('.ws-button[data-workspace="settings"]');
    await target.click('[data-tab="render"]');
    await target.locator('input[data-test="surface-lab"]').check({ force: true });
  }

  const panelIds = (target: Page) =>
    target.locator('[data-test="surface-lab-panel"] figure').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')));

  const uploadsOf = (revision: string) =>
    traffic.requests.filter((r) => r.command === 'set_preview_stack' && r.body.revision === revision);

  async function canvasPixels(): Promise<number[]> {
    return page.evaluate((selector) => {
      const canvas = document.querySelector(selector) as HTMLCanvasElement;
      return Array.from(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data);
    }, CANVAS);
  }

  it('shows only the fixtures and "waiting" while the native side is not ready, then samples once it answers', async () => {
    // A page whose commands cannot reach the program: the start-up keeps retrying. In a browser of
    // its own, so that the file's page, opened first, stays the active page of its browser.
    const own = await launchBrowser();
    const cut = await own.context.newPage();
    const reached: string[] = [];
    let refusedLoads = 0;
    cut.on('pageerror', (error) => pageErrors.push(error.message));
    await cut.route('**/invoke/**', (route) => route.abort());
    cut.on('requestfinished', (request) => {
      const command = commandOf(request.url());
      if (command) reached.push(command);
    });
    cut.on('requestfailed', (request) => {
      if (commandOf(request.url()) === 'load_vrl_settings') refusedLoads += 1;
    });
    try {
      await cut.goto(program.url);
      await cut.waitForSelector('.shell[data-phase="degraded"]');
      await openSurfaceLab(cut);
      const status = cut.locator('[data-test="surface-lab-status"]');
      await expect(status.textContent()).resolves.toBe('WAITING');
      await expect(panelIds(cut)).resolves.toEqual(['plains-ramp', 'river-valley', 'stony-peaks']);
      expect(await cut.locator('[data-test="surface-lab-panel"] canvas').evaluateAll((els) => els.map((c) => (c as HTMLCanvasElement).width))).toEqual([96, 96, 96]);
      const loadsBefore = refusedLoads;
      await waitUntil("one more failed settings load of the start-up's retry", () => refusedLoads > loadsBefore);
      await expect(status.textContent()).resolves.toBe('WAITING');
      await expect(cut.getAttribute('[data-test="map-area"]', 'data-native-ready')).resolves.toBe('false');
      expect(await cut.locator('[data-test="surface-lab-error"]').count()).toBe(0);

      await cut.unroute('**/invoke/**');
      await cut.waitForSelector('[data-test="surface-lab-status"]:text-is("READY")');
      await expect(panelIds(cut)).resolves.toEqual(['live-spawn', 'plains-ramp', 'river-valley', 'stony-peaks']);
      expect(reached).toContain('sample_preview_tile');
    } finally {
      await own.close();
    }
  });

  it('opens from Settings with the fixtures and a live spawn sample of its own lane', async () => {
    await waitForReady(page);
    await waitForPicture(page);
    await openSurfaceLab(page);
    await page.waitForSelector('[data-test="surface-lab-status"]:text-is("READY")');
    expect(await page.locator('[aria-label="Resize Surface Lab"]').count()).toBe(1);
    const ids = await panelIds(page);
    expect(ids[0]).toBe('live-spawn');
    expect(ids.length).toBeGreaterThan(1);
    const mapUpload = traffic.requests.find((r) => r.command === 'set_preview_stack')!.body.revision as string;
    const labUploads = traffic.requests.filter((r) => r.command === 'set_preview_stack' && /-surface-lab:/.test(r.body.revision));
    expect(labUploads).toHaveLength(1);
    expect(labUploads[0].body.revision.replace('-surface-lab', '')).toBe(mapUpload);
    const spawn = traffic.requests.filter((r) => r.command === 'sample_preview_tile' && r.body.revision === labUploads[0].body.revision);
    expect(spawn).toHaveLength(1);
    expect(spawn[0].body).toMatchObject({ minX: -192, minZ: -192, maxX: 192, tileSize: 96 });
  });

  it('repaints the map when the Light slider moves', async () => {
    await waitForPicture(page);
    const before = await canvasPixels();
    await page.locator('[data-slider="Light"]').fill('0');
    // The repaint has come once a tenth of the pixels differ.
    const changed = async () => {
      const after = await canvasPixels();
      let count = 0;
      for (let i = 0; i < before.length; i += 4) if (before[i] !== after[i] || before[i + 1] !== after[i + 1]) count += 1;
      return count;
    };
    await expect.poll(changed).toBeGreaterThan(before.length / 4 / 10);
    await waitForPicture(page);
    await page.locator('.shell').screenshot({ path: resolve(ARTIFACTS, 'surface-lab.png') });
    expect(pageErrors).toEqual([]);
  });

  it('keeps the map\'s own stack under its revision with the height limit at 2032 and the Lab open', async () => {
    await page.click('[data-tab="render"]');
    const before = traffic.requests.length;
    await page.selectOption('[data-test="height-limit"]', '2032');
    await page.waitForSelector('[data-test="surface-lab-status"]:text-is("READY")');
    await waitForReady(page);
    await waitForPicture(page);
    const since = traffic.requests.slice(before);
    const mapRevision = (await page.textContent('[data-test="revision"]'))!.replace(/^rev /, '');
    const labRevision = mapRevision.replace(/:(\d+)$/, '-surface-lab:$1');
    const levelMaxY = (upload: { body: any }) => JSON.parse(upload.body.payloadJson).levelMaxY;
    // Under the map's revision only the map's stack, of the 2032 limit; the Lab's in its own lane, alike.
    const mapUploads = uploadsOf(mapRevision);
    expect(mapUploads.map(levelMaxY)).toEqual([2032]);
    const labUploads = uploadsOf(labRevision);
    expect(labUploads.map(levelMaxY)).toEqual([2032]);
    expect(since.filter((r) => r.command === 'set_preview_stack').map((r) => r.body.revision).sort()).toEqual([labRevision, mapRevision].sort());
    // Every tile the map samples (and stores) is of its own revision; the Lab asks for its one spawn tile.
    const tiles = since.filter((r) => r.command === 'sample_preview_tile');
    const mapTiles = tiles.filter((r) => r.body.revision === mapRevision);
    expect(mapTiles.length).toBeGreaterThan(0);
    const labTiles = tiles.filter((r) => r.body.revision === labRevision);
    expect(labTiles).toHaveLength(1);
    expect(labTiles[0]!.body).toMatchObject({ minX: -192, minZ: -192, maxX: 192, tileSize: 96 });
    expect(tiles.length).toBe(mapTiles.length + 1);
    expect(await page.locator('[data-test="surface-lab-error"]').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
