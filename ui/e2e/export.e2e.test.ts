// The Export, Structures & Rules and Path workspaces against the real desktop program: the map
// PNG saved into the temporary home's Downloads through save_map_png (Save Map PNG and the
// quick strip's button) with its progress, Cancel and the saved path on the quick strip, a
// Mirror comparison without a baseline picture, and every JSON document arriving as a
// two-space download or on the clipboard. One program start and one page serve the whole file.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Download, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolvePngExportDimensions } from '../src/map/mapPngExport';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { canvasBox, settle, waitForReady } from './mapPage';
import { cropImage, decodePng } from './pngImage';
import { waitUntil } from '../src/testing/hangGuard';

const MESSAGE = '[data-card="Visible map"] [data-test="export-message"]';
const STRIP_LINE = '[data-test="png-status-text"]';

/**
 * Lets a test hold what the page posts to its workers (the PNG encoder's rows among it) until it
 * releases them: an export then waits in the middle, as on a machine whose encoder is slow.
 */
function holdableWorkers() {
  const Native = window.Worker;
  const held: [Worker, unknown[]][] = [];
  const hold = window as unknown as { __holdWorkers: boolean; __releaseWorkers(): void };
  hold.__holdWorkers = false;
  hold.__releaseWorkers = () => {
    hold.__holdWorkers = false;
    for (const [worker, args] of held.splice(0)) (Native.prototype.postMessage as (...a: unknown[]) => void).apply(worker, args);
  };
  window.Worker = class extends Native {
    override postMessage(...args: unknown[]) {
      if (hold.__holdWorkers) held.push([this, args]);
      else (super.postMessage as (...a: unknown[]) => void)(...args);
    }
  };
}

/** Records, in order, every text of the quick strip's PNG line and every click on the revision label. */
function recordStripEvents(line: string) {
  const log: string[] = [];
  (window as unknown as { __stripEvents: string[] }).__stripEvents = log;
  let last = '';
  new MutationObserver(() => {
    const text = document.querySelector(line)?.textContent?.trim() ?? '';
    if (text && text !== last) log.push(`line ${(last = text)}`);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  document.querySelector('[data-test="revision"]')!.addEventListener('click', () => log.push('click'));
}

/** Width and height from a PNG's IHDR chunk. */
function pngSize(bytes: Buffer): { width: number; height: number } {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe.skipIf(!programExists)('export workspaces against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const pageErrors: string[] = [];

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession());
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.origin });
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript(holdableWorkers);
    await page.goto(program.url);
    await waitForReady(page);
    await settle(page);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  const downloads = () => join(home.env.HOME, 'Downloads');
  /** The files in Downloads; none before the first save makes the folder. */
  const downloaded = () => (existsSync(downloads()) ? readdirSync(downloads()) : []);

  async function exportMessage(pattern: RegExp): Promise<string> {
    await page.waitForFunction(
      ({ selector, source }) => new RegExp(source).test(document.querySelector(selector)?.textContent?.trim() ?? ''),
      { selector: MESSAGE, source: pattern.source },
      { polling: 50 },
    );
    return (await page.textContent(MESSAGE))!.trim();
  }

  /** Distinct colours among a grid of pixels of the image, decoded by the browser. */
  async function distinctColours(bytes: Buffer): Promise<number> {
    return page.evaluate(async (base64) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(64, 40);
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(bitmap, 0, 0, 64, 40);
      const pixels = ctx.getImageData(0, 0, 64, 40).data;
      const seen = new Set<number>();
      for (let i = 0; i < pixels.length; i += 4) seen.add((pixels[i]! << 16) | (pixels[i + 1]! << 8) | pixels[i + 2]!);
      return seen.size;
    }, bytes.toString('base64'));
  }

  it('saves the visible map into Downloads at the level\'s size with its status lines', async () => {
    await page.click('[data-workspace="export"]');
    expect(await page.textContent(MESSAGE)).toBe('Export hub ready.');
    const box = await canvasBox(page);
    const size = resolvePngExportDimensions({ width: box.width, height: box.height }, 'high', 1);
    const seen: string[] = [];
    const watcher = setInterval(() => {
      void page.textContent(MESSAGE).then((text) => text && !seen.includes(text) && seen.push(text.trim())).catch(() => undefined);
    });
    await page.click('[data-test="save-map-png"]');
    const expectedPath = join(downloads(), 'veyra-vrl-map-minecraft_overworld-seed-0.png');
    const done = await exportMessage(/^PNG saved to /);
    clearInterval(watcher);
    expect(done).toBe(`PNG saved to ${expectedPath} (Resolution x1, ${size.width} x ${size.height}, high LOD).`);
    expect(seen.filter((m) => m.startsWith('Saving'))).toEqual([`Saving Resolution x1 (${size.width} x ${size.height}) PNG to Downloads...`]);
    const bytes = readFileSync(expectedPath);
    expect(pngSize(bytes)).toEqual({ width: size.width, height: size.height });
    expect(await distinctColours(bytes)).toBeGreaterThan(20);
    expect(await page.textContent('[data-test="save-map-png"]')).toBe('Save Map PNG');
  });

  it('saves the next export of the quick strip under the -2 name', async () => {
    await page.click('[data-test="png-export"]');
    const done = await exportMessage(/^PNG saved to .*-2\.png /);
    expect(done).toContain(join(downloads(), 'veyra-vrl-map-minecraft_overworld-seed-0-2.png'));
    expect(existsSync(join(downloads(), 'veyra-vrl-map-minecraft_overworld-seed-0-2.png'))).toBe(true);
  });

  const stripEvents = () => page.evaluate(() => [...(window as unknown as { __stripEvents: string[] }).__stripEvents]);
  const waitForStripEvent = (source: string) =>
    page.waitForFunction((source) => (window as unknown as { __stripEvents: string[] }).__stripEvents.some((e) => new RegExp(source).test(e)), source, { polling: 50 });
  const PROGRESS = /^line Rendering the visible map PNG: \d+%$/;
  const holdWorkers = (held: boolean) => page.evaluate((held) => ((window as unknown as { __holdWorkers: boolean }).__holdWorkers = held), held);

  it('shows the quick strip\'s export in progress with Cancel; a cancelled export writes no file', async () => {
    await page.evaluate(recordStripEvents, STRIP_LINE);
    const before = downloaded().sort();
    await holdWorkers(true);
    await page.click('[data-test="png-export"]');
    await waitForStripEvent(PROGRESS.source);
    expect(await page.isDisabled('[data-test="png-export"]')).toBe(true);
    await page.click('[data-test="png-cancel"]');
    await waitForStripEvent('^line PNG export cancelled; nothing was saved\\.$');
    await holdWorkers(false);
    expect(await page.isDisabled('[data-test="png-export"]')).toBe(false);
    expect(await page.locator('[data-test="png-cancel"]').count()).toBe(0);
    expect(downloaded().sort()).toEqual(before);
    expect(await page.textContent(MESSAGE)).toBe('PNG export cancelled; nothing was saved.');
  });

  it('answers a click between two progress steps of an export, and says on the quick strip where the file went', async () => {
    await page.evaluate(recordStripEvents, STRIP_LINE);
    await holdWorkers(true);
    await page.click('[data-test="png-export"]');
    await waitForStripEvent(PROGRESS.source);
    // The encoder's rows are held: the export waits, and the page still takes a click.
    await page.click('[data-test="revision"]');
    await waitForStripEvent('^click$');
    await page.evaluate(() => (window as unknown as { __releaseWorkers(): void }).__releaseWorkers());
    await waitForStripEvent('^line PNG saved to ');
    const events = await stripEvents();
    const click = events.indexOf('click');
    expect(events.slice(0, click).some((e) => PROGRESS.test(e))).toBe(true);
    expect(events.slice(click + 1).some((e) => PROGRESS.test(e))).toBe(true);
    const saved = join(downloads(), 'veyra-vrl-map-minecraft_overworld-seed-0-3.png');
    expect(events.at(-1)!.startsWith(`line PNG saved to ${saved} (Resolution x1, `), events.at(-1)).toBe(true);
    expect(await page.getAttribute('[data-test="png-status"]', 'title')).toBe(events.at(-1)!.slice('line '.length));
    expect(decodePng(readFileSync(saved)).width).toBe(6144);
  });

  it('writes the map\'s note into the baseline half of a Mirror PNG whose baseline has no picture', async () => {
    await page.click('[data-workspace="compare"]');
    await page.click('[data-test="compare-capture"]');
    const note = page.locator('[data-test="compare-baseline-note"] span');
    await expect(note.textContent()).resolves.toBe('Baseline metadata captured; no source profile stack available for isolated render.');
    await settle(page);
    const before = new Set(downloaded());
    await page.click('[data-test="png-export"]');
    // Whole once it ends with its IEND chunk.
    const written = () => {
      const name = downloaded().find((n) => !before.has(n));
      const bytes = name ? readFileSync(join(downloads(), name)) : undefined;
      return bytes && bytes.subarray(-8, -4).toString('latin1') === 'IEND' ? bytes : undefined;
    };
    const png = decodePng(await waitUntil('the whole Mirror PNG', written, 100));
    const map = await canvasBox(page);
    const box = (await note.boundingBox())!;
    const scale = png.width / map.width;
    // The message's box, where the page shows it over the baseline half: its letters are light.
    const letters = cropImage(png, { x: box.x - map.x, y: box.y - map.y, width: box.width, height: box.height }, scale);
    let light = 0;
    for (let i = 0; i < letters.data.length; i += 4) if (Math.min(letters.data[i]!, letters.data[i + 1]!, letters.data[i + 2]!) > 110) light += 1;
    expect(light).toBeGreaterThan(100);
    // Below it the half is the dimmed background.
    const below = cropImage(png, { x: box.x - map.x, y: box.y - map.y + box.height + 20, width: box.width, height: 40 }, scale);
    expect(new Set(Array.from({ length: below.data.length / 4 }, (_, i) => below.data.subarray(i * 4, i * 4 + 3).join(','))).size).toBe(1);
    await page.click('[data-test="compare-reset"]');
    await settle(page);
    await page.click('[data-workspace="export"]');
  });

  async function downloadOf(click: () => Promise<void>): Promise<{ name: string; text: string }> {
    const [download] = await Promise.all([page.waitForEvent('download') as Promise<Download>, click()]);
    const path = await download.path();
    return { name: download.suggestedFilename(), text: readFileSync(path!, 'utf8') };
  }

  it('downloads every review document as two-space JSON', async () => {
    const got: Record<string, string> = {};
    for (const id of ['profile-manifest', 'structurify-draft', 'pregen-job']) {
      const { name, text } = await downloadOf(() => page.click(`[data-artifact="${id}"] [data-test="save-json"]`));
      got[name] = text;
    }
    expect(await page.isDisabled('[data-artifact="tuning-preset"] [data-test="save-json"]')).toBe(true);
    expect(await page.textContent(MESSAGE)).toBe('Pregen job JSON prepared.');

    await page.click('[data-workspace="structures"]');
    const draft = await downloadOf(() => page.click('[data-test="export-draft"]'));
    got[`structures:${draft.name}`] = draft.text;

    await page.click('[data-workspace="path"]');
    for (const test of ['path-export-workbench', 'path-export-route']) {
      const { name, text } = await downloadOf(() => page.click(`[data-test="${test}"]`));
      got[name] = text;
    }
    expect(await page.textContent('[data-test="path-message"]')).toBe('route-output JSON prepared for review.');

    expect(Object.keys(got).sort()).toEqual([
      'planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path.route-output.json',
      'ridge-valley-workbench.workbench-project.json',
      'structures:vanilla.structurify-draft.json',
      'vanilla.pregen-job-draft.json',
      'vanilla.structurify-draft.json',
      'vanilla.veyra-pack-profile.json',
    ]);
    for (const text of Object.values(got)) {
      expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));
      expect(text).toMatch(/^\{\n {2}"schema": "/);
    }
    expect(JSON.parse(got['vanilla.pregen-job-draft.json']!)).toMatchObject({ schema: 'veyra-relief-lab.pregen-job.v1', loader: 'neoforge' });
  });

  it('copies a document to the clipboard and says so', async () => {
    await page.click('[data-workspace="export"]');
    await page.click('[data-artifact="profile-manifest"] [data-test="copy-json"]');
    expect(await exportMessage(/copied as review JSON\.$/)).toBe('Profile manifest copied as review JSON.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(JSON.parse(copied)).toMatchObject({ schema: 'veyra-relief-lab-next.profile-manifest.v1', profile: { name: 'Vanilla' } });
    expect(copied).toBe(JSON.stringify(JSON.parse(copied), null, 2));
    expect(pageErrors).toEqual([]);
  });
});
