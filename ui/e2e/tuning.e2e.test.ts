// The Tuning workspace against the real desktop program with a temporary home: an instance of
// 1.21.1 with NeoForge holding the deeper-oceans and Oceania datapacks (zipped here from the
// real data), live numeric edits that install the applied stack under a new revision and repaint
// the map, a value typed back or reset that installs the baseline again as the number put back,
// the apply states, stored tiles for a value applied before, the downloads (their tuning
// fingerprint as documented; the tuned datapack read back by the program's own profile loader),
// the clears, the Export workspace and the MDF switch with its dialog.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Download, Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import { installFakeZenity, type FakeZenity } from './fakeZenity';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { CANVAS, commandOf, REVISION, settle, waitForReady } from './mapPage';
import { writeMmcPack, zipDatapack } from './instanceFixture';
import { writeZip } from './zipFixture.mjs';
import { stableHash } from '../src/tuning/stableHash';

const WARPED = 'deeper_oceans:overworld/warped_factor';
const WARPED_KEY = `density_function:${WARPED}`;
const POINT = 'argument2/spline/points/1/value';
const MESSAGE = '[data-test="tuning-message"]';
const APPLY_STATE = '[data-test="apply-state"]';

function writeInstance(root: string): string {
  const instance = join(root, 'Ocean Tuning');
  mkdirSync(join(instance, 'datapacks'), { recursive: true });
  writeMmcPack(instance);
  zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
  zipDatapack('oceania', join(instance, 'datapacks', 'oceania.zip'));
  return instance;
}

/** A jar that stands in for the More Density Functions mod; MDF Mode reads the kinds natively. */
function writeMdfJar(root: string): string {
  const jar = join(root, 'moredfs.jar');
  writeZip(jar, {
    'META-INF/neoforge.mods.toml': 'modLoader="javafml"\nloaderVersion="[1,)"\nlicense="MIT"\n[[mods]]\nmodId="moredfs"\nversion="1.0.0"\n',
  });
  return jar;
}

async function text(page: Page, selector: string): Promise<string> {
  return ((await page.textContent(selector)) ?? '').trim();
}

async function waitForText(page: Page, selector: string, pattern: RegExp): Promise<string> {
  await page.waitForFunction(
    ({ selector, source }) => new RegExp(source).test(document.querySelector(selector)?.textContent?.trim() ?? ''),
    { selector, source: pattern.source },
    { polling: 50 },
  );
  return text(page, selector);
}

describe.skipIf(!programExists)('Tuning workspace against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let zenity: FakeZenity;
  let program: RunningProgram;
  let page: Page;
  let instance: string;
  // A whole stack, or (baseRevision given) the members and numbers changed over an installed one.
  const uploads: Array<{ revision: string; payload: Record<string, any>; baseRevision: string | null; changes: Array<Record<string, unknown>> }> = [];
  const tileRequests: string[] = [];
  const pageErrors: string[] = [];

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession((home) => {
      zenity = installFakeZenity(home.root);
      instance = writeInstance(home.root);
      return { env: zenity.env };
    }));
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request: Request) => {
      const command = commandOf(request.url());
      if (command === 'sample_preview_tile') tileRequests.push(JSON.parse(request.postData() || 'null').revision);
      if (command !== 'set_preview_stack') return;
      const body = JSON.parse(request.postData() || 'null');
      uploads.push({ revision: body.revision, payload: JSON.parse(body.payloadJson), baseRevision: body.baseRevision ?? null, changes: body.changes ?? [] });
    });
    await page.goto(program.url);
    await waitForReady(page);
    await page.click('.ws-button[data-workspace="sources"]');
    await page.fill('[data-test="profile-path"]', instance);
    await page.click('[data-test="load"]');
    await waitForText(page, '[data-test="sources-status"]', /^Loaded Ocean Tuning/);
    await settle(page);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  const revision = () => text(page, REVISION);

  async function openTuning() {
    await page.click('.ws-button[data-workspace="tuning"]');
    await page.waitForSelector('[data-test="tuning-workspace"]');
  }

  async function selectWarped() {
    await page.click('[data-test="source-tabs"] [data-group="deeper_oceans"]');
    await page.click('[data-test="category-tabs"] [data-category="noise"]');
    await page.click(`[data-resource="${WARPED_KEY}"] .tree-name`);
    await waitForText(page, MESSAGE, /numeric settings loaded\.$/);
  }

  async function typeValue(value: string) {
    const field = page.locator(`[data-setting="${POINT}"] [data-test="setting-number"]`);
    await field.fill(value);
    await field.press('Enter');
    await field.evaluate((input) => (input as HTMLInputElement).blur());
  }

  async function canvasPicture(): Promise<Buffer> {
    return page.locator(CANVAS).screenshot();
  }

  /** Waits for the map to move past a revision and finish the new one. */
  async function nextRender(previous: string) {
    await page.waitForFunction(
      ({ selector, before }) => (document.querySelector(selector)?.textContent?.trim() ?? before) !== before,
      { selector: REVISION, before: previous },
      { polling: 50 },
    );
    await settle(page);
  }

  async function downloadOf(click: () => Promise<void>): Promise<{ name: string; bytes: Buffer }> {
    const [download] = await Promise.all([page.waitForEvent('download') as Promise<Download>, click()]);
    return { name: download.suggestedFilename(), bytes: readFileSync((await download.path())!) };
  }

  it('warns that the moredfs kinds read as zero while MDF Mode is off', async () => {
    const warnings = Number((await text(page, '[data-test="warnings"]')).replace('Warnings ', ''));
    expect(warnings).toBeGreaterThanOrEqual(1);
    await page.click('[data-test="warnings"]');
    const summary = await text(page, '[data-card="Warning Summary"]');
    expect(summary).toMatch(/density functions? uses? More Density Functions kinds \(moredfs:\) that read as zero while MDF Mode is off: .*minecraft:overworld\/continents/);
    expect(summary).toContain('Turn MDF Mode on in the Tuning workspace');
  });

  it('shows the source tabs without Minecraft and loads the workbench by itself', async () => {
    await openTuning();
    await waitForText(page, MESSAGE, /numeric settings loaded\.$/);
    const tabs = await page.$$eval('[data-test="source-tabs"] button', (nodes) => nodes.map((n) => n.getAttribute('data-group')));
    expect(tabs).toContain('deeper_oceans');
    expect(tabs).toContain('oceania');
    expect(tabs).not.toContain('minecraft');
    expect(await text(page, APPLY_STATE)).toBe('Clean');
  });

  let firstApplied: { fingerprint: string } | undefined;

  it('applies a changed number at once with Auto Apply on: a new revision, the applied stack, a new picture', async () => {
    await selectWarped();
    const before = await revision();
    const beforePicture = await canvasPicture();
    const uploadsBefore = uploads.length;
    await typeValue('12');
    await waitForText(page, MESSAGE, /^1 tuning changes applied to native preview stack\.$/);
    await nextRender(before);
    expect(uploads.length).toBeGreaterThan(uploadsBefore);
    const upload = uploads.at(-1)!;
    expect(upload.revision).not.toBe(before);
    expect(Number(upload.revision.split(':').pop())).toBeGreaterThan(Number(before.split(':').pop()));
    // The applied stack goes as its change over a stack installed before, not as a whole document.
    expect(uploads.slice(0, -1).map((u) => u.revision)).toContain(upload.baseRevision);
    expect(upload.changes).toEqual([{ kind: 'density_function', resource: WARPED, pointer: `/${POINT}`, value: 12 }]);
    expect(upload.payload.densityFunctions).toBeUndefined();
    expect(upload.payload.sourceStackFingerprint).toMatch(/:tuning:[0-9a-z]{7}$/);
    const picture = await canvasPicture();
    expect(Buffer.compare(picture, beforePicture)).not.toBe(0);
    firstApplied = { fingerprint: upload.payload.sourceStackFingerprint };
  });

  /** The profile's stack as the map installed it first, whole. */
  const baselineUpload = () => uploads.find((u) => !String(u.payload.sourceStackFingerprint).includes(':tuning:') && u.payload.sourceProfilePath)!;

  /** The baseline goes as the number put back over the stack applied before, not as the whole document again. */
  function expectBaselineRestored(upload: (typeof uploads)[number], appliedRevision: string) {
    expect(upload.baseRevision).toBe(appliedRevision);
    expect(upload.changes).toEqual([{ kind: 'density_function', resource: WARPED, pointer: `/${POINT}`, value: 2.5 }]);
    expect(upload.payload.densityFunctions).toBeUndefined();
    expect(upload.payload.sourceStackFingerprint).toBe(baselineUpload().payload.sourceStackFingerprint);
  }

  it('installs the baseline again under a new revision when the applied value is typed back', async () => {
    const before = await revision();
    const applied = uploads.at(-1)!.revision;
    await typeValue('2.5');
    await waitForText(page, MESSAGE, /^Tuning value reset; live preview restored to baseline\.$/);
    await nextRender(before);
    const upload = uploads.at(-1)!;
    expect(`rev ${upload.revision}`).toBe(await revision());
    expectBaselineRestored(upload, applied);
    expect(await text(page, APPLY_STATE)).toBe('Clean');
    expect(await page.isDisabled('[data-test="apply-pending"]')).toBe(true);
  });

  it('collects edits as Pending with Auto Apply off until Apply Pending', async () => {
    await page.click('.switch:has([data-test="auto-apply"])');
    await waitForText(page, MESSAGE, /^Auto Apply disabled; tuning edits collect until Apply Pending\.$/);
    const uploadsBefore = uploads.length;
    await typeValue('6');
    await waitForText(page, MESSAGE, /^Tuning value staged locally\.$/);
    expect(await text(page, APPLY_STATE)).toBe('Pending');
    expect(uploads.length).toBe(uploadsBefore);
    const before = await revision();
    await page.click('[data-test="apply-pending"]');
    await nextRender(before);
    expect(await text(page, APPLY_STATE)).toBe('Clean');
    expect(uploads.at(-1)!.changes).toEqual([{ kind: 'density_function', resource: WARPED, pointer: `/${POINT}`, value: 6 }]);
  });

  it('shows Suspended when the only change is suspended, and the map keeps the applied stack', async () => {
    const before = await revision();
    await page.click(`[data-resource="${WARPED_KEY}"] [data-test="suspend-switch"]`);
    await waitForText(page, MESSAGE, /^warped_factor suspended\.$/);
    expect(await text(page, APPLY_STATE)).toBe('Suspended');
    expect(await page.isDisabled('[data-test="apply-pending"]')).toBe(true);
    expect(await revision()).toBe(before);
    await page.click(`[data-resource="${WARPED_KEY}"] [data-test="suspend-switch"]`);
    await waitForText(page, MESSAGE, /^warped_factor enabled\.$/);
  });

  it('restores the baseline at once when the last change is reset', async () => {
    const before = await revision();
    const applied = uploads.at(-1)!.revision;
    await page.click(`[data-setting="${POINT}"] [data-test="setting-reset"]`);
    await waitForText(page, MESSAGE, /^Tuning value reset; live preview restored to baseline\.$/);
    await nextRender(before);
    expectBaselineRestored(uploads.at(-1)!, applied);
    expect(await text(page, APPLY_STATE)).toBe('Clean');
  });

  it('shows the stored tiles of a value applied before without sampling again', async () => {
    await page.click('.switch:has([data-test="auto-apply"])');
    await waitForText(page, MESSAGE, /^Auto Apply enabled\.$/);
    const before = await revision();
    await typeValue('12');
    await waitForText(page, MESSAGE, /^1 tuning changes applied to native preview stack\.$/);
    await nextRender(before);
    const now = await revision();
    expect(uploads.at(-1)!.payload.sourceStackFingerprint).toBe(firstApplied!.fingerprint);
    expect(tileRequests.filter((r) => r === now)).toEqual([]);
  });

  let datapack: Buffer;
  let datapackPath = '';

  it('downloads the export JSON, the preset and the tuned datapack', async () => {
    const bundle = await downloadOf(() => page.click('[data-test="export-json"]'));
    expect(bundle.name).toBe('veyra-vrl-next-tuning-export.json');
    const bundleJson = JSON.parse(bundle.bytes.toString('utf8'));
    expect(bundleJson.schema).toBe('veyra-relief-lab-next.tuning-export.v1');
    expect(bundleJson.changes).toEqual([expect.objectContaining({ resourceId: WARPED, jsonPointer: `/${POINT}`, value: 12, previousValue: 2.5 })]);
    expect(bundleJson.files.map((f: { path: string }) => f.path)).toEqual(['data/deeper_oceans/worldgen/density_function/overworld/warped_factor.json']);

    await page.click('[data-test="tab-presets"]');
    const preset = await downloadOf(() => page.click('[data-test="export-preset"]'));
    expect(preset.name).toBe('veyra-vrl-next-preset.json');
    const presetJson = JSON.parse(preset.bytes.toString('utf8'));
    expect(presetJson.presets[0]).toMatchObject({ id: 'local:local-tuning', overrides: [{ resource: WARPED, value: 12 }] });
    // Both carry the fingerprint of the tuned stack as a client computes it from the baseline it was sent.
    const tuned = structuredClone(baselineUpload().payload);
    tuned.densityFunctions[WARPED].argument2.spline.points[1].value = 12;
    const definitions = stableHash({
      densityFunctions: tuned.densityFunctions,
      noises: tuned.noises,
      noiseGeneratorSettingsJson: tuned.noiseGeneratorSettingsJson,
      biomeSourceJson: tuned.biomeSourceJson,
    });
    expect(presetJson.sourceStackFingerprint).toBe(`${tuned.sourceStackFingerprint}:tuning:${definitions}`);
    expect(bundleJson.sourceStackFingerprint).toBe(presetJson.sourceStackFingerprint);

    const zip = await downloadOf(() => page.click('[data-test="tuning-export-datapack"]'));
    expect(zip.name).toBe('ocean-tuning.tuned-world.zip');
    const done = await waitForText(page, MESSAGE, /^Tuned datapack ZIP prepared with the \d+ Y Height Limit\. Enable it when creating a new world/);
    const limit = Number(/the (\d+) Y Height Limit/.exec(done)![1]);
    const folder = join(home.root, 'downloaded');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'tuned.zip'), zip.bytes);
    expect(execFileSync('unzip', ['-tq', join(folder, 'tuned.zip')], { encoding: 'utf8' })).toMatch(/^No errors detected/);
    const names = execFileSync('unzip', ['-Z1', join(folder, 'tuned.zip')], { encoding: 'utf8' }).trim().split('\n');
    expect(names).toEqual([
      'pack.mcmeta',
      'data/deeper_oceans/worldgen/density_function/overworld/warped_factor.json',
      'data/minecraft/dimension_type/overworld.json',
      'data/minecraft/worldgen/noise_settings/overworld.json',
    ]);
    const dimensionType = JSON.parse(execFileSync('unzip', ['-p', join(folder, 'tuned.zip'), 'data/minecraft/dimension_type/overworld.json'], { encoding: 'utf8' }));
    expect(dimensionType.height).toBe(limit + 64);
    datapack = zip.bytes;
    datapackPath = join(folder, 'tuned.zip');
  });

  it('counts the active changes in the Export workspace and builds both artifacts there', async () => {
    await page.click('.ws-button[data-workspace="export"]');
    expect(await text(page, '[data-artifact="tuning-preset"] .detail')).toMatch(/^1 active changes \|/);
    expect(await page.isDisabled('[data-test="export-datapack"]')).toBe(false);
    const preset = await downloadOf(() => page.click('[data-artifact="tuning-preset"] [data-test="save-json"]'));
    expect(JSON.parse(preset.bytes.toString('utf8')).presets[0].overrides).toHaveLength(1);
    const zip = await downloadOf(() => page.click('[data-test="export-datapack"]'));
    expect(Buffer.compare(zip.bytes, datapack)).toBe(0);
  });

  it('clears the workbench on a hard refresh', async () => {
    await page.click('[data-test="hard"]');
    await openTuning();
    expect(await text(page, MESSAGE)).toBe('Load the active profile stack to inspect numeric tuning controls.');
    expect(await text(page, APPLY_STATE)).toBe('Clean');
    await page.click('.ws-button[data-workspace="export"]');
    expect(await page.isDisabled('[data-test="export-datapack"]')).toBe(true);
    await settle(page);
  });

  /** Share of the map's pixels painted as water. */
  const waterShare = () =>
    page.evaluate((selector) => {
      const canvas = document.querySelector(selector) as HTMLCanvasElement;
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      let water = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 2]! > data[i]! + 40 && data[i + 2]! >= data[i + 1]!) water += 1;
      return water / (data.length / 4);
    }, CANVAS);

  it('switches MDF Mode on through the dialog: an ocean world, a cleared workbench, no warning', async () => {
    const landWater = await waterShare();
    await openTuning();
    await page.click('[data-test="tab-mdf"]');
    expect(await text(page, '[data-test="mdf-state"]')).toBe('MDF disabled');
    await page.click('.toggle:has([data-test="mdf-switch"])');
    await page.waitForSelector('[data-test="mdf-dialog"]');
    expect(await text(page, '#mdf-dialog-title')).toBe('Select More Density Functions');
    zenity.answer(writeMdfJar(home.root));
    const before = await revision();
    await page.click('[data-test="mdf-search"]');
    await page.waitForSelector('[data-test="mdf-dialog"]', { state: 'detached' });
    expect(await text(page, '[data-test="mdf-state"]')).toBe('MDF enabled');
    await nextRender(before);
    expect(uploads.at(-1)!.payload.mdfMode).toBe(true);
    expect(uploads.at(-1)!.payload.warnings.join('\n')).not.toContain('moredfs:');
    // Read as made, Oceania is an ocean world; with its kinds read as zero it was a land world.
    expect(landWater).toBeLessThan(0.3);
    expect(await waterShare()).toBeGreaterThan(0.6);
    await waitForText(page, MESSAGE, /numeric settings loaded\.$/);
    expect(await text(page, APPLY_STATE)).toBe('Clean');
  });

  it('reads the tuned datapack alone, in a second instance, into a stack holding the function as applied', async () => {
    const second = join(home.root, 'Tuned Only');
    mkdirSync(join(second, 'datapacks'), { recursive: true });
    writeMmcPack(second);
    writeFileSync(join(second, 'datapacks', 'tuned.zip'), datapack);
    const uploadsBefore = uploads.length;
    await page.click('.ws-button[data-workspace="sources"]');
    await page.fill('[data-test="profile-path"]', second);
    await page.click('[data-test="load"]');
    await waitForText(page, '[data-test="sources-status"]', /^Loaded Tuned Only/);
    // The pack's noise settings still name Oceania's functions: the map needs the same mods, the
    // loader does not. What matters here is the stack it read.
    await expect.poll(() => uploads.slice(uploadsBefore).find((u) => u.payload.sourceProfilePath)).toBeTruthy();
    const upload = uploads.slice(uploadsBefore).find((u) => u.payload.sourceProfilePath)!;
    expect(upload.payload.sourceProfilePath).toContain('Tuned Only');
    const entry = 'data/deeper_oceans/worldgen/density_function/overworld/warped_factor.json';
    const applied = JSON.parse(execFileSync('unzip', ['-p', datapackPath, entry], { encoding: 'utf8' }));
    expect(upload.payload.densityFunctions[WARPED]).toEqual(applied);
    expect(upload.payload.densityFunctions[WARPED].argument2.spline.points[1].value).toBe(12);
    // A new profile clears the workbench, which loads the new stack by itself.
    await openTuning();
    await waitForText(page, MESSAGE, /numeric settings loaded\.$/);
    expect(await text(page, APPLY_STATE)).toBe('Clean');
    expect(pageErrors).toEqual([]);
  });
});
