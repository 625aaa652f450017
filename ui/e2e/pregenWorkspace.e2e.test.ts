// The Pregen workspace against the program and the Java fake of the NeoForge server with its
// companion mod: a server folder made here, a copy of a real 1.18.1 world, the world stored
// through the bridge. One program home serves the file; the program is restarted once.
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync, gzipSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createNativeBridge, type CommandInvoker } from '../src/bridge/nativeBridge';
import { createProgramHome, programExists, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';
import { canvasBox, commandOf, workspaceButton, workspacePanel } from './mapPage';
import { confirm, selectRectangle } from './pregenPage';
import {
  companionFolder,
  fakePace,
  fakeRuns,
  fakeStarts,
  fakeStatus,
  PROFILE_ID,
  pregenQueueControls,
  readControl,
  SEED,
  ServerProcesses,
  sha256,
  WORLD_NAME,
  writeFakeServerFolder,
} from './pregenRun';
import { decodeChunkPresenceResponse } from '../src/bridge/chunkPresenceDecoder';
import { waitUntil } from '../src/testing/hangGuard';

const STATUS = '[data-test="pregen-status"]';

describe.skipIf(!programExists)('the Pregen workspace against the program and the fake server', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  let invoke: CommandInvoker;
  const statusReads: number[] = [];
  const failedRequests: string[] = [];
  let root: string;
  let server: string;
  let world: string;
  const processes = new ServerProcesses();

  async function statusLine(): Promise<string> {
    return ((await page.textContent(STATUS)) ?? '').trim();
  }

  async function waitForStatus(text: string | RegExp): Promise<string> {
    const pattern = typeof text === 'string' ? `^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$` : text.source;
    try {
      const handle = await page.waitForFunction(
        ([selector, source]) => {
          const line = document.querySelector(selector)?.textContent?.trim() ?? '';
          return new RegExp(source).test(line) ? line : false;
        },
        [STATUS, pattern] as [string, string],
        { polling: 50 },
      );
      return (await handle.jsonValue()) as string;
    } catch (error) {
      throw new Error(`status line "${await statusLine()}" never matched ${pattern}; failed requests: ${failedRequests.join(', ')}; program: ${program.stderr().slice(-1500)}`, { cause: error });
    }
  }

  async function openPregen() {
    await page.click(workspaceButton('pregen'));
    await page.waitForSelector('[data-test="pregen-workspace"]', { state: 'visible' });
  }

  const { tab, row, jobStatus, jobMenu, startJob, selectWorld, setRadius, enqueue } = pregenQueueControls(() => page, waitForStatus, processes);

  /** Until the program, too, has seen the server end (it reaps its child when asked). */
  async function serverEnded(pid: number) {
    await processes.ended(pid);
    let running: number | null = null;
    await waitUntil(`the program to see server ${pid} end`, async () => {
      const status = (await invoke('managed_pregen_runner_status', { profileId: PROFILE_ID })) as { running: boolean; pid: number | null };
      running = status.pid;
      return !status.running;
    }).catch((error: Error) => {
      throw new Error(`${error.message}: the program still runs server ${running} after ${pid} ended`);
    });
  }

  async function killServer(pid: number) {
    processes.killIfAlive(pid);
    await serverEnded(pid);
  }

  /** Ends every server started here; the program answers for its latest one only. */
  async function endServers() {
    for (const pid of processes.pids()) processes.killIfAlive(pid);
    for (const pid of processes.pids()) await serverEnded(pid);
  }

  /** A circle of the radius around the chunk, typed into the coordinate fields. */
  async function circleAround(x: number, z: number, radius: number) {
    await setRadius(radius);
    await page.fill('[data-test="pregen-center-x"]', String(x));
    await page.fill('[data-test="pregen-center-z"]', String(z));
  }

  /** The area as the Plan's coordinate fields hold it. */
  async function areaFields() {
    const value = async (field: string) => Number(await page.inputValue(`[data-test="pregen-${field}"]`));
    return { x: await value('center-x'), z: await value('center-z'), radius: await value('radius') };
  }

  /** The middle of a handle mark of the area drawn on the map (a circle's: 0 its centre, 1 its radius). */
  async function handleMark(index: number) {
    const box = (await page.locator('[data-test="pregen-area-handle"]').nth(index).boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }

  async function dragOnMap(from: { x: number; y: number }, to: { x: number; y: number }) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await page.mouse.up();
  }

  /** Edit on Map with the current area, a drag, then Apply Area: answers the area applied. */
  async function editOnMap(drag: () => Promise<void>) {
    await tab('Plan');
    await page.click('button:text-is("Edit on Map")');
    await page.waitForSelector('[data-test="pregen-area-handle"]');
    await drag();
    await page.click('[data-test="pregen-apply"]');
    await waitForStatus(/^[\d,]+ chunks selected on the map\.$/);
    return areaFields();
  }

  /** The SHA-256 of each region, entities and poi file of the region r.0.0 that exists. */
  function regionZeroFiles(): Record<string, string> {
    const files: Record<string, string> = {};
    for (const folder of ['region', 'entities', 'poi']) {
      const path = join(world, folder, 'r.0.0.mca');
      if (existsSync(path)) files[folder] = sha256(readFileSync(path));
    }
    return files;
  }

  async function openPage() {
    page = await browser.context.newPage();
    page.on('request', (request) => {
      if (commandOf(request.url()) === 'read_managed_pregen_status') statusReads.push(Date.now());
    });
    page.on('requestfailed', (request) => failedRequests.push(`${commandOf(request.url())}: ${request.failure()?.errorText}`));
    await page.goto(program.url);
    await page.waitForSelector('.shell[data-phase="ready"]');
    await openPregen();
  }

  async function startTheProgram() {
    program = await startProgram(home);
    const address = new URL(program.url);
    invoke = createNativeBridge({
      fetch: (input, init) => fetch(new URL(String(input), program.origin), init),
      location: { hash: address.hash, pathname: address.pathname, search: address.search, origin: address.origin },
    }).invoke;
  }

  beforeAll(async () => {
    home = createProgramHome();
    root = home.root;
    server = join(root, 'server');
    world = join(server, 'world');
    const document = writeFakeServerFolder(server, 100);
    await startTheProgram();
    await invoke('save_pregen_controller_document', { kind: 'managed_world', documentId: PROFILE_ID, document });
    browser = await launchBrowser();
    await openPage();
  });

  afterAll(async () => {
    for (const pid of processes.pids()) processes.killIfAlive(pid);
    await page?.close();
    await program?.stop();
    await browser?.close();
  });

  it('lists the stored world; selecting it checks world and runtime and moves the map to its seed', async () => {
    await waitForStatus('1 managed world available. Select one to begin.');
    await selectWorld(`${WORLD_NAME} is ready (seed ${SEED}). Choose a target area.`);
    await expect(page.textContent('[data-test="pregen-summary"]')).resolves.toBe(`${WORLD_NAME}Worldminecraft:overworldDimensionReadyRuntime0 waitingQueue`);
    await expect(page.textContent('[data-test="map-notice"]')).resolves.toBe("Map switched to the managed world's seed so the drawn area matches the real terrain.");
    await page.click(workspaceButton('map'));
    // Beyond 2^53: the seed stays text all the way.
    await expect(page.inputValue('[data-test="map-seed"]')).resolves.toBe(SEED);
    // The seed read from level.dat is stored with the world, whose identity agrees.
    const stored = (await invoke('load_pregen_controller_document', { kind: 'managed_world', documentId: PROFILE_ID })) as { worldSeed: string };
    expect(stored.worldSeed).toBe(SEED);
    await openPregen();
  });

  it('takes a circle drawn on the map, Escape dropping the drag under way, and the current viewport', async () => {
    await page.click('button:text-is("Draw on Map")');
    await page.waitForSelector(workspacePanel('map'), { state: 'visible' });
    await page.waitForSelector('[data-test="pregen-toolbar"]');
    const box = await canvasBox(page);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + 120, centre.y, { steps: 6 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await expect(page.locator('[data-test="pregen-apply"]').isDisabled()).resolves.toBe(true);
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + 60, centre.y + 20, { steps: 6 });
    await page.mouse.up();
    const drawn = /^([\d,]+) chunks/.exec((await page.textContent('[data-test="pregen-toolbar-summary"]'))!.trim())![1]!;
    await page.click('[data-test="pregen-apply"]');
    await waitForStatus(`${drawn} chunks selected on the map.`);
    await expect(page.locator('[data-card="Target area"] .card-sub').textContent()).resolves.toBe(`${drawn} chunks`);
    await expect(page.locator('[data-test="pregen-area-summary"] strong').textContent()).resolves.toBe('Circle');

    await page.click('button:text-is("Use current viewport")');
    const line = await waitForStatus(/^[\d,]+ chunks selected on the map\.$/);
    expect(line).not.toBe(`${drawn} chunks selected on the map.`);
    await expect(page.locator('[data-test="pregen-area-summary"] strong').textContent()).resolves.toBe('Rectangle');
  });

  it('Enter applies an area drawn after Clear, though the click left the focus on Clear', async () => {
    await tab('Plan');
    await page.click('button:text-is("Edit on Map")');
    await page.waitForSelector('[data-test="pregen-area-handle"]');
    const summary = async () => ((await page.textContent('[data-test="pregen-toolbar-summary"] strong')) ?? '').trim();
    await page.click('[data-test="pregen-clear"]');
    await page.waitForSelector('[data-test="pregen-area-handle"]', { state: 'detached' });
    const box = await canvasBox(page);
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await dragOnMap(centre, { x: centre.x + 60, y: centre.y + 20 });
    const drawn = await summary();
    expect(drawn).toMatch(/^[1-9][\d,]* chunks$/);
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-test'))).resolves.toBe('pregen-clear');
    await page.keyboard.press('Enter');
    // Either the drawing ends with the area applied, or Enter pressed Clear again.
    await page.waitForFunction(() => {
      const count = document.querySelector('[data-test="pregen-toolbar-summary"] strong')?.textContent?.trim();
      return count === undefined || count.startsWith('0 ');
    });
    await expect(page.locator('[data-test="pregen-toolbar"]').count(), 'the drawing is still open: Enter pressed Clear').resolves.toBe(0);
    await waitForStatus(`${drawn} selected on the map.`);
    await expect(page.locator('[data-card="Target area"] .card-sub').textContent()).resolves.toBe(drawn);
  });

  it('Enter on Cancel, reached by Shift+Tab from Apply Area, cancels the drawing', async () => {
    await circleAround(0, 0, 8);
    await tab('Plan');
    await page.click('button:text-is("Edit on Map")');
    await page.waitForSelector('[data-test="pregen-area-handle"]');
    const box = await canvasBox(page);
    const outside = { x: box.x + box.width / 2 - 250, y: box.y + box.height / 2 + 200 };
    await dragOnMap(outside, { x: outside.x + 30, y: outside.y });
    await page.focus('[data-test="pregen-apply"]');
    await page.keyboard.press('Shift+Tab');
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-test'))).resolves.toBe('pregen-cancel');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-test="pregen-toolbar"]', { state: 'detached' });
    expect(await areaFields(), 'Enter applied the area drawn instead of cancelling it').toEqual({ x: 0, z: 0, radius: 8 });
  });

  it('moves, resizes and redraws an area already drawn, on the map', async () => {
    await circleAround(0, 0, 8);
    expect(await areaFields()).toEqual({ x: 0, z: 0, radius: 8 });
    // A press inside the area carries it along.
    const moved = await editOnMap(async () => {
      const centre = await handleMark(0);
      await dragOnMap(centre, { x: centre.x + 90, y: centre.y + 45 });
    });
    expect(moved.radius).toBe(8);
    expect(moved.x).toBeGreaterThan(0);
    expect(moved.z).toBeGreaterThan(0);
    // Its radius handle resizes it where it is.
    const resized = await editOnMap(async () => {
      const handle = await handleMark(1);
      await dragOnMap(handle, { x: handle.x + 60, y: handle.y });
    });
    expect({ x: resized.x, z: resized.z }).toEqual({ x: moved.x, z: moved.z });
    expect(resized.radius).toBeGreaterThan(8);
    // A press outside draws a new one there.
    const redrawn = await editOnMap(async () => {
      const box = await canvasBox(page);
      const outside = { x: box.x + box.width / 2 - 250, y: box.y + box.height / 2 + 200 };
      await dragOnMap(outside, { x: outside.x + 30, y: outside.y });
    });
    expect(redrawn.x).toBeLessThan(0);
    expect(redrawn.z).toBeGreaterThan(resized.z);
    expect(redrawn.radius).toBeLessThan(resized.radius);
    await expect(page.locator('[data-test="pregen-area-summary"] strong').textContent()).resolves.toBe('Circle');
  });

  it('does not apply an area drawn for another dimension than the one now chosen', async () => {
    await page.click('button:text-is("Draw on Map")');
    await page.waitForSelector('[data-test="pregen-toolbar"]');
    await openPregen();
    await page.selectOption('[data-test="pregen-dimension"]', 'minecraft:the_nether');
    await waitForStatus('Area cleared for minecraft:the_nether.');
    await page.click(workspaceButton('map'));
    const box = await canvasBox(page);
    await page.mouse.move(box.x + 200, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 260, box.y + 240, { steps: 4 });
    await page.mouse.up();
    await page.click('[data-test="pregen-apply"]');
    await waitForStatus('Map area was not applied because the managed world or dimension changed.');
    await page.selectOption('[data-test="pregen-dimension"]', 'minecraft:overworld');
    await waitForStatus('Area cleared for minecraft:overworld.');
  });

  let first = '';
  let copy = '';
  let restartedJob = '';

  it('refuses custom limits outside the protocol; queues with a preset', async () => {
    await setRadius(2);
    await page.click('[data-resources="custom"]');
    await page.fill('[data-test="pregen-custom-workers"]', '257');
    await page.click('[data-test="pregen-enqueue"]');
    await waitForStatus('Pregen runtime limits are outside the protocol bounds.');
    await expect(page.textContent('[data-test="pregen-summary"]')).resolves.toContain('0 waiting');
    await page.click('[data-resources="balanced"]');
    first = await enqueue();
    expect(await statusLine()).toBe(`${first} added to the queue (13 chunks).`);
    await jobMenu(first, 'Duplicate');
    const duplicated = await waitForStatus(`Duplicate applied to ${first}.`);
    expect(duplicated).toBeTruthy();
    copy = (await page.locator('[data-job]').nth(1).getAttribute('data-job'))!;
    expect(copy).toMatch(new RegExp(`^${first}-copy-\\d+$`));
  });

  it('starts only once confirmed, writes eula.txt, follows the run until it completes and starts nothing else', async () => {
    await tab('Queue');
    await row(first).locator('[data-test="job-main"]').click();
    const confirm = page.locator('[data-test="pregen-confirm"]');
    await expect(page.textContent('[data-test="pregen-confirmation"] h3')).resolves.toBe(`Start pregeneration for ${WORLD_NAME}?`);
    await page.fill('[data-test="pregen-phrase"]', `start ${PROFILE_ID}`);
    await expect(confirm.isDisabled()).resolves.toBe(true);
    await page.fill('[data-test="pregen-phrase"]', `START ${PROFILE_ID}`);
    await expect(confirm.isDisabled()).resolves.toBe(true);
    // A text selection dragged out of the dialog onto the backdrop.
    const message = await page.locator('[data-test="pregen-confirmation"] .message').boundingBox();
    await page.mouse.move(message!.x + 5, message!.y + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 5 });
    await page.mouse.up();
    await expect(page.locator('[data-test="pregen-confirmation"]').isVisible()).resolves.toBe(true);
    expect(existsSync(join(server, 'eula.txt'))).toBe(false);
    await page.check('[data-test="pregen-eula"]');
    const readsBefore = statusReads.length;
    await confirm.click();
    const line = await waitForStatus(/^Runner started with PID \d+\.$/);
    processes.remember(Number(/PID (\d+)/.exec(line)![1]));
    expect(readFileSync(join(server, 'eula.txt'), 'utf8')).toMatch(/^eula=true$/m);
    await page.waitForSelector('[data-test="pregen-live"] [data-card="Live progress"]');
    await page.waitForSelector('[data-test="pregen-live"] :text("No active pregeneration job.")');
    // Several reads while it ran, and none once it had completed.
    expect(statusReads.length - readsBefore).toBeGreaterThanOrEqual(2);
    const afterDone = statusReads.length;
    await tab('Queue');
    await expect(jobStatus(first)).resolves.toBe('completed');
    await expect(jobStatus(copy)).resolves.toBe('queued');
    await tab('Live');
    await page.waitForTimeout(2000);
    expect(statusReads.length).toBe(afterDone);
    expect(fakeStarts(server)).toBe(1);
    expect(fakeStatus(server)).toMatchObject({ jobId: first, state: 'completed', generated: 13 });
  });

  it('pauses, resumes and cancels through control.json; moves, removes', async () => {
    await endServers();
    fakePace(server, 400);
    await tab('Plan');
    await setRadius(8);
    const second = await enqueue();
    const pid = await startJob(second);
    await fakeRuns(server, second);
    await page.click('[data-test="pregen-live"] button:text-is("Pause")');
    await waitForStatus(`Pause applied to ${second}.`);
    expect(readControl(server)).toEqual({ command: 'pause', jobId: second });
    await waitUntil('the fake to pause', () => fakeStatus(server).state === 'paused');
    await tab('Queue');
    await row(second).locator('[data-test="job-main"]:text-is("Resume")').click();
    await waitForStatus(`Resume applied to ${second}.`);
    expect(readControl(server)).toEqual({ command: 'resume', jobId: second });
    await waitUntil('the fake to resume', () => fakeStatus(server).state === 'running');
    await jobMenu(second, 'Cancel job');
    await page.click('[data-test="pregen-confirm"]');
    await waitForStatus(`Cancel applied to ${second}.`);
    expect(readControl(server)).toEqual({ command: 'cancel', jobId: second });
    await waitUntil('the fake to cancel', () => fakeStatus(server).state === 'cancelled');
    await expect(jobStatus(second)).resolves.toBe('aborted');

    // Cancelled, its server stays up and keeps the world: the page shows it and offers Graceful Stop.
    await expect(page.textContent('[data-test="runner-label"]')).resolves.toBe('Running');
    await expect(page.textContent('[data-test="runner-detail"]')).resolves.toBe(`Server PID ${pid} runs ${WORLD_NAME}.`);
    await tab('Live');
    await page.waitForSelector(
      `[data-test="live-server-notice"]:text-is("Its server (PID ${pid}) still runs and holds the world. Stop it with Graceful Stop before resetting chunks or starting another job of this world.")`,
    );
    // A chunk reset meets the world's lock and says what holds it.
    const before = regionZeroFiles();
    await selectRectangle(page, { x: 5, z: 0 }, { x: 5, z: 0 });
    const resetChunk = async () => {
      await tab('Chunks');
      await page.getByRole('button', { name: 'Backup and reset' }).click();
      await confirm(page, { phrase: `RESET ${PROFILE_ID}` });
    };
    await resetChunk();
    await waitForStatus(`managed world appears to be running; session.lock is held. Its server (PID ${pid}) still runs: stop it with Graceful Stop in the Live tab, then try again.`);
    expect(regionZeroFiles()).toEqual(before);
    // Stopped from the page, the server frees the world: the reset goes through, and its backup puts it back.
    await tab('Live');
    await page.click('[data-card="Server"] button:text-is("Graceful Stop")');
    await waitForStatus('Graceful server stop requested.');
    await page.waitForSelector('[data-card="Server"]', { state: 'detached' });
    expect(processes.isAlive(pid)).toBe(false);
    await tab('Queue');
    await expect(page.textContent('[data-test="runner-label"]')).resolves.toBe('Idle');
    await resetChunk();
    const reset = await waitForStatus(/^Reset completed; backup reset-\d+ is restorable\.$/);
    const operationId = /backup (reset-\d+) is/.exec(reset)![1]!;
    await page.getByRole('button', { name: 'Restore backup' }).click();
    await confirm(page);
    await waitForStatus(`Backup ${operationId} restored.`);
    expect(regionZeroFiles()).toEqual(before);

    const third = await enqueue();
    await tab('Queue');
    await jobMenu(third, 'Move up');
    await waitForStatus(`Higher priority applied to ${third}.`);
    await expect(row(third).locator('small').textContent()).resolves.toMatch(/ · priority 1$/);
    await jobMenu(third, 'Move down');
    await waitForStatus(`Lower priority applied to ${third}.`);
    await expect(row(third).locator('small').textContent()).resolves.not.toContain('priority');
    await row(first).locator('[data-test="job-main"]:text-is("Remove")').click();
    await waitForStatus(`Removed from the list applied to ${first}.`);
    await expect(row(first).count()).resolves.toBe(0);
  });

  it('an invalid status is written once; a server killed from outside is shown stopped within two reads, and Cancel says so', async () => {
    await endServers();
    // A chunk every ten minutes: the fake writes no status of its own while the test writes one.
    fakePace(server, 600_000);
    const pid = await startJob(copy);
    await fakeRuns(server, copy);

    await tab('Live');
    await page.evaluate((selector) => {
      const log: string[] = [];
      (window as unknown as { statusLog: string[] }).statusLog = log;
      const target = document.querySelector(selector)!;
      new MutationObserver(() => log.push(target.textContent?.trim() ?? '')).observe(target, { childList: true, characterData: true, subtree: true });
    }, STATUS);
    const statusLog = () => page.evaluate(() => (window as unknown as { statusLog: string[] }).statusLog);
    const reads = async (count: number) => {
      const from = statusReads.length;
      await waitUntil(`${count} more status reads`, () => statusReads.length >= from + count);
    };
    writeFileSync(join(companionFolder(server), 'status.json'), '{"jobId": ');
    const invalid = await waitForStatus(/^invalid managed pregen status: /);
    // Another message in between: the same failure read again must not replace it.
    await page.click('[data-test="pregen-live"] button:text-is("Graceful Stop")');
    await waitForStatus('Graceful server stop requested.');
    await reads(2);
    expect((await statusLog()).filter((line) => line === invalid)).toHaveLength(1);
    const heartbeat = Date.now();
    writeFileSync(join(companionFolder(server), 'status.json'), JSON.stringify({ jobId: copy, state: 'running', generated: 5, total: 13, etaSeconds: 36, heartbeatAtEpochMillis: heartbeat }));
    await page.waitForSelector('[data-test="live-chunks"]:text-is("5 / 13")');
    await expect(page.textContent('[data-test="live-eta"]')).resolves.toBe('36s');
    // The heartbeat reads as the time it was, not as milliseconds.
    const shownHeartbeat = (await page.textContent('[data-test="live-heartbeat"]'))!;
    expect(shownHeartbeat).toBe(await page.evaluate((ms) => new Intl.DateTimeFormat(undefined, { timeStyle: 'medium' }).format(new Date(ms)), heartbeat));
    writeFileSync(join(companionFolder(server), 'status.json'), '{"jobId": ');
    await reads(1);
    await waitForStatus(invalid);
    expect((await statusLog()).filter((line) => line === invalid)).toHaveLength(2);

    // Killed from outside: the page says the server stopped, keeps its last progress, drops the ETA.
    const readsBefore = statusReads.length;
    processes.killIfAlive(pid);
    await processes.ended(pid);
    await page.waitForSelector('[data-test="live-state"]:text-is("Server stopped")');
    expect(statusReads.length - readsBefore).toBeLessThanOrEqual(2);
    await expect(page.textContent('[data-test="live-server-notice"]')).resolves.toBe(
      `The server stopped. Its last heartbeat was at ${shownHeartbeat}. Start the job to run it again, or cancel it.`,
    );
    await expect(page.textContent('[data-test="live-chunks"]')).resolves.toBe('5 / 13');
    await expect(page.textContent('[data-test="live-eta"]')).resolves.toBe('--');
    await expect(page.locator('[data-test="pregen-live"] button:text-is("Graceful Stop")').count()).resolves.toBe(0);
    await expect(page.locator('[data-test="pregen-live"] button:text-is("Start")').count()).resolves.toBe(1);
    await tab('Queue');
    await expect(jobStatus(copy)).resolves.toBe('active');
    await expect(page.textContent('[data-test="runner-label"]')).resolves.toBe('Stopped');
    await expect(row(copy).locator('[data-test="job-main"]').textContent()).resolves.toMatch(/^\s*Start\s*$/);

    await tab('Live');
    await page.click('[data-test="pregen-live"] button:text-is("Cancel")');
    await page.click('[data-test="pregen-confirm"]');
    await waitForStatus(`Cancel applied to ${copy}: its server had stopped, so the runner was not told.`);
    await tab('Queue');
    await expect(jobStatus(copy)).resolves.toBe('aborted');
    // The next server starts without a status document, as a fresh one would.
    rmSync(join(companionFolder(server), 'status.json'));
  });

  it('runs a stored reset job on the real region files without a launch', async () => {
    // The world's lock is free once the servers' processes are gone.
    await processes.endAll();
    const chunks = [
      { x: 0, z: 0 },
      { x: 1, z: 0 },
    ];
    const presence = async () =>
      decodeChunkPresenceResponse((await invoke('inspect_managed_world_chunks', { profileId: PROFILE_ID, dimensionId: 'minecraft:overworld', chunks })) as Uint8Array).map(
        (c) => c.terrain,
      );
    expect(await presence()).toEqual([true, true]);
    // A fresh workspace reads the queue the test stored.
    await page.click('[data-test="dock-toggle"]');
    await page.waitForSelector('.dock-nav', { state: 'detached' });
    const queue = (await invoke('load_pregen_controller_document', { kind: 'queue', documentId: 'controller' })) as { jobs: Record<string, unknown>[] };
    const fingerprint = sha256(readFileSync(join(world, 'level.dat')));
    queue.jobs.push({
      schema: 'veyra-relief-lab.pregen-job.v2',
      jobId: 'job-reset',
      profileId: PROFILE_ID,
      profileFingerprint: fingerprint,
      dimensionId: 'minecraft:overworld',
      operation: 'reset',
      selection: { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 1, z: 0 } },
      selectionKey: '{"kind":"rectangle","from":{"x":0,"z":0},"to":{"x":1,"z":0}}',
      chunkCount: 2,
      priority: 0,
      createdAt: 1,
      status: 'queued',
      resourceProfile: 'balanced',
      resourceLimits: { maxWorkers: 24, chunksPerTick: 4, minTicksBetweenBatches: 0 },
    });
    await invoke('save_pregen_controller_document', { kind: 'queue', documentId: 'controller', document: queue });
    await page.click('[data-test="dock-toggle"]');
    await openPregen();
    await selectWorld(`${WORLD_NAME} is ready (seed ${SEED}). Choose a target area.`);
    const launchesBefore = fakeStarts(server);
    await tab('Queue');
    await row('job-reset').locator('[data-test="job-main"]').click();
    await expect(page.textContent('[data-test="pregen-confirmation"] h3')).resolves.toBe(`Reset and run for ${WORLD_NAME}?`);
    await page.fill('[data-test="pregen-phrase"]', `RESET ${PROFILE_ID}`);
    await page.click('[data-test="pregen-confirm"]');
    await waitForStatus('Reset job job-reset completed with a restorable backup.');
    await expect(jobStatus('job-reset')).resolves.toBe('completed');
    expect(await presence()).toEqual([false, false]);
    expect(existsSync(join(home.configDir, 'chunk-operations', PROFILE_ID, 'reset-job-reset'))).toBe(true);
    expect(fakeStarts(server)).toBe(launchesBefore);
  });

  it('after a restart shows the server still running for its world with its progress and how to stop it; stopped, the job starts again', async () => {
    fakePace(server, 400);
    await tab('Plan');
    await setRadius(8);
    const job = await enqueue();
    restartedJob = job;
    const pid = await startJob(job);
    await fakeRuns(server, job);
    await page.close();
    await program.stop();
    expect(processes.isAlive(pid)).toBe(true);
    await startTheProgram();
    await openPage();
    const holder = `Process ${pid} holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process ${pid}), or close the game.`;
    await waitForStatus(`${job} stays active because its world is still held. ${holder}`);
    // The cards name its world again.
    await expect(page.textContent('[data-test="pregen-summary"]')).resolves.toMatch(new RegExp(`^${WORLD_NAME}Worldminecraft:overworldDimensionReadyRuntime\\d+ waitingQueue$`));
    await tab('Queue');
    await expect(jobStatus(job)).resolves.toBe('active');
    await expect(page.textContent('[data-test="runner-label"]')).resolves.toBe('Running');
    await expect(page.textContent('[data-test="runner-detail"]')).resolves.toBe(holder);
    // Its progress, from the status it writes.
    await tab('Live');
    await page.waitForSelector(`[data-test="live-server-notice"]:text-is("${holder}")`);
    const generated = async () => Number(/^(\d+) \//.exec((await page.textContent('[data-test="live-chunks"]')) ?? '')?.[1] ?? -1);
    const first = await generated();
    await page.waitForFunction(
      ([selector, from]) => Number(/^(\d+) \//.exec(document.querySelector(selector!)?.textContent ?? '')?.[1] ?? -1) > Number(from),
      ['[data-test="live-chunks"]', String(first)],
    );
    // A reset meets the lock and says what holds the world.
    await selectRectangle(page, { x: 5, z: 0 }, { x: 5, z: 0 });
    await tab('Chunks');
    await page.getByRole('button', { name: 'Backup and reset' }).click();
    await confirm(page, { phrase: `RESET ${PROFILE_ID}` });
    await waitForStatus(
      `managed world appears to be running; session.lock is held. Process ${pid} holds it: a server started before this run of VRL, or a game that has the world open. Stop that server (type stop in its console, or end process ${pid}) or close the game, then try again.`,
    );

    // Ended as the page says, it is shown stopped, and its job starts again.
    process.kill(pid, 'SIGTERM');
    await processes.ended(pid);
    await tab('Live');
    await page.waitForSelector('[data-test="live-state"]:text-is("Server stopped")');
    // The status of the server that ended may show as its last progress, but never as the next one's.
    writeFileSync(join(companionFolder(server), 'status.json'), JSON.stringify({ jobId: job, state: 'running', generated: 150, total: 197, heartbeatAtEpochMillis: Date.now() - 60_000 }));
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { chunksSeen: string[] }).chunksSeen = seen;
      const text = (test: string) => document.querySelector(`[data-test="${test}"]`)?.textContent?.trim() ?? '';
      new MutationObserver(() => seen.push(`${text('live-state')}: ${text('live-chunks')}`)).observe(document.body, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    await page.click('[data-test="pregen-live"] button:text-is("Start")');
    await page.fill('[data-test="pregen-phrase"]', `START ${PROFILE_ID}`);
    await page.click('[data-test="pregen-confirm"]');
    const line = await waitForStatus(/^Runner started with PID \d+\.$/);
    const last = Number(/PID (\d+)/.exec(line)![1]);
    processes.remember(last);
    await fakeRuns(server, job);
    await page.waitForSelector('[data-test="live-state"]:text-is("running")');
    const seen = await page.evaluate(() => (window as unknown as { chunksSeen: string[] }).chunksSeen);
    expect(seen.filter((line) => line.endsWith(': 150 / 197') && !line.startsWith('Server stopped'))).toEqual([]);
    await page.click('[data-test="pregen-live"] button:text-is("Graceful Stop")');
    await waitForStatus('Graceful server stop requested.');
    await processes.ended(last);
    await page.waitForSelector('[data-test="live-state"]:text-is("Server stopped")');
    await tab('Queue');
    await expect(jobStatus(job)).resolves.toBe('active');
  });

  it('a changed level.dat keeps Add to Queue disabled; collapsing the dock gives a fresh workspace', async () => {
    const levelDat = join(world, 'level.dat');
    writeFileSync(levelDat, gzipSync(gunzipSync(readFileSync(levelDat)), { level: 1 }));
    await page.click('[data-test="dock-toggle"]');
    await page.waitForSelector('.dock-nav', { state: 'detached' });
    await page.click('[data-test="dock-toggle"]');
    await openPregen();
    // Its server was ended under it: the fresh workspace's start-up pauses it.
    await waitForStatus(`${restartedJob} was interrupted by a previous shutdown and is now paused. Resume it from the Queue.`);
    await expect(page.locator('[data-test="pregen-area-summary"] strong').textContent()).resolves.toBe('No target area selected');
    await expect(page.inputValue('[data-test="pregen-profile"]')).resolves.toBe('');
    await selectWorld(`${WORLD_NAME}: the world changed since setup. Open World setup and save it again.`);
    await expect(page.locator('[data-test="pregen-area-summary"] strong').textContent()).resolves.toBe('No target area selected');
    await setRadius(2);
    await expect(page.locator('[data-card="Review & queue"] [data-state]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-state')))).resolves.toEqual([
      'pass',
      'pass',
      'pass',
      'pass',
    ]);
    await expect(page.locator('[data-test="pregen-enqueue"]').isDisabled()).resolves.toBe(true);
  });
});
