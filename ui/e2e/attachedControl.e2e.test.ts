// Attached control against the real desktop program, its page open in headless Chromium: an
// outside client finds the program through its discovery file and drives the page's command
// service over the control socket (the profile, the Tuning workspace, region analytics, AutoTune).
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachedRequest, readDiscoveryFiles, sendAttached, type DiscoveryRecord } from './attachedClient.mjs';
import { writeMmcPack, zipDatapack } from './instanceFixture';
import { programExists, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { settle, waitForReady } from './mapPage';
import { waitUntil } from '../src/testing/hangGuard';

const WARPED = 'deeper_oceans:overworld/warped_factor#/argument2/spline/points/1/value';
const KEYS = ['protocol', 'sessionId', 'pid', 'pipeName', 'nonce', 'ready'];

describe.skipIf(!programExists)('attached control against the desktop program', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  let sessions: string;
  let record: DiscoveryRecord;
  let discoveryPath: string;
  let requests = 0;
  const pageErrors: string[] = [];

  const answer = async (command: string, extra: Record<string, unknown> = {}) =>
    JSON.parse(await sendAttached(record.pipeName, attachedRequest(record, `r-${++requests}`, command, extra)));

  /** The map's render revision as its status line shows it ("rev <revision>"). */
  const shownRevision = async () => ((await page.textContent('[data-test="revision"]')) ?? '').trim().replace(/^rev /, '');

  /** Polls the discovery file until `ready` says what is wanted. */
  async function waitForReadyFlag(ready: boolean) {
    return waitUntil(`one discovery file saying ready ${ready}`, () => {
      const files = readDiscoveryFiles(sessions);
      return files.length === 1 && files[0]!.record.ready === ready && files[0]!;
    });
  }

  beforeAll(async () => {
    let instance = '';
    ({ browser, home, program } = await startProgramSession((home) => {
      sessions = join(home.configDir, 'control-sessions');
      instance = join(home.root, 'Ocean Attached');
      mkdirSync(join(instance, 'datapacks'), { recursive: true });
      writeMmcPack(instance);
      zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
    }));
    const announced = await waitForReadyFlag(false);
    expect(Object.keys(announced.record)).toEqual(KEYS);
    page = await browser.context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(program.url);
    const ready = await waitForReadyFlag(true);
    record = ready.record;
    discoveryPath = ready.path;
    await waitForReady(page);
    await page.click('.ws-button[data-workspace="sources"]');
    await page.fill('[data-test="profile-path"]', instance);
    await page.click('[data-test="load"]');
    await page.waitForFunction(() => /^Loaded Ocean Attached/.test(document.querySelector('[data-test="sources-status"]')?.textContent?.trim() ?? ''), null, {
      polling: 50,
    });
    await settle(page);
  });

  afterAll(async () => {
    await stopProgramSession(page, program, browser);
  });

  it('announces six keys, ready once the page listens, and answers a command the page does not serve byte for byte', async () => {
    expect(record.ready).toBe(true);
    expect(record.pipeName).toBe(join(home.env.XDG_RUNTIME_DIR!, `veyra-vrl-${record.sessionId}.sock`));
    const text = await sendAttached(record.pipeName, attachedRequest(record, 'v-1', 'viewport.get'));
    expect(text).toBe(
      '{"error":{"code":"COMMAND_UNSUPPORTED","message":"Unsupported VRL command: viewport.get"},"ok":false,' +
        `"requestId":"v-1","schema":"veyra.vrl.cli-response.v1","sessionId":"${record.sessionId}","stateRevision":0}`,
    );
  });

  it('inspects the loaded profile', async () => {
    const inspected = await answer('profile.inspect');
    expect(inspected).toMatchObject({ ok: true, sessionId: record.sessionId, stateRevision: 0 });
    expect(inspected.result.snapshot.sourcePath).toContain('Ocean Attached');
    expect(inspected.result.renderRevision).toBe(await shownRevision());
  });

  it('reads the Tuning workspace: all changes, one control, and a control that is not there', async () => {
    expect(await answer('tuning.get')).toMatchObject({ ok: true, result: { changes: [] } });
    const control = await answer('tuning.get', { payload: { control: WARPED } });
    expect(control).toMatchObject({ ok: true, result: { control: WARPED, resourceKind: 'density_function' } });
    expect(typeof control.result.value).toBe('number');
    expect(await answer('tuning.get', { payload: { control: '#x' } })).toMatchObject({
      ok: false,
      error: { code: 'COMMAND_FAILED', message: 'Control #x was not found.' },
    });
  });

  it('sets a control at the page revision only, a text as its number, a non-numeric value only raising the counter', async () => {
    const set = (value: unknown, stateRevision?: number) =>
      answer('tuning.set', { payload: { mutation: { control: WARPED, value } }, ...(stateRevision === undefined ? {} : { stateRevision }) });
    const before = await shownRevision();
    const first = await set(3, 0);
    expect(first).toMatchObject({ ok: true, stateRevision: 1, result: { control: WARPED, value: 3 } });
    expect(first.result.previewRevision).not.toBe(before);
    expect(Number(first.result.previewRevision.split(':').pop())).toBeGreaterThan(Number(before.split(':').pop()));
    expect(await set(4, 0)).toMatchObject({
      ok: false,
      stateRevision: 1,
      error: { code: 'STATE_REVISION_CONFLICT', message: 'Expected state revision 1, received 0' },
    });
    expect(await set(4)).toMatchObject({ ok: false, error: { message: 'Expected state revision 1, received -1' } });
    expect(await set('0.5', 1)).toMatchObject({ ok: true, stateRevision: 2 });
    expect(await answer('tuning.get', { payload: { control: WARPED } })).toMatchObject({ result: { value: 0.5 } });
    expect(await set('deep', 2)).toMatchObject({ ok: true, stateRevision: 3 });
    expect(await answer('tuning.get', { payload: { control: WARPED } })).toMatchObject({ result: { value: 0.5 } });
    expect((await answer('tuning.get')).result.changes).toHaveLength(1);
  });

  it('turns a native refusal of a region scan into COMMAND_FAILED', async () => {
    expect(await answer('analytics.region')).toMatchObject({
      ok: false,
      error: { code: 'COMMAND_FAILED', message: 'grid_size must be positive' },
    });
  });

  it('explains an idle AutoTune job', async () => {
    expect(await answer('autotune.explain')).toMatchObject({
      ok: true,
      result: { jobKind: 'autotune', status: 'idle', summary: 'autotune job is idle.', result: null },
    });
  });

  it('removes its discovery file at exit', async () => {
    expect(pageErrors).toEqual([]);
    await program.stop();
    expect(existsSync(discoveryPath)).toBe(false);
    expect(existsSync(record.pipeName)).toBe(false);
  });
});
