// The Pregen world setup from a launcher instance: a fixture instance (NeoForge 21.1.77 in
// mmc-pack.json, the real 1.18.1 world in saves, four mods), a NeoForge repository on loopback
// HTTPS that serves the fake installer, and the fake server booting the result. Install with
// the EULA consent, the runtime step, the save; then a sync that keeps a companion jar copied by
// hand, and a failing boot whose repair reinstalls.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programPath, skipWithoutProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { installFakeZenity } from './fakeZenity';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { confirm, CONFIRMATION, copyGomcWorld, jdkHome, openPregen, SETUP, statusText, waitForStatus } from './pregenPage';
import { endInputAndStop } from './stopChild';
import { HANG_GUARD_MS } from '../src/testing/hangGuard';
import { writeZip } from './zipFixture.mjs';

const REPOSITORY = resolve(programPath, '../../pregen/runner/tests/fakes/vrl_fake_neoforge_repository');
const VERSION = '21.1.77';
const COMPANION = 'veyra_pregen-neoforge-0.1.0.jar';
const modsToml = (clientSideOnly: boolean) => ({ 'META-INF/neoforge.mods.toml': `clientSideOnly=${clientSideOnly}\n[[mods]]\nmodId="fixture"\n` });

/** The instance: one server-side mod, one declared client-only, a known client mod, and one the server refuses at boot. */
function writeInstance(root: string): string {
  const game = join(root, '.minecraft');
  mkdirSync(join(game, 'mods'), { recursive: true });
  mkdirSync(join(game, 'saves'), { recursive: true });
  writeFileSync(
    join(root, 'mmc-pack.json'),
    JSON.stringify({ formatVersion: 1, components: [{ uid: 'net.minecraft', version: '1.21.1' }, { uid: 'net.neoforged', version: VERSION }] }),
  );
  copyGomcWorld(join(game, 'saves', 'gomc'));
  writeZip(join(game, 'mods', 'terrain-server.jar'), modsToml(false));
  writeZip(join(game, 'mods', 'shinyhud.jar'), modsToml(true));
  writeZip(join(game, 'mods', 'Sodium-0.6.jar'), { 'fabric.mod.json': '{}' });
  writeZip(join(game, 'mods', 'clientthing.jar'), { 'com/example/Thing.class': 'cafebabe' });
  return root;
}

interface Repository {
  args: string[];
  installs(): number;
  /** Lies in the repository's own temporary folder. */
  authorityFile: string;
  stop(): Promise<void>;
}

async function startRepository(): Promise<Repository> {
  const child: ChildProcess = spawn(REPOSITORY, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let stdout = '';
  child.stdout!.on('data', (chunk) => (stdout += String(chunk)));
  const line = await new Promise<RegExpExecArray>((resolveLine, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`gave up after ${HANG_GUARD_MS / 1000} s waiting for the repository's address`)),
      HANG_GUARD_MS,
    );
    child.stdout!.on('data', () => {
      const match = /^VRL repository: (\S+) (\S+)$/m.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolveLine(match);
      }
    });
  });
  return {
    args: ['--neoforge-maven', line[1]!, '--neoforge-authorities', line[2]!],
    installs: () => stdout.split('\n').filter((text) => text === 'VRL installer served').length,
    authorityFile: line[2]!,
    stop: () => endInputAndStop(child),
  };
}

const provisionButton = '[data-test="provision"]';

describe.skipIf(skipWithoutProgram || !existsSync(REPOSITORY))('Pregen world setup from a launcher instance', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let repository: Repository;
  let program: RunningProgram;
  let page: Page;
  let instance: string;
  let serverRoot = '';
  const java = join(jdkHome(), 'bin', 'java');
  const pageErrors: string[] = [];

  beforeAll(async () => {
    ({ browser, home, program } = await startProgramSession(async (home) => {
      const zenity = installFakeZenity(home.root);
      instance = writeInstance(join(home.root, 'instances', 'Fixture Pack'));
      repository = await startRepository();
      return { env: { ...zenity.env, JAVA_HOME: jdkHome() }, args: repository.args };
    }));
    page = await browser.context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await openPregen(page, program);
  });

  afterAll(async () => {
    await page?.close();
    await program?.stop();
    await repository?.stop();
    await browser?.close();
    // Stopped, the repository leaves nothing in the temporary folder.
    if (repository) expect(existsSync(dirname(repository.authorityFile))).toBe(false);
  });

  it('scans the instance: the NeoForge version, its world, its server folder and the client-only mods', async () => {
    await page.getByRole('button', { name: 'Add managed world' }).click();
    await page.waitForSelector(SETUP);
    await page.getByRole('button', { name: /^Pregenerate a singleplayer world/ }).click();
    expect(await statusText(page)).toBe('Select the Minecraft instance that holds the world you want to pregenerate.');
    await page.getByLabel('Minecraft instance', { exact: true }).fill(instance);
    await page.getByLabel('Minecraft instance', { exact: true }).blur();
    await waitForStatus(page, `NeoForge ${VERSION} · 4 mods (2 client-only) · 1 worlds found. NeoForge ${VERSION} still needs to be installed.`);
    expect(await page.textContent('[data-test="instance-line"]')).toBe(`NeoForge ${VERSION} · 4 mods · 1 worlds`);
    expect(await page.getByLabel('World to pregenerate', { exact: true }).inputValue()).toBe(join(instance, '.minecraft', 'saves', 'gomc'));
    serverRoot = await page.getByLabel('Pregen server folder', { exact: true }).inputValue();
    expect(serverRoot).not.toBe('');
    const mods = page.locator('[data-test="client-only-mods"]');
    expect(await mods.locator('summary').textContent()).toBe('2 of 4 mods go to the server');
    expect((await mods.locator('li code').allTextContents()).sort()).toEqual(['Sodium-0.6.jar', 'shinyhud.jar']);
    // Java is the last blocker.
    expect(await page.getAttribute(provisionButton, 'title')).toBe('Select the Java executable that runs the server.');
    await page.getByLabel('Java executable', { exact: true }).fill(java);
    expect(await page.isEnabled(provisionButton)).toBe(true);
    expect((await page.textContent(provisionButton))?.trim()).toBe(`Install NeoForge ${VERSION} server`);
  });

  it('installs with the EULA consent, copies the server-side mods and disables the one the boot refuses', async () => {
    await page.click(provisionButton);
    await page.waitForSelector(CONFIRMATION);
    expect(await page.textContent(CONFIRMATION)).toContain(`Install a NeoForge ${VERSION} server?`);
    expect(await page.isDisabled('[data-test="pregen-confirm"]')).toBe(true);
    await confirm(page, { eula: true });
    await waitForStatus(page, 'Server ready: 1 mods synchronized (3 client-only skipped). Continue to the runtime step.');
    expect(repository.installs()).toBe(1);
    const disabled = page.locator('[data-test="disabled-mods"]');
    expect(await disabled.locator('summary').textContent()).toBe('1 mods disabled after the server test');
    expect(await disabled.locator('li').allTextContents()).toEqual(['clientthing.jar']);
    expect(existsSync(join(serverRoot, 'mods', 'terrain-server.jar'))).toBe(true);
    expect(existsSync(join(serverRoot, 'mods', 'Sodium-0.6.jar'))).toBe(false);
    expect(readFileSync(join(serverRoot, 'eula.txt'), 'utf8')).toContain('eula=true');

    await page.getByRole('button', { name: 'Next: Runtime' }).click();
    expect(await page.getByLabel('Launch arguments', { exact: true }).inputValue()).toBe(
      `libraries/net/neoforged/neoforge/${VERSION}/unix_args.txt`,
    );
    await page.getByRole('button', { name: 'Back' }).click();
  });

  it('syncs and checks again, keeping a companion jar copied into the server by hand', async () => {
    writeZip(join(serverRoot, 'mods', COMPANION), { 'META-INF/neoforge.mods.toml': 'modId="veyra_pregen"\n' });
    expect((await page.textContent(provisionButton))?.trim()).toBe(`Sync mods and check NeoForge ${VERSION} server`);
    await page.click(provisionButton);
    expect(await page.textContent(CONFIRMATION)).toContain(`Sync and check the existing NeoForge ${VERSION} server?`);
    await confirm(page, { eula: true });
    await waitForStatus(page, 'Server ready: 1 mods synchronized (3 client-only skipped). Continue to the runtime step.');
    expect(existsSync(join(serverRoot, 'mods', COMPANION))).toBe(true);
    expect(repository.installs()).toBe(1);
  });

  it('saves the world with its launch arguments, outside the server folder', async () => {
    await page.getByRole('button', { name: 'Next: Runtime' }).click();
    await page.getByRole('button', { name: 'Next: Check & save' }).click();
    await page.getByLabel('Display name', { exact: true }).fill('Fixture Pack world');
    await page.getByRole('button', { name: 'Verify world' }).click();
    await waitForStatus(page, 'World verified from level.dat.');
    await page.getByRole('button', { name: 'Verify runtime' }).click();
    await waitForStatus(page, 'Runtime artifact verified.');
    await page.getByRole('button', { name: 'Save managed world' }).click();
    await waitForStatus(page, 'Managed world saved.');
    const saved = JSON.parse(readFileSync(join(home.configDir, 'pregen-controller', 'managed-world-fixture-pack-world.json'), 'utf8'));
    expect(saved).toMatchObject({ externalWorld: true, serverRoot, worldRoot: join(instance, '.minecraft', 'saves', 'gomc'), minecraftVersion: '1.21.1' });
    expect(saved.runtime).toMatchObject({ javaExecutable: java, launchArgsFile: `libraries/net/neoforged/neoforge/${VERSION}/unix_args.txt` });
  });

  it('offers the repair after a failing boot, and the repair reinstalls the server', async () => {
    writeFileSync(join(serverRoot, 'fake-server.properties'), 'mode=early-exit\n');
    await page.click('[data-test="pregen-world-setup"]');
    await page.waitForSelector(SETUP);
    await page.click(provisionButton);
    await confirm(page, { eula: true });
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent?.trim() === 'Repair and re-check server', provisionButton);
    expect(await statusText(page)).not.toMatch(/^Server ready/);
    await page.click(provisionButton);
    expect(await page.textContent(CONFIRMATION)).toContain(`Repair the NeoForge ${VERSION} server?`);
    await confirm(page, { eula: true });
    await expect.poll(() => repository.installs()).toBe(2);
    await page.waitForFunction((selector) => !(document.querySelector(selector) as HTMLButtonElement).disabled, provisionButton);
    expect(pageErrors).toEqual([]);
  });
});
