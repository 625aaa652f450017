// Helpers of the end-to-end tests that drive the map page: its status, its picture, the pointer
// and the command traffic a page sends.
import type { Page } from 'playwright-core';
import { countBackgroundPixels, readyStatus, settledStatus } from './pageProbes';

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

/** Runs `probe` in the page until it answers; a failure names `what` and the status shown then. */
async function waitInPage<A extends string[]>(page: Page, what: string, probe: (arg: A) => string | null, arg: A): Promise<string> {
  try {
    const answer = await page.waitForFunction(probe as (arg: string[]) => string | null, arg, { polling: 50 });
    return (await answer.jsonValue())!;
  } catch (error) {
    const status = await statusText(page).catch(() => '(unreadable)');
    throw new Error(`${(error as Error).message.split('\n')[0]} waiting for ${what}; the status reads "${status}"`);
  }
}

/** Waits for the status to show the ready text. */
export async function waitForReady(page: Page): Promise<string> {
  return waitInPage(page, "the map's ready status", readyStatus, [STATUS, READY.source] as [string, string]);
}

/** Every cached tile over the view has its raster drawn (rasters beyond a frame's budget follow in later frames). */
export const PICTURE_DRAWN = `${CANVAS}[data-pending-rasters="0"]`;

export async function waitForPicture(page: Page) {
  await page.waitForSelector(PICTURE_DRAWN);
}

/** Every tile and raster the map has handed to the page's database is written (or refused). */
export async function waitForStoredTiles(page: Page) {
  await page.waitForSelector(`${CANVAS}[data-unwritten="0"]`);
}

/**
 * Ready and idle: the status says ready, no render is in flight or waiting for its time (the idle
 * refinement comes 250 ms after input) and the picture is drawn. After an action whose render
 * starts only once a reply has come, wait for that reply's own sign first (a new revision, a message).
 */
export async function settle(page: Page): Promise<string> {
  return waitInPage(page, 'the map to settle at its ready status', settledStatus, settledProbeArg());
}

let settleWaits = 0;

/** The settled probe's argument for a new wait (each wait counts the quiet frames it sees itself). */
export function settledProbeArg(): [string, string, string, string] {
  settleWaits += 1;
  return [STATUS, READY.source, CANVAS, `settle-${settleWaits}`];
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
  await readout.waitFor({ state: 'visible' });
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

/** How far the drag tests move the map, in CSS pixels, leftwards. */
export const DRAG_PX = 200;

export type DragProbe = [string, [number, number, number, number]];

/**
 * The part of the canvas (left, top, width, height in its CSS box) that showed cached ground
 * before a drag of `DRAG_PX` to the left: all of it but the strip the drag uncovered at the right.
 */
export function draggedViewCovered(box: { width: number; height: number }): DragProbe[1] {
  return [0, 0, box.width - DRAG_PX - 2, box.height];
}

export async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 12) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

export interface MapTarget {
  dimension?: string;
  viewMode?: 'surface' | 'cave-layered' | 'cave-full';
  y?: number;
}

/** Sets the Map panel's target and applies it (the Map workspace must be open); waits for the new picture. */
export async function applyMapTarget(page: Page, target: MapTarget): Promise<string> {
  if (target.dimension) await page.selectOption('[data-test="map-dimension"]', target.dimension);
  if (target.viewMode) await page.selectOption('[data-test="map-view-mode"]', target.viewMode);
  if (target.y !== undefined) {
    await page.fill('[data-test="map-y"]', String(target.y));
    await page.locator('[data-test="map-y"]').blur();
  }
  await page.click('[data-test="map-apply"]');
  return settle(page);
}

/** Where the map looks, as the Map panel's target line says. */
export async function mapView(page: Page): Promise<{ centerQuartX: number; centerQuartZ: number; quartPerPixel: number }> {
  const line = JSON.parse((await page.textContent('[data-test="map-target-json"]')) ?? '{}');
  return { centerQuartX: line.centerQuartX, centerQuartZ: line.centerQuartZ, quartPerPixel: line.quartPerPixel };
}

export type Rgb = [number, number, number];

/** A block rectangle of the world, west/north edges inclusive. */
export interface BlockRect {
  minX: number;
  minZ: number;
  maxX: number;
  maxZ: number;
}

/**
 * The pixels of an image of the map view (the main canvas, or a PNG of the same view) inside a
 * block rectangle, one per CSS pixel of the map: the image shows the map's CSS box scaled to
 * its own size, and is read back at the map's scale (nearest pixel, no smoothing).
 */
export async function pixelsOfBlocks(page: Page, rect: BlockRect, png?: Buffer): Promise<Rgb[]> {
  const view = await mapView(page);
  const box = await canvasBox(page);
  const encoded = await page.evaluate(
    async ({ selector, rect, view, box, png }) => {
      const source: CanvasImageSource & { width: number; height: number } = png
        ? await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob())
        : (document.querySelector(selector) as HTMLCanvasElement);
      const cssX = (blockX: number) => Math.round(box.width / 2 + (blockX / 4 - view.centerQuartX) / view.quartPerPixel);
      const cssY = (blockZ: number) => Math.round(box.height / 2 + (blockZ / 4 - view.centerQuartZ) / view.quartPerPixel);
      const x0 = cssX(rect.minX);
      const y0 = cssY(rect.minZ);
      const width = Math.max(1, cssX(rect.maxX) - x0);
      const height = Math.max(1, cssY(rect.maxZ) - y0);
      const scaleX = source.width / box.width;
      const scaleY = source.height / box.height;
      const copy = new OffscreenCanvas(width, height);
      const ctx = copy.getContext('2d')!;
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(source, x0 * scaleX, y0 * scaleY, width * scaleX, height * scaleY, 0, 0, width, height);
      const data = ctx.getImageData(0, 0, width, height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return btoa(text);
    },
    { selector: CANVAS, rect, view, box: { width: box.width, height: box.height }, png: png?.toString('base64') },
  );
  const bytes = Buffer.from(encoded, 'base64');
  const pixels: Rgb[] = [];
  for (let i = 0; i < bytes.length; i += 4) pixels.push([bytes[i]!, bytes[i + 1]!, bytes[i + 2]!]);
  return pixels;
}

/** Water as the painters draw it: clearly more blue than red. */
export const isWaterBlue = ([r, g, b]: Rgb) => b > r + 40 && b >= g;
/** Lava as the painters draw it: a bright orange. */
export const isLavaOrange = ([r, , b]: Rgb) => r > 150 && r > b + 80;
