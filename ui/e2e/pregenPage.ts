// Helpers of the end-to-end tests of the Pregen workspace: the JDK and the fake server of the
// build, a world copied from the real data, the workspace's status line and dialogs, and the
// page's own bridge posting to the program from the test.
import { cpSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { createNativeBridge } from '../src/bridge/nativeBridge';
import { setNativePregenControllerInvoker } from '../src/bridge/nativePregenControllerClient';
import { dataFolder } from '../src/testing/dataFolders';
import { programPath, type RunningProgram } from './desktopProgram';

const buildDir = resolve(dirname(programPath), '..');

/** The fake NeoForge server (a Java program) the build made for the tests. */
export const FAKE_SERVER_JAR = join(buildDir, 'pregen/runner/tests/fakes/fake-neoforge-server.jar');
export const FAKE_INSTALLER_JAR = join(buildDir, 'pregen/runner/tests/fakes/fake-neoforge-installer.jar');

/** The JDK the build found: its java, followed through links, two folders up. */
export function jdkHome(): string {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
  const java = /^Java_JAVA_EXECUTABLE:FILEPATH=(.+)$/m.exec(cache)?.[1] ?? '/usr/bin/java';
  return dirname(dirname(realpathSync(java)));
}

/** Copies the real 1.18.1 world with its region, entities and poi files to `target`. */
export function copyGomcWorld(target: string): void {
  cpSync(join(dataFolder('VRL_REALDATA_DIR'), 'worlds/gomc-1_18_1-world'), target, { recursive: true });
}

export const STATUS = '[data-test="pregen-status"]';
export const SETUP = '[data-test="world-setup"]';
export const SETUP_STATUS = '[data-test="world-setup-status"]';
export const CONFIRMATION = '[data-test="pregen-confirmation"]';

export async function openPregen(page: Page, program: RunningProgram): Promise<void> {
  await page.goto(program.url);
  await page.waitForSelector('.shell[data-phase="ready"]');
  await page.click('.ws-button[data-workspace="pregen"]');
  await page.waitForSelector('[data-test="pregen-workspace"]');
}

/** Waits until the status line reads exactly `expected`, or matches it. */
export async function waitForStatus(page: Page, expected: string | RegExp): Promise<string> {
  const [pattern, flags] =
    typeof expected === 'string' ? [`^${expected.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, ''] : [expected.source, expected.flags];
  try {
    await page.waitForFunction(
      ([selector, source, sourceFlags]) => new RegExp(source!, sourceFlags).test(document.querySelector(selector!)?.textContent?.trim() ?? ''),
      [STATUS, pattern, flags],
      { polling: 50 },
    );
  } catch (error) {
    throw new Error(`status "${await statusText(page)}" never matched ${String(expected)}: ${String(error)}`);
  }
  return statusText(page);
}

export async function statusText(page: Page): Promise<string> {
  return ((await page.textContent(STATUS)) ?? '').trim();
}

/** Confirms the open confirmation, typing its phrase and ticking the EULA when asked. */
export async function confirm(page: Page, options: { phrase?: string; eula?: boolean } = {}): Promise<void> {
  await page.waitForSelector(CONFIRMATION);
  if (options.eula) await page.check('[data-test="pregen-eula"]');
  if (options.phrase !== undefined) await page.fill('[data-test="pregen-phrase"]', options.phrase);
  await page.click('[data-test="pregen-confirm"]');
  await page.waitForSelector(CONFIRMATION, { state: 'detached' });
}

/** The page's client functions, posting to the program from the test. */
export function useProgramBridge(program: RunningProgram): void {
  const address = new URL(program.url);
  const bridge = createNativeBridge({
    fetch: (input, init) => fetch(new URL(String(input), program.origin), init),
    location: { hash: address.hash, pathname: address.pathname, search: address.search, origin: address.origin },
  });
  setNativePregenControllerInvoker(bridge.invoke);
}

/** Fills a rectangle of chunks into the Plan panel's coordinate fields, which selects it. */
export async function selectRectangle(page: Page, from: { x: number; z: number }, to: { x: number; z: number }): Promise<void> {
  await page.click('.tab[data-tab="plan"]');
  await page.getByRole('button', { name: 'Rectangle', exact: true }).click();
  const details = page.locator('details.section', { hasText: 'Coordinates / precision' });
  if (!(await details.evaluate((node) => (node as HTMLDetailsElement).open))) await details.locator('summary').click();
  await page.fill('[data-test="pregen-center-x"]', String(from.x));
  await page.fill('[data-test="pregen-center-z"]', String(from.z));
  await page.getByLabel('End chunk X', { exact: true }).fill(String(to.x));
  await page.getByLabel('End chunk Z', { exact: true }).fill(String(to.z));
}
