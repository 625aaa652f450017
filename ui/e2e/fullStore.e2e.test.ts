// The map with a full store: Chromium gives the page's origin a storage quota far below one stored
// tile (samples and painted pixels take about 1.6 MB each), so every write of the tile cache fails.
// Rendering, panning and a reload (which restores from the store) must go on regardless.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { backgroundPixels, canvasBox, drag, READY, settle, waitForPicture, waitForReady, waitForStoredTiles } from './mapPage';

const QUOTA_BYTES = 256 * 1024;

describe.skipIf(!programExists)('the map with a full storage quota', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const pageErrors: string[] = [];

  /** A page whose origin's quota is small; the override lasts as long as the page's session. */
  async function openSmallQuotaPage(): Promise<Page> {
    const opened = await browser.context.newPage();
    opened.on('pageerror', (error) => pageErrors.push(error.message));
    const devtools = await browser.context.newCDPSession(opened);
    await devtools.send('Storage.overrideQuotaForOrigin', { origin: program.origin, quotaSize: QUOTA_BYTES });
    await opened.goto(program.url);
    return opened;
  }

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession());
    page = await openSmallQuotaPage();
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('renders the first view although no tile fits into the store', async () => {
    expect(await waitForReady(page)).toMatch(READY);
    await waitForPicture(page);
    // The quota holds: a write of one tile's size is refused as the map's writes are.
    const probe = await page.evaluate(async () => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const open = indexedDB.open('vrl-e2e-quota-probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('probe');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      return new Promise<string>((resolve) => {
        const transaction = db.transaction('probe', 'readwrite');
        transaction.objectStore('probe').put(new Float64Array(200_000), 'tile-sized');
        transaction.oncomplete = () => resolve('stored');
        transaction.onabort = () => resolve(transaction.error?.name ?? 'aborted');
      });
    });
    expect(probe).toBe('QuotaExceededError');
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
  });

  it('goes on rendering while panning, with every write refused', async () => {
    const box = await canvasBox(page);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await drag(page, centre, { x: centre.x - 380, y: centre.y + 260 });
    expect(await settle(page)).toMatch(READY);
    // The idle write queue tries (and fails) its writes.
    await waitForStoredTiles(page);
    await drag(page, centre, { x: centre.x + 300, y: centre.y - 200 });
    expect(await settle(page)).toMatch(READY);
    expect(await page.locator('.map-error').count()).toBe(0);
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
  });

  it('restores after a reload from what the store holds and samples the rest', async () => {
    await waitForStoredTiles(page);
    await page.close();
    page = await openSmallQuotaPage();
    expect(await waitForReady(page)).toMatch(READY);
    await waitForPicture(page);
    expect(await page.locator('.map-error').count()).toBe(0);
    expect(await backgroundPixels(page)).toMatchObject({ holes: 0 });
    expect(pageErrors).toEqual([]);
  });
});
