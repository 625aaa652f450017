// The Pregen world setup with an existing server folder, and the Chunks tab on the world it
// registers: a server folder made here (the fake server as server.jar, the real 1.18.1 world,
// the companion jar), paths typed or picked through the fake zenity, the checks, the save, a job
// staged from the saved world, then inspection, reset, restore and a protection zone. The program
// runs as on a Linux desktop without JAVA_HOME: its Java is the one on PATH.
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NativePregenControllerClient } from '../src/bridge/nativePregenControllerClient';
import { COMPANION_MOD_POINTER } from '../src/pregen/companionMod';
import type { PregenJobV2 } from '../src/pregen/job';
import type { ManagedWorldProfileV2 } from '../src/pregen/managedWorldProfile';
import { buildRuntimeJob } from '../src/pregen/runtimeJob';
import { skipWithoutProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { installFakeZenity, type FakeZenity } from './fakeZenity';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import {
  CONFIRMATION,
  confirm,
  copyGomcWorld,
  FAKE_SERVER_JAR,
  jdkHome,
  openPregen,
  selectRectangle,
  SETUP,
  SETUP_STATUS,
  statusText,
  programClient,
  waitForStatus,
} from './pregenPage';
import { writeZip } from './zipFixture.mjs';

const RUNTIME_ARTIFACT = 'mods/veyra_pregen-neoforge-0.1.0.jar';
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

/** A server folder: the fake server under each of `jars`, the world, and the companion jar unless left out. */
function writeServer(root: string, withCompanion: boolean, jars = ['server.jar']): string {
  mkdirSync(join(root, 'mods'), { recursive: true });
  for (const jar of jars) copyFileSync(FAKE_SERVER_JAR, join(root, jar));
  copyGomcWorld(join(root, 'world'));
  if (withCompanion) writeZip(join(root, RUNTIME_ARTIFACT), { 'META-INF/neoforge.mods.toml': 'modId="veyra_pregen"\n' });
  return root;
}

/** Every region, entities and poi file of the world's overworld, by relative path. */
function worldFiles(world: string): Map<string, string> {
  const files = new Map<string, string>();
  for (const folder of ['region', 'entities', 'poi']) {
    for (const name of readdirSync(join(world, folder))) files.set(`${folder}/${name}`, sha256(readFileSync(join(world, folder, name))));
  }
  return files;
}

/** A chunk of region 0,0 whose location entry is set (a generated chunk), read from the file itself. */
function generatedChunk(world: string): { x: number; z: number } {
  const header = readFileSync(join(world, 'region', 'r.0.0.mca')).subarray(0, 4096);
  for (let i = 0; i < 1024; i += 1) {
    if (header.readUInt32BE(i * 4) !== 0 && header.readUInt32BE(((i + 1) % 1024) * 4) !== 0 && i % 32 !== 31) return { x: i % 32, z: Math.floor(i / 32) };
  }
  throw new Error('region 0,0 holds no two generated chunks side by side');
}
/** Placeholders and texts of the open world setup that only make sense on Windows. */
async function windowsTraces(page: Page): Promise<string[]> {
  const texts = await page.locator(SETUP).evaluate((dialog) => [
    ...[...dialog.querySelectorAll('input')].map((input) => input.placeholder),
    dialog.textContent ?? '',
  ]);
  return texts.flatMap((text) => text.match(/[A-Z]:[\\/]|Program Files|\.exe\b/g) ?? []);
}

const SERVER_JARS = ['minecraft_server.1.21.1.jar', 'neoforge-21.1.77-installer.jar'];

const factOf = async (page: Page, name: string) => Number(((await page.textContent(`[data-test="chunks-${name}"]`)) ?? '').replace(/,/g, ''));

describe.skipIf(skipWithoutProgram)('Pregen world setup with an existing server, and the Chunks tab', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let zenity: FakeZenity;
  let program: RunningProgram;
  let client: NativePregenControllerClient;
  let page: Page;
  let server: string;
  let bareServer: string;
  const java = join(jdkHome(), 'bin', 'java');
  const pageErrors: string[] = [];
  const profileId = 'gomc-server';

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession((home) => {
      zenity = installFakeZenity(home.root);
      server = writeServer(join(home.root, 'srv'), true);
      bareServer = writeServer(join(home.root, 'bare-srv'), false, SERVER_JARS);
      return { env: { ...zenity.env, PATH: `${join(jdkHome(), 'bin')}:${zenity.env.PATH}` } };
    }));
    client = programClient(program);
    page = await browser.context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await openPregen(page, program);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('fills a typed server folder from its scan; a cancelled picker changes nothing', async () => {
    await page.getByRole('button', { name: 'Add managed world' }).click();
    await page.waitForSelector(SETUP);
    expect(await statusText(page)).toBe('Follow the setup steps to add the managed world.');

    zenity.answer(null);
    await page.click('[aria-label="Browse server folder"]');
    await expect.poll(() => zenity.calls().length).toBe(1);
    await page.waitForFunction(() => !(document.querySelector('[aria-label="Browse server folder"]') as HTMLButtonElement).disabled);
    expect(await page.getByLabel('Server folder', { exact: true }).inputValue()).toBe('');
    expect(await statusText(page)).toBe('Follow the setup steps to add the managed world.');

    expect(await windowsTraces(page)).toEqual([]);
    await page.getByLabel('Server folder', { exact: true }).fill(server);
    await page.getByLabel('Server folder', { exact: true }).press('Enter');
    await page.getByLabel('Server folder', { exact: true }).blur();
    await waitForStatus(page, 'Server folder scanned. Detected values were filled in — review and continue.');
    expect(await page.textContent(SETUP_STATUS)).toContain('Server folder scanned.');
    expect(await page.getByLabel('World folder', { exact: true }).inputValue()).toBe(`${server}/world`);

    await page.getByRole('button', { name: 'Next: Runtime' }).click();
    expect(await page.getByLabel('Java executable', { exact: true }).inputValue()).toBe(java);
    expect(await page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe('server.jar');
    expect(await page.getByLabel('Pregen runtime plugin', { exact: true }).inputValue()).toBe(RUNTIME_ARTIFACT);
    expect(await windowsTraces(page)).toEqual([]);
  });

  it('keeps a picked server JAR relative to the server folder, but not one of another folder that differs in letter case', async () => {
    zenity.answer(`${server}/libs/server.jar`);
    await page.click('[aria-label="Browse server JAR"]');
    await expect.poll(() => page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe('libs/server.jar');
    const otherCase = `${server.toUpperCase()}/libs/server.jar`;
    zenity.answer(otherCase);
    await page.click('[aria-label="Browse server JAR"]');
    await expect.poll(() => page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe(otherCase);
    // Back to the detected one.
    await page.locator('.detected', { hasText: 'Detected:' }).getByRole('button', { name: 'server.jar', exact: true }).click();
    expect(await page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe('server.jar');
  });

  it('derives the id from the name, verifies world and runtime, and saves a world that is selected after', async () => {
    await page.getByRole('button', { name: 'Next: Check & save' }).click();
    await page.getByLabel('Display name', { exact: true }).fill('Gomc Server');
    await page.locator('details.advanced summary').click();
    expect(await page.getByLabel('Profile ID', { exact: true }).inputValue()).toBe(profileId);

    // A text selection dragged from a field out onto the backdrop does not close the dialog.
    const field = (await page.getByLabel('Display name', { exact: true }).boundingBox())!;
    await page.mouse.move(field.x + 5, field.y + field.height / 2);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 5 });
    await page.mouse.up();
    expect(await page.isVisible(SETUP)).toBe(true);

    await page.getByRole('button', { name: 'Verify world' }).click();
    await waitForStatus(page, 'World verified from level.dat.');
    const seedLine = (await page.textContent('[data-test="world-check"]')) ?? '';
    const seed = /Seed: (-?\d+) — the map uses it during area selection\./.exec(seedLine)?.[1];
    expect(seed).toBeDefined();

    await page.getByRole('button', { name: 'Verify runtime' }).click();
    await waitForStatus(page, 'Runtime artifact verified.');
    expect(await page.getByLabel('Runtime SHA-256', { exact: true }).inputValue()).toBe(sha256(readFileSync(join(server, RUNTIME_ARTIFACT))));

    await page.getByRole('button', { name: 'Save managed world' }).click();
    await waitForStatus(page, 'Managed world saved.');
    await page.waitForSelector(SETUP, { state: 'detached' });
    expect(await page.inputValue('[data-test="pregen-profile"]')).toBe(profileId);

    const saved = JSON.parse(readFileSync(join(home.configDir, 'pregen-controller', `managed-world-${profileId}.json`), 'utf8'));
    expect(saved).toMatchObject({ profileId, displayName: 'Gomc Server', worldSeed: seed, serverRoot: server, worldRoot: `${server}/world` });
    expect('externalWorld' in saved).toBe(false);
    expect(saved.runtime).toMatchObject({ javaExecutable: java, serverJar: 'server.jar', runtimeArtifact: RUNTIME_ARTIFACT });
    expect('launchArgsFile' in saved.runtime).toBe(false);
  });

  it('stages a job queued from the saved world through the native checks', async () => {
    await selectRectangle(page, { x: 0, z: 0 }, { x: 1, z: 1 });
    await page.click('[data-test="pregen-enqueue"]');
    const status = await waitForStatus(page, /^job-\d+ added to the queue \(4 chunks\)\.$/);
    const jobId = status.split(' ')[0]!;
    const queue = (await client.loadPregenControllerDocument('queue', 'controller')) as { jobs: PregenJobV2[] };
    const job = queue.jobs.find((candidate) => candidate.jobId === jobId)!;
    await client.stageManagedPregenJob(profileId, buildRuntimeJob(job));
    expect(JSON.parse(readFileSync(join(server, 'config/veyra_pregen/job.json'), 'utf8'))).toMatchObject({ jobId });
  });

  it('warns about a server folder without the companion jar and explains the failed runtime check', async () => {
    await page.click('.tab[data-tab="plan"]');
    await page.click('[data-test="pregen-world-setup"]');
    await page.waitForSelector(SETUP);
    await page.getByLabel('Server folder', { exact: true }).fill(bareServer);
    await page.getByLabel('Server folder', { exact: true }).blur();
    await waitForStatus(
      page,
      'Server folder scanned, but no VEYRA pregen mod was found in mods/. Copy veyra_pregen-*.jar there before the runtime check can pass. ' +
        COMPANION_MOD_POINTER,
    );
    await page.getByRole('button', { name: 'Next: Runtime' }).click();
    await page.waitForSelector('[data-test="no-runtime-mod"]');
    // Two jars and no server.jar: the field asks for one of them instead of naming a jar that is not there.
    expect(await page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe('');
    expect(await page.isDisabled('button:has-text("Next: Check & save")')).toBe(true);
    const detected = page.locator('.detected', { hasText: 'Detected:' }).filter({ has: page.getByRole('button', { name: SERVER_JARS[0]!, exact: true }) });
    expect(await detected.getByRole('button').allTextContents()).toEqual(SERVER_JARS);
    await detected.getByRole('button', { name: SERVER_JARS[0]!, exact: true }).click();
    expect(await page.getByLabel('Server JAR', { exact: true }).inputValue()).toBe(SERVER_JARS[0]);
    await page.getByRole('button', { name: 'Next: Check & save' }).click();
    await page.getByRole('button', { name: 'Verify runtime' }).click();
    await waitForStatus(
      page,
      `The pregen runtime JAR was not found at "${RUNTIME_ARTIFACT}" inside the server folder. Copy the VEYRA pregen mod (e.g. veyra_pregen-neoforge-0.1.0.jar) into the server's mods folder, then verify again. ${COMPANION_MOD_POINTER}`,
    );
    await page.click('[aria-label="Close world setup"]');
    // Back to the saved world, verified again.
    await page.selectOption('[data-test="pregen-profile"]', '');
    await page.selectOption('[data-test="pregen-profile"]', profileId);
    await waitForStatus(page, /^Gomc Server is ready \(seed -?\d+\)\. Choose a target area\.$/);
  });

  it('inspects the real region files: counts over every chunk, a grid of at most 2,048 cells', async () => {
    await selectRectangle(page, { x: -40, z: -40 }, { x: 40, z: 40 });
    await page.click('.tab[data-tab="chunks"]');
    expect(await page.textContent('[data-test="pregen-chunks"]')).toContain('No chunk inspection has been run for this area.');
    await page.getByRole('button', { name: 'Inspect selected chunks' }).click();
    await waitForStatus(page, 'Inspected 6,561 chunk headers.');
    const [existing, partial, missing] = [await factOf(page, 'existing'), await factOf(page, 'partial'), await factOf(page, 'missing')];
    expect(existing + partial + missing).toBe(6_561);
    expect(existing).toBeGreaterThan(0);
    expect(missing).toBeGreaterThan(0);
    expect(await page.locator('[aria-label="Chunk inspection grid"] .cell').count()).toBe(2_048);
    expect(await page.textContent('[data-test="chunk-grid-note"]')).toBe(
      'Grid preview shows the first 2,048 of 6,561 inspected chunks. The Existing / Partial / Missing counts cover all of them.',
    );
  });

  it('backs up and resets chunks with the typed phrase, and restores them byte for byte', async () => {
    // Two generated chunks, next to each other in a row.
    const world = join(server, 'world');
    const { x, z } = generatedChunk(world);
    const before = worldFiles(world);
    await selectRectangle(page, { x, z }, { x: x + 1, z });
    await page.click('.tab[data-tab="chunks"]');
    await page.getByRole('button', { name: 'Inspect selected chunks' }).click();
    await waitForStatus(page, 'Inspected 2 chunk headers.');
    const existingBefore = await factOf(page, 'existing');
    expect(existingBefore).toBe(2);

    await page.getByRole('button', { name: 'Backup and reset' }).click();
    await page.waitForSelector(CONFIRMATION);
    expect(await page.textContent(CONFIRMATION)).toContain('Backup and reset 2 selected chunks?');
    await page.fill('[data-test="pregen-phrase"]', 'RESET Gomc Server');
    expect(await page.isDisabled('[data-test="pregen-confirm"]')).toBe(true);
    await confirm(page, { phrase: `RESET ${profileId}` });
    const status = await waitForStatus(page, /^Reset completed; backup reset-\d+ is restorable\.$/);
    const operationId = /backup (reset-\d+) is/.exec(status)![1]!;
    expect(await page.getByLabel('Operation ID', { exact: true }).inputValue()).toBe(operationId);
    // The grid still shows the inspection made before the reset.
    expect(await factOf(page, 'existing')).toBe(existingBefore);
    expect(worldFiles(world)).not.toEqual(before);

    await page.getByRole('button', { name: 'Inspect selected chunks' }).click();
    await waitForStatus(page, 'Inspected 2 chunk headers.');
    expect(await factOf(page, 'existing')).toBe(0);

    await page.getByRole('button', { name: 'Restore backup' }).click();
    await confirm(page);
    await waitForStatus(page, `Backup ${operationId} restored.`);
    expect(worldFiles(world)).toEqual(before);
  });

  it('asks before inspecting more than 262,144 chunks', async () => {
    await selectRectangle(page, { x: 0, z: 0 }, { x: 512, z: 511 });
    await page.click('.tab[data-tab="chunks"]');
    await page.getByRole('button', { name: 'Inspect selected chunks' }).click();
    await page.waitForSelector(CONFIRMATION);
    expect(await page.textContent(CONFIRMATION)).toContain('Inspect a large area?');
    expect(await page.textContent(CONFIRMATION)).toContain('262,656 chunks will be materialized for inspection.');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForSelector(CONFIRMATION, { state: 'detached' });
    expect(await page.textContent('[data-test="pregen-chunks"]')).toContain('No chunk inspection has been run for this area.');
  });

  it('refuses a reset over a protected zone unless its id is typed in Override IDs', async () => {
    const { x, z } = generatedChunk(join(server, 'world'));
    const stored = (await client.loadPregenControllerDocument('managed_world', profileId)) as unknown as ManagedWorldProfileV2;
    const zone = {
      id: 'spawn-core',
      dimensionId: 'minecraft:overworld',
      source: 'manual' as const,
      selection: { kind: 'rectangle' as const, from: { x, z }, to: { x, z } },
      overrideAllowed: true,
    };
    await client.savePregenControllerDocument('managed_world', profileId, { ...stored, protectionZones: [zone] } as unknown as Record<string, unknown>);
    const world = join(server, 'world');
    const before = worldFiles(world);

    await selectRectangle(page, { x, z }, { x: x + 1, z });
    await page.click('.tab[data-tab="chunks"]');
    await page.getByRole('button', { name: 'Backup and reset' }).click();
    await confirm(page, { phrase: `RESET ${profileId}` });
    await waitForStatus(page, "chunk reset intersects protected zone 'spawn-core'");
    expect(worldFiles(world)).toEqual(before);

    await page.getByText('Protection overrides').click();
    await page.getByLabel('Override IDs', { exact: true }).fill(' spawn-core , ,');
    await page.getByRole('button', { name: 'Backup and reset' }).click();
    await confirm(page, { phrase: `RESET ${profileId}` });
    await waitForStatus(page, /^Reset completed; backup reset-\d+ is restorable\.$/);
    expect(existsSync(join(world, 'region'))).toBe(true);
    expect(worldFiles(world)).not.toEqual(before);
    expect(pageErrors).toEqual([]);
  });
});
