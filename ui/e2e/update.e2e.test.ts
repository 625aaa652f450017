// The update cycle against the running program and a signed loopback channel: the card, the
// installation with its progress, the hand-off to a stand-in updater (the program ends with 0),
// the start-up confirmation after the restart, and an updater that cannot start.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { createProgramHome, programExists, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { endInputAndStop } from './stopChild';
import { waitUntil } from '../src/testing/hangGuard';

const channelPath = resolve(
  process.env.VRL_BUILD_DIR ?? resolve(__dirname, '../../build'),
  'app/update/vrl_update_test_channel',
);

interface TestChannel {
  /** The program's options that point it at this channel. */
  args: string[];
  record: string;
  release(): void;
  /** The folder the channel records in, and its authority file, in a folder of its own. */
  folder: string;
  authorities: string;
  stop(): Promise<void>;
}

async function startChannel(mode: 'recording' | 'unstartable'): Promise<TestChannel> {
  const folder = mkdtempSync(join(tmpdir(), 'vrl-e2e-channel-'));
  const child: ChildProcess = spawn(channelPath, [folder, mode], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise<string>((resolveLine, reject) => {
    createInterface({ input: child.stdout! }).once('line', resolveLine);
    child.once('exit', (code) => reject(new Error(`test channel exited with ${code}`)));
  });
  const where = JSON.parse(line) as { host: string; publicKey: string; authorities: string; record: string };
  return {
    args: ['--update-host', where.host, '--update-public-key', where.publicKey, '--update-authorities', where.authorities],
    record: where.record,
    release: () => child.stdin!.write('release\n'),
    folder,
    authorities: where.authorities,
    stop: async () => {
      await endInputAndStop(child);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** The card of a freshly opened page, with every text its progress lines showed recorded. */
async function openCard(browser: HeadlessBrowser, program: RunningProgram): Promise<Page> {
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { vrlUpdateTexts: string[] }).vrlUpdateTexts = seen;
    new MutationObserver(() => {
      for (const selector of ['.vrl-update-message', '.vrl-update-percent']) {
        const text = document.querySelector(selector)?.textContent;
        if (text && !seen.includes(text)) seen.push(text);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(program.url);
  await page.waitForSelector('.vrl-update-prompt[role="dialog"][aria-label="Relief Lab update available"]');
  return page;
}

/** Every file of that name under `root`. */
function findFiles(root: string, name: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(root, { withFileTypes: true, recursive: true })) {
    if (entry.name === name) found.push(join(entry.parentPath, entry.name));
  }
  return found;
}

const running: { stop(): Promise<void> }[] = [];
afterEach(async () => {
  for (const item of running.splice(0).reverse()) await item.stop();
});

describe.skipIf(!programExists)('update cycle', () => {
  it('installs through the stand-in updater, ends with 0, and confirms after the restart', async () => {
    const channel = await startChannel('recording');
    running.push(channel);
    const browser = await launchBrowser();
    running.push({ stop: () => browser.close() });
    const home: ProgramHome = createProgramHome();
    const program = await startProgram(home, {}, channel.args);
    running.push(program);

    const page = await openCard(browser, program);
    expect(await page.textContent('.vrl-update-prompt header strong')).toBe('Relief Lab 1.0.0-beta.4');
    expect(await page.textContent('.vrl-update-notes')).toBe('Smoother map panning.');

    await page.click('button.vrl-update-install');
    // The package is held back: nothing has come yet.
    await page.waitForSelector('text=Preparing update...');
    expect(await page.textContent('.vrl-update-percent')).toBe('0% · VRL will restart automatically');
    expect(await page.isVisible('button.vrl-update-install')).toBe(false);
    channel.release();

    expect(await program.exited).toBe(0);
    const texts = await page.evaluate(() => (window as unknown as { vrlUpdateTexts: string[] }).vrlUpdateTexts);
    // The hand-off's own message is sent as the program ends; the exit lets the stream hand it over.
    for (const message of ['Preparing update...', 'Downloading update', 'Verifying signed package', 'Closing VRL and starting updater']) {
      expect(texts).toContain(message);
    }
    expect(texts).toContain('100% · VRL will restart automatically');

    // The stand-in ran with exactly the journal switch.
    const record = await waitUntil('the updater record', () => existsSync(channel.record) && readFileSync(channel.record, 'utf8'));
    const args = record.slice(0, record.indexOf('--env--\n')).split('\n').slice(0, -1);
    const [journalPath] = findFiles(home.root, 'journal.json');
    expect(journalPath).toBeDefined();
    expect(args).toEqual(['--journal', journalPath]);
    const staging = dirname(journalPath!);
    const journalText = readFileSync(journalPath!, 'utf8');
    const journal = JSON.parse(journalText);
    expect(Object.keys(journal)).toEqual([
      'schema', 'sessionId', 'targetVersion', 'parentPid', 'installDir', 'applicationPath', 'stagingDir', 'confirmationPath', 'phase',
    ]);
    expect(journal.phase).toBe('prepared');
    expect(journal.parentPid).toBe(program.pid);
    expect(journal.stagingDir).toBe(staging);
    expect(existsSync(join(staging, 'journal.json.tmp'))).toBe(false);

    // The restart the updater makes: this build, confirmed once by its page.
    const restarted = await startProgram(home, {}, [
      ...channel.args,
      '--update-session', journal.sessionId,
      '--update-version', '1.0.0-beta.3',
      '--update-confirmation', journal.confirmationPath,
    ]);
    running.push(restarted);
    await openCard(browser, restarted);
    const confirmed = await waitUntil('the confirmation file', () => existsSync(journal.confirmationPath) && readFileSync(journal.confirmationPath, 'utf8'));
    expect(confirmed).toBe(`${journal.sessionId}:1.0.0-beta.3`);
  });

  it('keeps the program running when the updater cannot start', async () => {
    const channel = await startChannel('unstartable');
    running.push(channel);
    const browser = await launchBrowser();
    running.push({ stop: () => browser.close() });
    const home = createProgramHome();
    const program = await startProgram(home, {}, channel.args);
    running.push(program);

    let ended = false;
    void program.exited.then(() => (ended = true));
    const page = await openCard(browser, program);
    channel.release();
    await page.click('button.vrl-update-install');
    await page.waitForSelector('.vrl-update-error');
    expect(await page.textContent('.vrl-update-error')).toBe('Cannot start updater: No such file or directory');
    expect(await page.isVisible('button.vrl-update-install')).toBe(true);
    expect(await page.isVisible('button.vrl-update-later')).toBe(true);
    const [journalPath] = findFiles(home.root, 'journal.json');
    expect(journalPath).toBeDefined();
    expect(existsSync(join(dirname(journalPath!), 'Relief Lab Updater.bootstrap.exe'))).toBe(true);
    expect(ended).toBe(false);

    // Stopped, the channel leaves nothing in the temporary folder.
    await channel.stop();
    expect(existsSync(dirname(channel.authorities))).toBe(false);
    expect(existsSync(channel.folder)).toBe(false);
  });
});
