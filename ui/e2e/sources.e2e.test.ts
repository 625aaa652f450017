// The Sources workspace against the desktop program: a typed instance folder made of archives
// written here, the map installing its stack, toggles, the pickers through a fake zenity, the
// imported collection, Reset Sources, failing loads (a path with nothing to preview among them), and
// the profile coming back after a restart.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { installFakeZenity, type FakeZenity } from './fakeZenity';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { commandOf, settle, waitForReady } from './mapPage';
import { writeZip } from './zipFixture.mjs';

const MANIFEST = { 'META-INF/MANIFEST.MF': 'Manifest-Version: 1.0\nImplementation-Version: 1.0.0\n' };
const densityFunction = (argument: number) => JSON.stringify({ type: 'minecraft:constant', argument });

/** An instance folder: five mods (one a pure code mod), one datapack and a launcher file that does not parse. */
function writeInstance(root: string): string {
  const instance = join(root, 'Fixture Pack');
  mkdirSync(join(instance, 'mods'), { recursive: true });
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  writeZip(join(instance, 'mods', 'mod10.jar'), {
    ...MANIFEST,
    'data/mod10/worldgen/noise/bumps.json': JSON.stringify({ firstOctave: -7, amplitudes: [1.0, 1.0] }),
  });
  writeZip(join(instance, 'mods', 'mod2.jar'), {
    ...MANIFEST,
    'data/mod2/worldgen/density_function/lift.json': densityFunction(0.25),
  });
  writeZip(join(instance, 'mods', 'skylands.jar'), {
    ...MANIFEST,
    'data/skylands/dimension/sky.json': JSON.stringify({
      type: 'minecraft:overworld',
      generator: { type: 'minecraft:noise', settings: 'minecraft:overworld', biome_source: { type: 'minecraft:fixed', biome: 'minecraft:plains' } },
    }),
  });
  writeZip(join(instance, 'mods', 'towers.jar'), {
    ...MANIFEST,
    'data/towers/worldgen/structure_set/towers.json': JSON.stringify({
      structures: [{ structure: 'towers:tower', weight: 1 }],
      placement: { type: 'minecraft:random_spread', spacing: 32, separation: 8, salt: 12345 },
    }),
  });
  writeZip(join(instance, 'mods', 'codeonly.jar'), { ...MANIFEST, 'com/example/Code.class': 'cafebabe' });
  writeZip(join(instance, 'datapacks', 'terrain.zip'), {
    'pack.mcmeta': JSON.stringify({ pack: { pack_format: 48, description: 'terrain' } }),
    'data/terrain/worldgen/density_function/x.json': densityFunction(0.5),
  });
  // The runtime identity cannot be read: the profile's one warning.
  writeFileSync(join(instance, 'mmc-pack.json'), '{not json');
  return instance;
}

async function text(page: Page, selector: string): Promise<string> {
  return ((await page.textContent(selector)) ?? '').trim();
}

async function waitForStatus(page: Page, expected: string | RegExp) {
  await page.waitForFunction(
    ([pattern, flags]) => new RegExp(pattern, flags).test(document.querySelector('[data-test="sources-status"]')?.textContent?.trim() ?? ''),
    typeof expected === 'string' ? [`^${expected.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, ''] : [expected.source, expected.flags],
    { polling: 50 },
  );
}

describe.skipIf(!programExists)('Sources workspace against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let zenity: FakeZenity;
  let program: RunningProgram;
  let page: Page;
  let instance: string;
  let resolvedInstance = '';
  const uploads: Array<{ revision: string; payload: Record<string, unknown> }> = [];
  const pageErrors: string[] = [];
  const collection = () => join(home.configDir, 'imported-sources');

  async function openPage(): Promise<Page> {
    const opened = await browser.context.newPage();
    opened.on('pageerror', (error) => pageErrors.push(error.message));
    opened.on('request', (request: Request) => {
      if (commandOf(request.url()) !== 'set_preview_stack') return;
      const body = JSON.parse(request.postData() || 'null');
      uploads.push({ revision: body.revision, payload: JSON.parse(body.payloadJson) });
    });
    await opened.goto(program.url);
    await opened.waitForSelector('.shell[data-phase="ready"]');
    await opened.click('.ws-button[data-workspace="sources"]');
    await opened.waitForSelector('[data-test="sources-workspace"]');
    return opened;
  }

  const generationOf = (revision: string) => Number(revision.split(':').pop());
  const rowNames = (group: string) =>
    page.$$eval(`[data-group="${group}"] .source-row strong`, (nodes) => nodes.map((n) => n.textContent?.trim()));

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession((home) => {
      zenity = installFakeZenity(home.root);
      instance = writeInstance(home.root);
      return { env: zenity.env };
    }));
    page = await openPage();
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('loads a typed instance: counts, groups in natural order, hidden code mods, fingerprint and warnings', async () => {
    const before = uploads.at(-1)!;
    await page.fill('[data-test="profile-path"]', `  ${instance}  `);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded Fixture Pack');
    expect(await text(page, '[data-test="profile-name"]')).toBe('Fixture Pack');
    resolvedInstance = await page.inputValue('[data-test="profile-path"]');
    expect(resolvedInstance.endsWith('Fixture Pack')).toBe(true);
    expect(await text(page, '[data-count="Mods"]')).toBe('5');
    expect(await text(page, '[data-count="Datapacks"]')).toBe('1');
    expect(await text(page, '[data-test="active-chip"]')).toBe('Active 6 / 6');

    expect(await rowNames('worldgen')).toEqual(['mod2.jar', 'mod10.jar']);
    expect(await rowNames('dimension')).toEqual(['skylands.jar']);
    expect(await rowNames('structure')).toEqual(['towers.jar']);
    expect(await rowNames('datapack')).toEqual(['terrain.zip']);
    expect(await text(page, '.toggle-label')).toBe('Show all (1 code mods hidden)');
    await page.click('.toggle:has([data-test="show-all"])');
    expect(await rowNames('worldgen')).toEqual(['codeonly.jar', 'mod2.jar', 'mod10.jar']);
    await page.click('.toggle:has([data-test="show-all"])');

    const fingerprint = page.locator('[data-test="fingerprint"]');
    const full = (await fingerprint.getAttribute('title')) ?? '';
    const shown = (await fingerprint.textContent()) ?? '';
    expect(full.length).toBeGreaterThan(0);
    expect(shown).toBe(full.length <= 48 ? full : `${full.slice(0, 24)}…${full.slice(-16)}`);
    expect(await text(page, '[data-test="warning-chip"]')).toBe('Warnings 1');
    expect(await text(page, '[data-card="Warnings"] li')).toMatch(/^Could not parse runtime identity from .*mmc-pack\.json\.$/);
    expect(await text(page, '[data-test="warnings"]')).toBe('Warnings 1');

    // The map installs the profile's stack under a new revision and renders it.
    await waitForReady(page);
    const installed = uploads.at(-1)!;
    expect(generationOf(installed.revision)).toBeGreaterThan(generationOf(before.revision));
    expect(installed.payload.sourceProfilePath).toBe(resolvedInstance);
    expect((installed.payload.selectedSourceKeys as string[]).length).toBe(6);
    expect(await page.$('.map-error')).toBeNull();
  });

  it('a toggle raises the revision and leaves the source out of the next stack', async () => {
    const before = uploads.at(-1)!;
    await page.click('[data-source="mod_jar:mods/mod2.jar"] input');
    await waitForStatus(page, 'Disabled mod_jar:mods/mod2.jar');
    expect(await text(page, '[data-test="active-chip"]')).toBe('Active 5 / 6');
    await waitForReady(page);
    const after = uploads.at(-1)!;
    expect(generationOf(after.revision)).toBeGreaterThan(generationOf(before.revision));
    expect(after.payload.selectedSourceKeys).not.toContain('mod_jar:mods/mod2.jar');
  });

  it('Import Modpack: a cancelled picker changes nothing; a picked folder loads', async () => {
    const calls = zenity.calls().length;
    zenity.answer(null);
    await page.click('[data-test="import-modpack"]');
    await expect.poll(() => zenity.calls().length).toBe(calls + 1);
    await page.waitForSelector('[data-test="import-modpack"]:not([disabled])');
    await waitForStatus(page, 'Disabled mod_jar:mods/mod2.jar');
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(resolvedInstance);

    const second = join(home.root, 'second');
    mkdirSync(join(second, 'mods'), { recursive: true });
    writeZip(join(second, 'mods', 'hills.jar'), { ...MANIFEST, 'data/hills/worldgen/density_function/h.json': densityFunction(0.1) });
    zenity.answer(second);
    await page.click('[data-test="import-modpack"]');
    await waitForStatus(page, 'Loaded second');
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(second);
    expect(zenity.calls().at(-1)!.join(' ')).toContain('Select a Minecraft instance or mods folder');
  });

  it('Import JAR stages the imported collection and loads it; Reset Sources returns to Vanilla and removes it', async () => {
    const extra = join(home.root, 'downloads', 'extra.jar');
    mkdirSync(join(home.root, 'downloads'), { recursive: true });
    writeZip(extra, { ...MANIFEST, 'data/extra/worldgen/noise/e.json': JSON.stringify({ firstOctave: -5, amplitudes: [1.0] }) });
    zenity.answer(extra);
    await page.click('[data-test="import-jar"]');
    await waitForStatus(page, 'Loaded imported-sources');
    expect(zenity.calls().at(-1)!.join(' ')).toContain('Select a Minecraft mod JAR');
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(collection());
    expect(readdirSync(join(collection(), 'mods')).sort()).toEqual(['extra.jar', 'hills.jar']);
    expect(await rowNames('worldgen')).toEqual(['extra.jar', 'hills.jar']);

    zenity.answer(null);
    await page.click('[data-test="import-datapack"]');
    await expect.poll(() => zenity.calls().at(-1)!.join(' ')).toContain('Select a Minecraft datapack ZIP');
    await page.waitForSelector('[data-test="import-datapack"]:not([disabled])');
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(collection());

    await page.click('[data-test="reset-sources"]');
    await page.waitForFunction(() => document.querySelector('[data-test="profile-name"]')?.textContent?.trim() === 'Vanilla');
    expect(existsSync(collection())).toBe(false);
    expect(await page.isDisabled('[data-test="reset-sources"]')).toBe(true);
    expect(await text(page, '[data-test="no-sources"]')).toBe('Load a profile to expose selectable preview sources.');
  });

  it('a profile stack that cannot be built falls back to vanilla and says why on the map and in the warnings', async () => {
    const vanishing = join(home.root, 'vanishing');
    mkdirSync(join(vanishing, 'mods'), { recursive: true });
    const jar = join(vanishing, 'mods', 'only.jar');
    writeZip(jar, { ...MANIFEST, 'data/only/worldgen/density_function/o.json': densityFunction(0.3) });
    await page.fill('[data-test="profile-path"]', vanishing);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded vanishing');
    await waitForReady(page);
    expect(await page.$('.map-error')).toBeNull();
    // Its one source disappears: the next stack request fails, and the map keeps rendering vanilla.
    rmSync(jar);
    await page.click('[data-test="hard"]');
    await page.waitForSelector('.map-error');
    expect(await text(page, '.map-error')).toMatch(/^Profile stack unavailable, showing vanilla: .+/);
    expect(await text(page, '[data-test="warnings"]')).toBe('Warnings 1');
    await waitForReady(page);
  });

  it('a path with nothing to preview is refused with what was found there; the profile stays and the map keeps drawing it', async () => {
    await page.fill('[data-test="profile-path"]', instance);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded Fixture Pack');
    await settle(page);
    const passwd = join(home.root, 'passwd');
    writeFileSync(passwd, 'root:x:0:0:root:/root:/bin/bash\n');
    const empty = join(home.root, 'empty');
    mkdirSync(empty, { recursive: true });
    const packs = join(home.root, 'packs');
    mkdirSync(packs, { recursive: true });
    for (const name of ['a.zip', 'b.zip']) writeZip(join(packs, name), { 'pack.mcmeta': JSON.stringify({ pack: { pack_format: 48 } }) });
    const nothingIn = (folder: string) =>
      `${folder} holds no mod JARs or datapack ZIPs where a profile keeps them: mods in ${folder}/mods (no such folder), ` +
      `datapacks in ${folder}/datapacks (no such folder).`;
    const refusals: Array<[string, string]> = [
      [passwd, `${passwd} is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip); a source profile is an instance or modpack folder, a mods folder, a mod JAR or a datapack ZIP.`],
      [empty, nothingIn(empty)],
      [packs, `${nothingIn(packs)} The 2 JAR or ZIP files lying in ${packs} itself are not read.`],
    ];
    const uploadsBefore = uploads.length;
    for (const [path, refusal] of refusals) {
      await page.fill('[data-test="profile-path"]', path);
      await page.click('[data-test="load"]');
      await waitForStatus(page, `Error: ${refusal}`);
      expect(await text(page, '.map-error')).toBe(`Error: ${refusal}`);
      expect(await text(page, '[data-test="profile-name"]')).toBe('Fixture Pack');
      expect(await text(page, '[data-test="active-chip"]')).toBe('Active 6 / 6');
      expect(await text(page, '[data-count="Mods"]')).toBe('5');
      expect(await page.inputValue('[data-test="profile-path"]')).toBe(path);
    }
    // No stack was installed in the profile's place.
    expect(uploads.length).toBe(uploadsBefore);
    expect(uploads.at(-1)!.payload.sourceProfilePath).toBe(resolvedInstance);

    // A folder named datapacks is a profile's datapacks folder: its archives load.
    const datapacks = join(home.root, 'datapacks');
    mkdirSync(datapacks, { recursive: true });
    for (const name of ['a.zip', 'b.zip']) writeZip(join(datapacks, name), { 'pack.mcmeta': JSON.stringify({ pack: { pack_format: 48 } }) });
    await page.fill('[data-test="profile-path"]', datapacks);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded datapacks');
    expect(await text(page, '[data-count="Datapacks"]')).toBe('2');
    expect(await page.$('.map-error')).toBeNull();
  });

  it('a failing load marks the app degraded and keeps the profile', async () => {
    await page.fill('[data-test="profile-path"]', instance);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded Fixture Pack');
    // A completed render of the loaded profile would turn a degraded app back to ready: let it finish first.
    await settle(page);
    const missing = join(home.root, 'no such pack');
    await page.fill('[data-test="profile-path"]', missing);
    await page.click('[data-test="load"]');
    await page.waitForSelector('.map-error');
    expect(await text(page, '.map-error')).toContain('Error: ');
    expect(await page.getAttribute('.shell', 'data-phase')).toBe('degraded');
    expect(await text(page, '[data-test="profile-name"]')).toBe('Fixture Pack');
    expect(await text(page, '[data-test="sources-status"]')).toBe(`Error: Profile path does not exist: ${missing}`);
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(missing);
  });

  it('a picked folder that fails to load stays on show only until the next successful Load', async () => {
    zenity.answer(join(home.root, 'picked then gone'));
    await page.click('[data-test="import-modpack"]');
    await page.waitForSelector('[data-test="import-modpack"]:not([disabled])');
    expect(await text(page, '.map-error')).toMatch(/^Error: /);
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(join(home.root, 'picked then gone'));
    await page.fill('[data-test="profile-path"]', instance);
    await page.click('[data-test="load"]');
    await waitForStatus(page, 'Loaded Fixture Pack');
    expect(await page.$('.map-error')).toBeNull();
    expect(await text(page, '[data-test="warnings"]')).toBe('Warnings 1');
  });

  it('brings the profile back from the settings document after a restart', async () => {
    const settingsFile = join(home.configDir, 'vrl-settings.json');
    await expect
      .poll(() => JSON.parse(readFileSync(settingsFile, 'utf8')).settings.sources.lastSafeLocation?.path)
      .toBe(resolvedInstance);
    await page.close();
    await program.stop();
    program = await startProgram(home, zenity.env);
    page = await openPage();
    await page.waitForFunction(() => document.querySelector('[data-test="profile-name"]')?.textContent?.trim() === 'Fixture Pack');
    expect(await text(page, '[data-test="active-chip"]')).toBe('Active 6 / 6');
    expect(await page.inputValue('[data-test="profile-path"]')).toBe(resolvedInstance);
    expect(pageErrors).toEqual([]);
  });
});
