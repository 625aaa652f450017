// The preview map against the real desktop program: vanilla 1.21.1 overworld of seed 0, pan,
// zoom, hover readout, teleport copy, origin button, superseded render runs and the persistent
// tile cache across a reload. One program start and one page serve the whole file.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page, Request, Response } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import { readNativeFailure } from '../src/bridge/nativeBridge';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import {
  backgroundPixels,
  blockPosition,
  CANVAS,
  canvasBox,
  commandOf,
  drag,
  DRAG_PX,
  type DragProbe,
  draggedViewCovered,
  hoverReadout,
  READY,
  settle,
  STATUS,
  type Traffic,
  waitForPicture,
  waitForReady,
  waitForStoredTiles,
} from './mapPage';
import { afterFrames, boxOf, countBackgroundPixels, rangeOf, rootColour, textChanged } from './pageProbes';
import { waitUntil } from '../src/testing/hangGuard';
import { cropImage, decodePng } from './pngImage';
import { THUMB_COLOUR_PROPERTY, thumbTravelFraction, valueFraction, Y_SLIDER_INPUT, Y_SLIDER_TRACK } from './ySliderPicture';

const ARTIFACTS = resolve(__dirname, '../artifacts');

/** The kind of a command's failure reply, as the page reads it. */
function failureKind(body: string | undefined): string | undefined {
  return body ? readNativeFailure(body).kind : undefined;
}

describe.skipIf(!programExists)('preview map against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const traffic: Traffic = { requests: [], replies: [] };
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.origin });
    page = await openMapPage();
  });

  /** A fresh page on the program's address; the token leaves the address bar, so a reload is a new page. */
  async function openMapPage(log: Traffic = traffic, own: HeadlessBrowser = browser): Promise<Page> {
    const opened = await own.context.newPage();
    await opened.setViewportSize({ width: 1280, height: 800 });
    opened.on('pageerror', (error) => pageErrors.push(error.message));
    opened.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command) log.requests.push({ command, body: JSON.parse(request.postData() || 'null') });
    });
    opened.on('response', async (response: Response) => {
      const command = commandOf(response.url());
      if (!command) return;
      const reply: Traffic['replies'][number] = { command, status: response.status() };
      log.replies.push(reply);
      if (response.status() !== 200) reply.text = await response.text().catch(() => '');
    });
    await opened.goto(program.url);
    return opened;
  }

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('renders the vanilla 1.21.1 overworld of seed 0 to the ready status', async () => {
    const status = await waitForReady(page);
    await waitForPicture(page);
    expect(status).toMatch(/^Map ready \(high, \d+\/\d+ tiles\)$/);
    expect(await page.getAttribute('.shell', 'data-phase')).toBe('ready');
    expect(await page.locator('.map-error').count()).toBe(0);

    // One upload for the one signature the start-up gives the map, of the vanilla form.
    const uploads = traffic.requests.filter((r) => r.command === 'set_preview_stack');
    expect(uploads).toHaveLength(1);
    const stack = JSON.parse(uploads[0].body.payloadJson);
    expect(stack).toMatchObject({ schema: 'veyra-relief-lab-next.preview-stack.v1', seed: '0', dimension: 'minecraft:overworld' });
    expect(uploads[0].body.baseRevision).toBeNull();

    // Every tile request names the main layer and a run that was declared before it.
    const tiles = traffic.requests.filter((r) => r.command === 'sample_preview_tile');
    const markers = traffic.requests.filter((r) => r.command === 'set_current_viewport_render_run');
    expect(tiles.length).toBeGreaterThan(0);
    expect(markers.every((m) => m.body.renderLayer === 'main')).toBe(true);
    // Runs belong to the page's session: each marker names the revision it renders.
    expect(markers.every((m) => m.body.revision === uploads[0].body.revision)).toBe(true);
    const declared = new Set(markers.map((m) => m.body.renderRunId));
    expect(tiles.every((t) => t.body.renderLayer === 'main' && declared.has(t.body.renderRunId))).toBe(true);
    const preview = new Set(['set_preview_stack', 'set_current_viewport_render_run', 'sample_preview_tile']);
    expect(traffic.replies.filter((r) => preview.has(r.command) && r.status !== 200 && failureKind(r.text) !== 'stale-render-run')).toEqual([]);

    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-seed0-first-view.png') });
  });

  it('draws the Y slider upright with its thumb where its value lies', async () => {
    const thumbAndValue = async () => {
      const colour = await page.evaluate(rootColour, THUMB_COLOUR_PROPERTY);
      const box = await page.evaluate(boxOf, Y_SLIDER_TRACK);
      const picture = cropImage(decodePng(await page.screenshot()), box!, box!.scale);
      const range = await page.evaluate(rangeOf, Y_SLIDER_INPUT);
      return { thumb: thumbTravelFraction(picture, colour!), value: valueFraction(range.value, range.min, range.max) };
    };
    const slider = page.locator(Y_SLIDER_INPUT);
    const top = await thumbAndValue();
    expect(top.value).toBe(1);
    expect(Math.abs(top.thumb - top.value)).toBeLessThanOrEqual(0.02);
    // A click in the middle of the upright control picks a Y about halfway up.
    await slider.click();
    const middle = await thumbAndValue();
    expect(middle.value).toBeGreaterThan(0.4);
    expect(middle.value).toBeLessThan(0.6);
    expect(Math.abs(middle.thumb - middle.value)).toBeLessThanOrEqual(0.02);
    await slider.press('End');
    expect((await thumbAndValue()).value).toBe(1);
    await settle(page);
  });

  it('reads biome and height of the decoded tiles under the pointer', async () => {
    const box = await canvasBox(page);
    const text = await hoverReadout(page, box.x + box.width / 2 + 40, box.y + box.height / 2 + 30);
    expect(text).toMatch(/-?\d+ \/ -?\d+/);
    expect(text).toMatch(/Y -?\d+/);
    expect(text).toMatch(/minecraft:[a-z_]+/);
    expect(text).toMatch(/Clip Y\d+ · Terrain Y-?\d+/);
  });

  it('copies the teleport command of the cell under a right-click', async () => {
    const box = await canvasBox(page);
    const point = { x: box.x + box.width / 2 - 120, y: box.y + box.height / 2 + 60 };
    const readout = await hoverReadout(page, point.x, point.y);
    const { x, z } = blockPosition(readout);
    const height = Number(/Y (-?\d+)/.exec(readout)![1]);
    await page.mouse.click(point.x, point.y, { button: 'right' });
    await page.locator('[data-test="map-message"]').waitFor();
    const command = `/execute in minecraft:overworld run tp @s ${x} ${height + 1} ${z}`;
    expect(await page.textContent('[data-test="map-message"]')).toBe(`Teleport Command Copied: ${command}`);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(command);
  });

  it('restores the tiles from the persistent cache after a reload, without sampling', async () => {
    // The write queue stores the last tiles before the page goes away.
    await waitForStoredTiles(page);
    const before = traffic.requests.length;
    await page.close();
    page = await openMapPage();
    const status = await waitForReady(page);
    expect(status).toMatch(READY);
    await waitForPicture(page);
    const after = traffic.requests.slice(before);
    expect(after.filter((r) => r.command === 'set_preview_stack')).toHaveLength(1);
    expect(after.filter((r) => r.command === 'sample_preview_tile')).toEqual([]);
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
    expect(pageErrors).toEqual([]);
  });

  it('keeps the cached tiles drawn while the map is dragged, also once the drag renders at its lower level', async () => {
    const status = await settle(page);
    const box = await canvasBox(page);
    const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - DRAG_PX, from.y, { steps: 10 });
    // The drag's own render has started (at the lower level a drag renders with); the button is still held.
    await page.waitForFunction(textChanged, [STATUS, status] as [string, string], { polling: 20 });
    await page.mouse.move(from.x - DRAG_PX - 1, from.y);
    await page.evaluate(afterFrames, 2);
    // Everything left of the strip the drag uncovered showed before it, from cached tiles.
    const covered = [CANVAS, draggedViewCovered(box)] as DragProbe;
    const moved = await page.evaluate(countBackgroundPixels, covered);
    // The drag's render ends, its new tiles without rasters until the drag ends: the cached ones still show.
    const dragRender = await waitForReady(page);
    await page.evaluate(afterFrames, 2);
    const rendered = await page.evaluate(countBackgroundPixels, covered);
    await page.mouse.up();
    expect(moved.total).toBeGreaterThan(0);
    expect(moved).toMatchObject({ holes: 0 });
    expect(dragRender).toMatch(/^Map ready \(medium-low, /);
    expect(rendered).toMatchObject({ holes: 0 });
    await settle(page);
  });

  it('pans with a drag so the world follows the pointer', async () => {
    const box = await canvasBox(page);
    const from = { x: box.x + 500, y: box.y + 300 };
    const to = { x: from.x + 180, y: from.y + 90 };
    const before = blockPosition(await hoverReadout(page, from.x, from.y));
    await drag(page, from, to);
    const after = blockPosition(await hoverReadout(page, to.x, to.y));
    // One pixel is 1.4 blocks here, so the same ground lies within a cell or two.
    expect(Math.abs(after.x - before.x)).toBeLessThanOrEqual(6);
    expect(Math.abs(after.z - before.z)).toBeLessThanOrEqual(6);
    await settle(page);
  });

  it('zooms with the wheel about the cursor', async () => {
    const box = await canvasBox(page);
    const at = { x: box.x + 300, y: box.y + 200 };
    const before = blockPosition(await hoverReadout(page, at.x, at.y));
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, 100);
    // The page has taken the zoom once it renders for it.
    await page.waitForSelector(`${CANVAS}[data-render-settled="false"]`);
    const after = blockPosition(await hoverReadout(page, at.x, at.y));
    // Cells are coarser after zooming out; the point keeps its ground to within a cell.
    expect(Math.abs(after.x - before.x)).toBeLessThanOrEqual(16);
    expect(Math.abs(after.z - before.z)).toBeLessThanOrEqual(16);
    await settle(page);
  });

  it('drops the tiles of a run superseded by panning as stale, and ends without holes', async () => {
    const box = await canvasBox(page);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const repliesBefore = traffic.replies.length;
    const requestsBefore = traffic.requests.length;
    // Far away at a wider scale, then again while that run's tiles are in flight.
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel(0, 100);
    await drag(page, centre, { x: centre.x - 500, y: centre.y - 200 }, 6);
    // Pan again while tile requests of the running render's full pass are still unanswered: the
    // coarse pass's estimate tiles come back too soon to be caught.
    const inFlight = () =>
      traffic.requests
        .slice(requestsBefore)
        .some((r) => r.command === 'sample_preview_tile' && r.body?.surfaceAccuracy !== 'estimate') &&
      traffic.requests.filter((r) => r.command === 'sample_preview_tile').length >
        traffic.replies.filter((r) => r.command === 'sample_preview_tile').length;
    await waitUntil("tile requests of the full pass in flight", inFlight, 10);
    await drag(page, centre, { x: centre.x + 300, y: centre.y - 250 }, 6);
    const status = await settle(page);
    expect(status).toMatch(READY);
    const replies = traffic.replies.slice(repliesBefore).filter((r) => r.command === 'sample_preview_tile');
    const refused = replies.filter((r) => r.status !== 200);
    expect(refused.length).toBeGreaterThan(0);
    expect(refused.every((r) => r.status === 422 && failureKind(r.text) === 'stale-render-run')).toBe(true);
    expect(await page.locator('.map-error').count()).toBe(0);
    expect(await page.getAttribute('.shell', 'data-phase')).toBe('ready');
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
  });

  it('shows the wide view over the whole window with the dock collapsed', async () => {
    await page.click('[data-test="dock-toggle"]');
    expect(await settle(page)).toMatch(READY);
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
    await page.mouse.move(5, 799);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-seed0-wide.png') });
  });

  it('returns to the world origin with the origin button', async () => {
    const button = page.locator('[data-test="return-to-origin"]');
    await button.waitFor({ state: 'visible' });
    await button.click();
    await button.waitFor({ state: 'hidden' });
    await settle(page);
    const box = await canvasBox(page);
    const { x, z } = blockPosition(await hoverReadout(page, box.x + box.width / 2, box.y + box.height / 2));
    expect(Math.abs(x)).toBeLessThanOrEqual(24);
    expect(Math.abs(z)).toBeLessThanOrEqual(24);
  });

  it('shows the regional view about the origin over the whole window', async () => {
    const box = await canvasBox(page);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let step = 0; step < 3; step += 1) await page.mouse.wheel(0, -100);
    expect(await settle(page)).toMatch(/^Map ready \(high, /);
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
    await page.mouse.move(5, 799);
    await page.locator('.map-area').screenshot({ path: resolve(ARTIFACTS, 'map-seed0-regional.png') });
  });

  /** Pans to ground no page has seen yet and waits for the page to sample it to the ready status. */
  async function panToNewGround(on: Page, log: Traffic, dx: number, dy: number) {
    // A page in a background tab gets no animation frames, so it would never paint.
    await on.bringToFront();
    const box = await canvasBox(on);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const sampledBefore = log.replies.filter((r) => r.command === 'sample_preview_tile' && r.status === 200).length;
    await drag(on, centre, { x: centre.x + dx, y: centre.y + dy });
    expect(await settle(on)).toMatch(READY);
    const sampled = log.replies.filter((r) => r.command === 'sample_preview_tile' && r.status === 200).length;
    expect(sampled).toBeGreaterThan(sampledBefore);
    expect(await on.locator('.map-error').count()).toBe(0);
    expect(await backgroundPixels(on)).toMatchObject({ holes: 0 });
  }

  it('renders in a page of a second browser opened beside the first, and in both after either pans', async () => {
    // The pages of one browser profile take turns (the newest acts); those of two browsers act
    // side by side. The first page is far into its render runs; the second starts its own count again.
    const secondBrowser = await launchBrowser();
    const second: Traffic = { requests: [], replies: [] };
    try {
      const other = await openMapPage(second, secondBrowser);
      expect(await waitForReady(other)).toMatch(READY);
      // Both pages sample at once: the first one's pan is still rendering when the second pans.
      await page.bringToFront();
      const box = await canvasBox(page);
      await drag(page, { x: box.x + 400, y: box.y + 300 }, { x: box.x + 150, y: box.y + 500 });
      await panToNewGround(other, second, -450, 320);
      await page.bringToFront();
      expect(await settle(page)).toMatch(READY);
      await panToNewGround(page, traffic, 420, 300);
      await panToNewGround(other, second, -300, -380);
      const ownLane = (log: Traffic) =>
        new Set(log.requests.filter((r) => r.command === 'set_current_viewport_render_run').map((r) => r.body.revision.replace(/:\d+$/, '')));
      expect(ownLane(second).size).toBe(1);
      expect([...ownLane(second)][0]).not.toBe([...ownLane(traffic)].at(-1));
    } finally {
      await secondBrowser.close();
    }
  });

  it('renders in a page opened after the first one closed', async () => {
    await page.close();
    const next: Traffic = { requests: [], replies: [] };
    page = await openMapPage(next);
    expect(await waitForReady(page)).toMatch(READY);
    await panToNewGround(page, next, 380, -420);
    expect(pageErrors).toEqual([]);
  });

});
