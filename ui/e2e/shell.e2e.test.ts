import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createProgramHome, programExists, programPath, skipWithoutProgram, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { commandOf } from './mapPage';
import { TOKEN_MISSING_MESSAGE, TOKEN_REFUSED_MESSAGE } from '../src/bridge/nativeBridge';
import { waitUntil } from '../src/testing/hangGuard';

const ARTIFACTS = resolve(__dirname, '../artifacts');

function readSettings(home: ProgramHome): any {
  const file = join(home.configDir, 'vrl-settings.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

const pageErrors: string[] = [];

async function openPage(browser: HeadlessBrowser, program: RunningProgram): Promise<Page> {
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // Records every start-up phase the shell shows, from its first render on.
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { vrlPhases: string[] }).vrlPhases = seen;
    const see = (phase: string | null | undefined) => {
      if (phase && seen[seen.length - 1] !== phase) seen.push(phase);
    };
    // Records are batched, so a phase replaced before the batch is read shows up as an old value.
    new MutationObserver((records) => {
      for (const record of records) if (record.type === 'attributes') see(record.oldValue);
      see(document.querySelector('.shell')?.getAttribute('data-phase'));
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-phase'], attributeOldValue: true });
  });
  await page.goto(program.url);
  await page.waitForSelector('.shell[data-phase="ready"]');
  return page;
}

async function openWorkspace(page: Page, id: string) {
  await page.click(`.ws-button[data-workspace="${id}"]`);
  await page.waitForSelector(`.panel[data-panel="${id}"]`, { state: 'visible' });
  // Most workspaces are loaded when first opened: their content follows the panel.
  await page.waitForSelector(`.panel[data-panel="${id}"] > *`);
}

describe.skipIf(skipWithoutProgram)('the desktop program', () => {
  it('is built', () => {
    expect(programExists, `missing ${programPath}; build it, or set VRL_ALLOW_NO_PROGRAM=1 to skip these tests`).toBe(true);
  });
});

describe.skipIf(!programExists)('desktop program and page', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ({ browser, home, program } = await startProgramSession());
    page = await openPage(browser, program);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('starts through its phases to ready, with the token taken out of the address', async () => {
    expect(new URL(page.url()).hash).toBe('');
    const phases = await page.evaluate(() => (window as unknown as { vrlPhases: string[] }).vrlPhases);
    const order = ['shell-visible', 'native-core-loading', 'profile-restoring', 'source-index-ready', 'first-map-visible', 'ready'];
    expect(phases.slice(0, 3)).toEqual(['shell-visible', 'native-core-loading', 'profile-restoring']);
    expect(phases.at(-1)).toBe('ready');
    expect(phases.map((p) => order.indexOf(p))).toEqual([...phases.map((p) => order.indexOf(p))].sort((a, b) => a - b));
    await openWorkspace(page, 'meta');
    const meta = page.locator('[data-card="Session Metadata"]');
    await expect(meta.locator('dd').nth(0).textContent()).resolves.toBe('Ready');
    await expect(meta.locator('dd').nth(1).textContent()).resolves.toBe('0');
    await expect(meta.locator('dd').nth(2).textContent()).resolves.toBe('minecraft:overworld');
    await expect(meta.locator('dd').nth(3).textContent()).resolves.toBe('Vanilla');
    // The start-up applies a profile once, so the first revision the map sees ends in ":2".
    await expect(page.textContent('[data-test="revision"]')).resolves.toMatch(/^rev vrl-[0-9a-z]+:2$/);
    await expect(page.getAttribute('[data-test="map-area"]', 'data-native-ready')).resolves.toBe('true');
  });

  it('saves the first document of a fresh home through the native side', async () => {
    const stored = await waitUntil('the first settings file', () => readSettings(home));
    expect(stored.schema).toBe('veyra-vrl-settings');
    expect(stored.version).toBe(1);
    expect(stored.settings.dock).toEqual({ collapsed: false, height: 320 });
    expect(['sources', 'meta']).toContain(stored.settings.activeWorkspace);
  });

  it('shows the thirteen workspaces in their five groups', async () => {
    const groups = await page.$$eval('.dock-nav .group', (nodes) =>
      nodes.map((g) => ({
        label: g.querySelector('.group-label')!.textContent,
        items: [...g.querySelectorAll('.ws-button')].map((b) => [b.textContent!.trim(), b.getAttribute('title')]),
      })),
    );
    expect(groups).toEqual([
      { label: 'Preview', items: [['Meta', 'Parity pass'], ['Map', 'Review residuals'], ['Sources', 'Parity pass'], ['Search', 'Catalog and visibility filters']] },
      { label: 'Worldgen', items: [['Tuning', 'Parity pass'], ['Compare', 'Parity pass'], ['AutoTune', 'Discovery; tuners need learning']] },
      { label: 'Halvane', items: [['Structures & Rules', 'Halvane integration follow-up']] },
      { label: 'World Generation', items: [['Pregen', 'Plan, queue and live run control'], ['Path', 'Runtime integration follow-up']] },
      { label: 'System', items: [['Diagnostics', 'Parity pass'], ['Export', 'Parity pass'], ['Settings', 'Reviewer pass']] },
    ]);
    await openWorkspace(page, 'pregen');
    await expect(page.textContent('.panel[data-panel="pregen"]')).resolves.toContain('Pregen & Chunk Manager');
    expect(await page.locator('.panel:visible').count()).toBe(1);
  });

  it('serves the workspaces kept out of the first script from the program when they are first opened', async () => {
    // A browser of its own: nothing of the page is cached yet.
    const fresh = await launchBrowser();
    try {
      const assets: { path: string; status: number }[] = [];
      const own = await fresh.context.newPage();
      own.on('response', (response) => {
        const path = new URL(response.url()).pathname;
        if (path.startsWith('/assets/')) assets.push({ path, status: response.status() });
      });
      await own.goto(program.url);
      await own.waitForSelector('.shell[data-phase="ready"]');
      const lazy = {
        meta: 'MetaWorkspace', map: 'MapWorkspace', search: 'SearchWorkspace', compare: 'CompareWorkspace',
        structures: 'StructuresWorkspace', path: 'PathWorkspace', diagnostics: 'DiagnosticsWorkspace',
        export: 'ExportWorkspace', settings: 'SettingsWorkspace', tuning: 'TuningWorkspace',
      };
      const chunk = (name: string) => new RegExp(`^/assets/${name}-[\\w-]+\\.js$`);
      for (const name of Object.values(lazy)) expect(assets.some((a) => chunk(name).test(a.path)), name).toBe(false);
      for (const [id, name] of Object.entries(lazy)) {
        await openWorkspace(own, id);
        expect(assets.some((a) => chunk(name).test(a.path)), name).toBe(true);
        expect((await own.textContent(`.panel[data-panel="${id}"]`))?.trim()).not.toBe('');
      }
      expect(assets.filter((a) => a.status !== 200)).toEqual([]);
      await own.close();
    } finally {
      await fresh.close();
    }
  });

  it('runs the quick strip: warnings, collapse, refresh and render detail', async () => {
    await expect(page.locator('[data-test="warnings"]').innerText()).resolves.toBe('Warnings 0');
    await page.click('[data-test="warnings"]');
    await page.waitForSelector('.panel[data-panel="meta"]', { state: 'visible' });

    await page.click('[data-test="dock-toggle"]');
    await page.waitForSelector('.dock-nav', { state: 'detached' });
    await expect(page.getAttribute('[data-test="dock-toggle"]', 'title')).resolves.toBe('Open Workspace Menu');
    await waitUntil('a collapsed dock in the settings file', () => readSettings(home)?.settings.dock.collapsed === true);
    await page.click('[data-test="dock-toggle"]');
    await page.waitForSelector('.dock-nav');

    const before = Number((await page.textContent('[data-test="revision"]'))!.split(':').pop());
    await page.click('[data-test="soft"]');
    await page.selectOption('[data-test="lod"]', 'medium-high');
    const after = Number((await page.textContent('[data-test="revision"]'))!.split(':').pop());
    expect(after).toBe(before + 2);
    await waitUntil('the render detail in the settings file', () => readSettings(home)?.settings.render.manualQuality === 'medium-high');
  });

  it('resizes the dock by dragging its handle, within its limits', async () => {
    const dock = page.locator('.dock');
    const height = async () => Number((await dock.evaluate((el) => (el as HTMLElement).style.height)).replace('px', ''));
    const start = await height();
    const handle = (await page.locator('.dock-handle').boundingBox())!;
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 100, { steps: 4 });
    await page.mouse.up();
    expect(await height()).toBe(start + 100);
    const moved = (await page.locator('.dock-handle').boundingBox())!;
    await page.mouse.move(x, moved.y + moved.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, 2000, { steps: 4 });
    await page.mouse.up();
    expect(await height()).toBe(160);
    await waitUntil('the dragged height in the settings file', () => readSettings(home)?.settings.dock.height === 160);
  });

  it('shows diagnostics read from live state', async () => {
    await openWorkspace(page, 'diagnostics');
    const panel = page.locator('.panel[data-panel="diagnostics"]');
    await expect(panel.locator('.summary-chip .label').allTextContents()).resolves.toEqual(['Map render', 'Region scan', 'Warnings', 'Compare']);
    await expect(panel.locator('[data-card="Issues"] .card-sub').textContent()).resolves.toBe('Clean');
    await expect(panel.locator('[data-card="Source stack identity"]').textContent()).resolves.toContain('Y319');
    await expect(panel.textContent()).resolves.toContain('No active issues');
  });

  it('keeps a setting changed in Settings across a restart of the program', async () => {
    await openWorkspace(page, 'settings');
    await expect(page.textContent('[data-summary="Native"] .value')).resolves.toBe('Ready');
    await page.click('[data-tab="render"]');
    await page.selectOption('[data-test="biome-palette"]', 'grass');
    await page.selectOption('[data-test="height-limit"]', '2032');
    await page.click('[data-tab="general"]');
    await page.click('[data-test="reset-dock"]');
    await expect(page.textContent('[data-test="settings-message"]')).resolves.toBe('Footer dock reset to workbench height.');
    await waitUntil('the palette, height limit and dock in the settings file', () => {
      const s = readSettings(home)?.settings;
      return s?.presentation.biomePaletteMode === 'grass' && s.render.previewHeightLimit === 2032 && s.dock.height === 380;
    });
    await page.screenshot({ path: join(ARTIFACTS, 'settings-general.png') });
    await page.click('[data-tab="changelog"]');
    await expect(page.textContent('[data-test="changelog-count"]')).resolves.toMatch(/^\d+ grouped updates$/);
    await page.screenshot({ path: join(ARTIFACTS, 'settings-changelog.png') });

    await page.close();
    await program.stop();
    program = await startProgram(home);
    page = await openPage(browser, program);
    // The dock takes its stored height once the settings document is applied, which may follow "ready".
    await page.waitForFunction(() => (document.querySelector('.dock') as HTMLElement | null)?.style.height === '380px', null);
    await expect(page.locator('.panel[data-panel="settings"]').isVisible()).resolves.toBe(true);
    await page.click('[data-tab="render"]');
    await expect(page.inputValue('[data-test="biome-palette"]')).resolves.toBe('grass');
    await expect(page.inputValue('[data-test="height-limit"]')).resolves.toBe('2032');
    await expect(page.inputValue('[data-test="lod"]')).resolves.toBe('medium-high');
    expect(existsSync(join(home.configDir, 'vrl-settings.json.bak'))).toBe(true);
  });

  it('keeps working after a reload (F5): the tab keeps its token', async () => {
    await page.reload();
    await page.waitForSelector('.shell[data-phase="ready"]');
    expect(new URL(page.url()).hash).toBe('');
    expect(await page.locator('.map-error').count()).toBe(0);
  });

  // In a browser of its own whose page clock stands still, so not one timer of the page runs
  // before the message: no readiness delay, no retry.
  it.each([
    ['without a token', '/', TOKEN_MISSING_MESSAGE, []],
    ['with a token the program does not take', `/#token=${'0'.repeat(64)}`, TOKEN_REFUSED_MESSAGE, [401]],
  ])('opened %s, says at once which address to open instead', async (_what, address, message, statuses) => {
    const still = await launchBrowser();
    try {
      await still.context.clock.install({ time: 0 });
      await still.context.clock.pauseAt(1000);
      const bare = await still.context.newPage();
      const answered: number[] = [];
      bare.on('response', (response) => {
        if (commandOf(response.url())) answered.push(response.status());
      });
      await bare.goto(`${program.origin}${address}`);
      await bare.waitForSelector('.map-error');
      expect(await bare.textContent('.map-error')).toBe(message);
      expect(message).toContain('open the address that veyra_relief_lab_next printed on its standard output when it started');
      expect(await bare.getAttribute('.shell', 'data-phase')).toBe('degraded');
      expect(answered).toEqual(statuses);
    } finally {
      await still.close();
    }
  });

  it('disables the controls of features not built yet and says so; the help button dispatches its event', async () => {
    for (const control of ['png-scale', 'png-export']) {
      expect(await page.isDisabled(`[data-test="${control}"]`), control).toBe(false);
    }
    // A vanilla map without a baseline has nothing to compare yet.
    for (const control of ['compare', 'compare-mode', 'compare-filter']) {
      expect(await page.isDisabled(`[data-test="${control}"]`), control).toBe(true);
    }
    await expect(page.getAttribute('label:has([data-test="compare"])', 'title')).resolves.toBe('Capture baseline first');
    await openWorkspace(page, 'settings');
    const heard = page.evaluate(
      () => new Promise<boolean>((resolve) => window.addEventListener('veyra-relief-lab-help', () => resolve(true), { once: true })),
    );
    await page.click('button:has-text("Open intro/help")');
    await expect(heard).resolves.toBe(true);
    await expect(page.textContent('[data-test="settings-message"]')).resolves.toBe('Intro/help event dispatched.');
  });

  it('raised no uncaught error in the page', () => {
    expect(pageErrors).toEqual([]);
  });

  it('writes a screenshot of the shell', async () => {
    await openWorkspace(page, 'diagnostics');
    await page.screenshot({ path: join(ARTIFACTS, 'diagnostics.png') });
    await openWorkspace(page, 'meta');
    await page.screenshot({ path: join(ARTIFACTS, 'shell.png') });
    expect(existsSync(join(ARTIFACTS, 'shell.png'))).toBe(true);
  });
});

describe.skipIf(!programExists)('an invalid settings file', () => {
  it('is kept aside while the page starts from safe defaults and says so', async () => {
    const home = createProgramHome();
    mkdirSync(home.configDir, { recursive: true });
    const garbage = '{"schema": "veyra-vrl-settings", "version": 1, "settings": {"dock": ';
    writeFileSync(join(home.configDir, 'vrl-settings.json'), garbage);
    const browser = await launchBrowser();
    const program = await startProgram(home);
    try {
      const page = await openPage(browser, program);
      const aside = readdirSync(home.configDir).filter((f) => /^vrl-settings\.corrupt-\d+\.json$/.test(f));
      expect(aside).toHaveLength(1);
      expect(readFileSync(join(home.configDir, aside[0]!), 'utf8')).toBe(garbage);
      await openWorkspace(page, 'settings');
      await expect(page.textContent('[data-test="settings-message"]')).resolves.toBe(
        `Invalid settings preserved at ${join(home.configDir, aside[0]!)}; safe defaults loaded.`,
      );
      const stored = await waitUntil('the defaults written back', () => readSettings(home));
      expect(stored.settings.dock.height).toBe(320);
      expect(readdirSync(home.configDir).filter((f) => f.startsWith('vrl-settings.corrupt-'))).toEqual(aside);
    } finally {
      await program.stop();
      await browser.close();
    }
  });
});

describe.skipIf(!programExists)('a settings file the program cannot read', () => {
  it('stays untouched while the page runs on defaults and saves nothing', async () => {
    const home = createProgramHome();
    mkdirSync(home.configDir, { recursive: true });
    const file = join(home.configDir, 'vrl-settings.json');
    const bytes = Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d]);
    writeFileSync(file, bytes);
    const browser = await launchBrowser();
    const program = await startProgram(home);
    try {
      const page = await openPage(browser, program);
      await openWorkspace(page, 'settings');
      await expect(page.textContent('[data-test="settings-message"]')).resolves.toBe(
        `Settings load unavailable: Could not read VRL settings ${file}: stream did not contain valid UTF-8; changes are not saved this session.`,
      );
      await page.click('[data-test="reset-dock"]');
      await new Promise((r) => setTimeout(r, 600));
      expect(readFileSync(file).equals(bytes)).toBe(true);
      // No backup or temporary file beside it; attached control's discovery folder is not the settings'.
      expect(readdirSync(home.configDir).filter((name) => name !== 'control-sessions')).toEqual(['vrl-settings.json']);
    } finally {
      await program.stop();
      await browser.close();
    }
  });
});
