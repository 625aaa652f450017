// Helpers of the end-to-end tests that drive the map page: its status, its picture, the pointer
// and the command traffic a page sends.
import type { Page } from 'playwright-core';
import { countBackgroundPixels, readyStatus } from './pageProbes';

export const CANVAS = '[data-test="map-canvas"]';
export const STATUS = '[data-test="render-status"] .status-label';
export const READY = /^Map ready \(/;
/** The revision the map renders; a change that needs new tiles gives a new one. */
export const REVISION = '[data-test="revision"]';

/** The dock's button of a workspace, and the panel it shows. */
export const workspaceButton = (id: string) => `.ws-button[data-workspace="${id}"]`;
export const workspacePanel = (id: string) => `.panel[data-panel="${id}"]`;

export interface Traffic {
  requests: Array<{ command: string; body: any }>;
  replies: Array<{ command: string; status: number; text?: string }>;
}

export function commandOf(url: string): string | undefined {
  return /\/invoke\/([a-z_]+)$/.exec(new URL(url).pathname)?.[1];
}

export async function statusText(page: Page): Promise<string> {
  return (await page.textContent(STATUS))?.trim() ?? '';
}

/** Waits for the status to show the ready text. */
export async function waitForReady(page: Page, timeoutMs = 45_000): Promise<string> {
  const ready = await page.waitForFunction(readyStatus, [STATUS, READY.source] as [string, string], { timeout: timeoutMs, polling: 50 });
  return (await ready.jsonValue())!;
}

/** Every cached tile over the view has its raster drawn (rasters beyond a frame's budget follow in later frames). */
export const PICTURE_DRAWN = `${CANVAS}[data-pending-rasters="0"]`;

export async function waitForPicture(page: Page, timeoutMs = 10_000) {
  await page.waitForSelector(PICTURE_DRAWN, { timeout: timeoutMs });
}

/** Ready and idle: no run in flight for a while (the idle refinement fires 250 ms after input). */
export async function settle(page: Page, timeoutMs = 60_000): Promise<string> {
  await page.waitForTimeout(450);
  const status = await waitForReady(page, timeoutMs);
  await waitForPicture(page);
  return status;
}

export async function canvasBox(page: Page) {
  const box = await page.locator(CANVAS).boundingBox();
  if (!box) throw new Error('map canvas is not laid out');
  return box;
}

export async function hoverReadout(page: Page, x: number, y: number): Promise<string> {
  await page.mouse.move(x - 3, y - 3);
  await page.mouse.move(x, y);
  const readout = page.locator('[data-test="hover-readout"]');
  await readout.waitFor({ state: 'visible', timeout: 5_000 });
  return (await readout.textContent()) ?? '';
}

export function blockPosition(readout: string): { x: number; z: number } {
  const match = /(-?\d+) \/ (-?\d+)/.exec(readout);
  if (!match) throw new Error(`no block position in "${readout}"`);
  return { x: Number(match[1]), z: Number(match[2]) };
}

/** Pixels of the main canvas that still show the bare map background (#12181d). */
export async function backgroundPixels(page: Page): Promise<{ holes: number; total: number }> {
  return page.evaluate(countBackgroundPixels, CANVAS);
}

export async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 12) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}
