// One active page per browser profile against the desktop program: the tab opened last acts, every
// older tab of the same browser closes its event stream, sends nothing and says so, until "Use
// here" makes it the active one again with what the other one stored.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { attachedRequest, readDiscoveryFiles, sendAttached } from './attachedClient.mjs';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { commandOf } from './mapPage';
import { PAGE_INACTIVE_TEXT, USE_HERE_LABEL } from '../src/app/activePage';
import { createNativeBridge, LAUNCH_TOKEN_STORAGE_KEY } from '../src/bridge/nativeBridge';
import type { VrlSettingsV1 } from '../src/settings/vrlSettings';
import { waitUntil } from '../src/testing/hangGuard';

const NOTICE = '[data-test="page-inactive"]';
const READY_SHELL = '.shell[data-phase="ready"]';

describe.skipIf(!programExists)('one active page per browser profile against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  const tabs: Page[] = [];
  const pageErrors: string[] = [];

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession());
  });

  afterEach(async () => {
    for (const tab of tabs.splice(0)) await tab.close();
  });

  afterAll(async () => {
    await stopProgramSession(undefined, program, browser);
  });

  /** A new tab of the one browser profile on the program's address, once its page is up. */
  async function openTab(): Promise<Page> {
    const tab = await browser.context.newPage();
    tabs.push(tab);
    tab.on('pageerror', (error) => pageErrors.push(error.message));
    await tab.goto(program.url);
    await tab.waitForSelector(READY_SHELL);
    return tab;
  }

  /** Resolves once the tab's page (loaded now or next) has declared itself ready for attached control. */
  function attachedControlReady(tab: Page) {
    return tab.waitForResponse((response) => response.url().endsWith('/invoke/mark_attached_control_ready') && response.ok());
  }

  /** The HTTP status of a settings load the tab sends itself with its launch token, past its page's bridge. */
  function rawCommandStatus(tab: Page): Promise<number> {
    return tab.evaluate(async (key) => {
      const response = await fetch('/invoke/load_vrl_settings', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-VRL-Token': sessionStorage.getItem(key) ?? '' },
        body: '{}',
      });
      return response.status;
    }, LAUNCH_TOKEN_STORAGE_KEY);
  }

  /** The settings document the program holds, asked from the test. */
  async function storedSettings(): Promise<VrlSettingsV1['settings'] | undefined> {
    const address = new URL(program.url);
    const bridge = createNativeBridge({
      fetch: (input, init) => fetch(new URL(String(input), program.origin), init),
      location: { hash: address.hash, pathname: address.pathname, search: address.search, origin: address.origin },
    });
    const loaded = (await bridge.invoke('load_vrl_settings', {})) as { document?: VrlSettingsV1 };
    return loaded.document?.settings;
  }

  const storedQuality = async () => (await storedSettings())?.render.manualQuality;

  async function expectQuiet(tab: Page) {
    await tab.waitForSelector(NOTICE);
    expect(await tab.textContent(`${NOTICE} .text`)).toBe(PAGE_INACTIVE_TEXT);
    expect(await tab.textContent(`${NOTICE} button`)).toBe(USE_HERE_LABEL);
    expect(await tab.locator('.shell').count()).toBe(0);
  }

  it('of eight tabs opened one after another, the newest acts, the seven older say so, and a command from the first and the last answers', async () => {
    for (let i = 0; i < 8; i++) await openTab();
    for (const older of tabs.slice(0, -1)) await expectQuiet(older);
    const [first, newest] = [tabs[0]!, tabs.at(-1)!];
    expect(await newest.locator(READY_SHELL).count()).toBe(1);
    // A quiet tab holds no event stream: the browser's connections to the program are not all taken.
    expect(await rawCommandStatus(first)).toBe(200);
    expect(await rawCommandStatus(newest)).toBe(200);
    // The newest tab works as a page: a level of detail chosen there is stored.
    await newest.selectOption('[data-test="lod"]', 'low');
    await waitUntil('the level of detail chosen in the newest tab, stored', async () => (await storedQuality()) === 'low');
    expect(pageErrors).toEqual([]);
  });

  it('keeps a setting chosen in the newer of two tabs whatever the older does, until "Use here" there takes over with it', async () => {
    const older = await openTab();
    const newer = await openTab();
    await expectQuiet(older);
    const sentByOlder: string[] = [];
    await older.route('**/invoke/**', (route) => {
      sentByOlder.push(commandOf(route.request().url()) ?? route.request().url());
      return route.continue();
    });

    await newer.selectOption('[data-test="lod"]', 'medium-low');
    await waitUntil('the level of detail chosen in the newer tab, stored', async () => (await storedQuality()) === 'medium-low');
    // The older tab is used meanwhile: resized, typed into, clicked where the dock was.
    await older.bringToFront();
    await older.setViewportSize({ width: 1200, height: 800 });
    await older.keyboard.press('Tab');
    await older.mouse.click(200, 760);
    await newer.bringToFront();
    await newer.selectOption('[data-test="cave"]', 'cave-layered');
    await waitUntil('the cave view chosen in the newer tab, stored', async () => (await storedSettings())?.map.viewMode === 'cave-layered');
    expect(await storedQuality()).toBe('medium-low');
    await older.unroute('**/invoke/**');
    expect(sentByOlder).toEqual([]);

    await older.bringToFront();
    await older.click(`${NOTICE} button`);
    await older.waitForSelector(READY_SHELL);
    await expectQuiet(newer);
    // The older tab read the stored documents again before it acted.
    expect(await older.inputValue('[data-test="lod"]')).toBe('medium-low');
    expect(await older.inputValue('[data-test="cave"]')).toBe('cave-layered');
    expect(await storedQuality()).toBe('medium-low');
    expect(pageErrors).toEqual([]);
  });

  it('sends attached control to the active page, to none once it has closed, and to the one used here then', async () => {
    const { record } = await waitUntil('the discovery file', () => readDiscoveryFiles(join(home.configDir, 'control-sessions'))[0]);
    let requests = 0;
    const ask = async () => JSON.parse(await sendAttached(record.pipeName, attachedRequest(record, `a-${++requests}`, 'tuning.get')));

    const older = await openTab();
    const newer = await browser.context.newPage();
    tabs.push(newer);
    newer.on('pageerror', (error) => pageErrors.push(error.message));
    const newerReady = attachedControlReady(newer);
    await newer.goto(program.url);
    await newerReady;
    await expectQuiet(older);
    expect(await ask()).toMatchObject({ ok: true, result: { changes: [] } });

    // The active page goes; the quiet one holds no stream and is not handed control.
    await newer.close();
    tabs.splice(tabs.indexOf(newer), 1);
    expect(await ask()).toMatchObject({ ok: false, error: { code: 'DESKTOP_RELAY_TIMEOUT' } });

    const olderReady = attachedControlReady(older);
    await older.click(`${NOTICE} button`);
    await olderReady;
    expect(await ask()).toMatchObject({ ok: true, result: { changes: [] } });
    expect(pageErrors).toEqual([]);
  });
});
