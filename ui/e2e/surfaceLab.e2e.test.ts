// The Surface Lab against the real desktop program: it opens from Settings, samples its live
// spawn tile in a lane of its own, and its "Light" slider repaints the map at once.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createProgramHome, programExists, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { CANVAS, commandOf, type Traffic, waitForPicture, waitForReady } from './mapPage';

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
    browser = await launchBrowser();
    home = createProgramHome();
    program = await startProgram(home);
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command) traffic.requests.push({ command, body: JSON.parse(request.postData() || 'null') });
    });
    await page.goto(program.url);
  }, 90_000);

  afterAll(async () => {
    await page?.close();
    await program?.stop();
    await browser?.close();
  });

  async function canvasPixels(): Promise<number[]> {
    return page.evaluate((selector) => {
      const canvas = document.querySelector(selector) as HTMLCanvasElement;
      return Array.from(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data);
    }, CANVAS);
  }

  it('opens from Settings with the fixtures and a live spawn sample of its own lane', async () => {
    await waitForReady(page, 150_000);
    await waitForPicture(page);
    await page.click('.ws-button[data-workspace="settings"]');
    await page.click('[data-tab="render"]');
    await page.locator('input[data-test="surface-lab"]').check({ force: true });
    await page.waitForSelector('[data-test="surface-lab-status"]:text-is("READY")', { timeout: 60_000 });
    expect(await page.locator('[aria-label="Resize Surface Lab"]').count()).toBe(1);
    const ids = await page.locator('[data-test="surface-lab-panel"] figure').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')));
    expect(ids[0]).toBe('live-spawn');
    expect(ids.length).toBeGreaterThan(1);
    const mapUpload = traffic.requests.find((r) => r.command === 'set_preview_stack')!.body.revision as string;
    const labUploads = traffic.requests.filter((r) => r.command === 'set_preview_stack' && /-surface-lab:/.test(r.body.revision));
    expect(labUploads).toHaveLength(1);
    expect(labUploads[0].body.revision.replace('-surface-lab', '')).toBe(mapUpload);
    const spawn = traffic.requests.filter((r) => r.command === 'sample_preview_tile' && r.body.revision === labUploads[0].body.revision);
    expect(spawn).toHaveLength(1);
    expect(spawn[0].body).toMatchObject({ minX: -192, minZ: -192, maxX: 192, tileSize: 96 });
  }, 180_000);

  it('repaints the map when the Light slider moves', async () => {
    await waitForPicture(page);
    const before = await canvasPixels();
    await page.locator('[data-slider="Light"]').fill('0');
    await page.waitForTimeout(400);
    await waitForPicture(page);
    const after = await canvasPixels();
    let changed = 0;
    for (let i = 0; i < before.length; i += 4) if (before[i] !== after[i] || before[i + 1] !== after[i + 1]) changed += 1;
    expect(changed).toBeGreaterThan(before.length / 4 / 10);
    await page.locator('.shell').screenshot({ path: resolve(ARTIFACTS, 'surface-lab.png') });
    expect(pageErrors).toEqual([]);
  }, 60_000);
});
