// The Pregen workspace after a restart of the program (a new program on the same home), with the
// Java fake of the NeoForge server: a job started from the Queue while the form names no world,
// whose server the Server card then stops; and a job kept active because its server from before
// the restart still holds the world, whose status line gives way once the job completes.
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { skipWithoutProgram, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { openPregen, programClient, statusText, waitForStatus } from './pregenPage';
import { companionFolder, fakePace, fakeRuns, PROFILE_ID, pregenQueueControls, SEED, ServerProcesses, WORLD_NAME, writeFakeServerFolder } from './pregenRun';
import { startProgramSession, stopProgramSession } from './programSession';

describe.skipIf(skipWithoutProgram)('the Pregen workspace after a restart of the program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  let server = '';
  const processes = new ServerProcesses();
  const { tab, row, startJob, selectWorld, setRadius, enqueue } = pregenQueueControls(() => page, (text) => waitForStatus(page, text), processes);
  const READY = `${WORLD_NAME} is ready (seed ${SEED}). Choose a target area.`;

  /** A new program on the same home, and a new page on it; servers it started keep running. */
  async function restart() {
    await page.close();
    await program.stop();
    program = await startProgram(home);
    page = await browser.context.newPage();
    await openPregen(page, program);
  }

  /** Replaces the companion mod's status document as the mod does: whole, by a rename. */
  function writeModStatus(status: Record<string, unknown>) {
    const folder = companionFolder(server);
    writeFileSync(join(folder, 'status.json.next'), JSON.stringify(status));
    renameSync(join(folder, 'status.json.next'), join(folder, 'status.json'));
  }

  beforeAll(async () => {
    let document: Record<string, unknown> = {};
    ({ browser, home, program } = await startProgramSession((programHome) => {
      server = join(programHome.root, 'server');
      document = writeFakeServerFolder(server, 100);
    }));
    await programClient(program).savePregenControllerDocument('managed_world', PROFILE_ID, document);
    page = await browser.context.newPage();
    await openPregen(page, program);
  });

  afterAll(async () => {
    for (const pid of processes.pids()) processes.killIfAlive(pid);
    await stopProgramSession(page, program, browser);
  });

  it('with no world in the form, Graceful Stop on the Server card stops the server of a job started from the Queue', async () => {
    await selectWorld(READY);
    await setRadius(2);
    const job = await enqueue();
    await restart();
    await waitForStatus(page, '1 managed world available. Select one to begin.');
    await expect(page.inputValue('[data-test="pregen-profile"]')).resolves.toBe('');
    const pid = await startJob(job);
    // Completed, its server stays up: the Server card offers to stop it.
    await page.waitForSelector('[data-test="pregen-live"] :text("No active pregeneration job.")');
    await expect(page.textContent('[data-test="live-server-notice"]')).resolves.toBe(
      `Its server (PID ${pid}) still runs and holds the world. Stop it with Graceful Stop before resetting chunks or starting another job of this world.`,
    );
    await expect(page.textContent('[data-test="pregen-summary"]')).resolves.toMatch(/^No managed worldWorld/);
    await page.click('[data-card="Server"] button:text-is("Graceful Stop")');
    await waitForStatus(page, 'Graceful server stop requested.');
    await processes.ended(pid);
    await page.waitForSelector('[data-card="Server"]', { state: 'detached' });
    await tab('Queue');
    await page.waitForSelector('[data-test="runner-label"]:text-is("Idle")');
    await expect(row(job).getAttribute('data-status')).resolves.toBe('completed');
  });

  it('the start-up line of a job whose world its server still holds gives way once the job completes', async () => {
    // The world free again, whatever the test before left running.
    await processes.endAll();
    // A chunk every ten minutes: the test writes the mod's status of the end itself.
    fakePace(server, 600_000);
    await selectWorld(READY);
    await setRadius(2);
    const job = await enqueue();
    const pid = await startJob(job);
    await fakeRuns(server, job);
    await restart();
    const holder = `Process ${pid} holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process ${pid}), or close the game.`;
    await waitForStatus(page, `${job} stays active because its world is still held. ${holder}`);

    await tab('Live');
    await page.waitForSelector('[data-test="pregen-live"] [data-card="Live progress"]');
    writeModStatus({ jobId: job, state: 'completed', generated: 13, total: 13, percent: 100, heartbeatAtEpochMillis: Date.now() });
    await page.waitForSelector('[data-test="pregen-live"] :text("No active pregeneration job.")');
    await expect(statusText(page)).resolves.toBe(`${job} completed.`);

    // Stopped as the page says, the server lets the world go: the Runner card reads Idle, and the line still holds.
    processes.killIfAlive(pid, 'SIGTERM');
    await processes.ended(pid);
    await tab('Queue');
    await page.waitForSelector('[data-test="runner-label"]:text-is("Idle")');
    await expect(row(job).getAttribute('data-status')).resolves.toBe('completed');
    await expect(statusText(page)).resolves.toBe(`${job} completed.`);
  });
});
