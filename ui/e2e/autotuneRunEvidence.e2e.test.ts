// What the AutoTune workspace shows of a tuner run, against the real desktop program in headless
// Chromium: an instance of 1.21.1 with the deeper-oceans datapack. The program's learning commands
// stay disabled; the page's learning client reaches the in-memory learning store of the module
// tests instead, which answers the four commands a run calls and the two of interval hints in the
// program's place. So a Biome Tuner run measures real worldgen from its baseline to its report: the
// tuner badges count goal rows and intents, say "running" while the run goes (held at its first
// observation), and the Meta tab's last run card, run history, safety contract and applied
// overrides fill from the report. The Learning hints card offers the known resources of the
// selected sources, and adds and removes hints through the store.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { discoveryEntry, inMemoryLearningStore } from '../src/testing/targetMixTesting';
import { importDiscoveryReport, loadProfile, loadTuningStack, openAutoTuneTab, temperatureOctaveControl, text, waitForText } from './autotunePage';
import { skipWithoutProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { HeadlessBrowser } from './headlessBrowser';
import { startProgramSession, stopProgramSession } from './programSession';
import { writeMmcPack, zipDatapack } from './instanceFixture';
import { commandOf, waitForReady } from './mapPage';
import { HANG_GUARD_MS } from '../src/testing/hangGuard';

const STORE_COMMANDS =
  /\/invoke\/(load_learning_knowledge|record_learning_run|record_learning_observation|finish_learning_run|upsert_learning_hint|delete_learning_hint)$/;
const EXCLUDED = 'deeper_oceans:overworld/warped_factor';

/** Resolves with the promise, or fails naming what did not come within the guard. */
async function awaited<T>(promise: Promise<T>, what: string, ms = HANG_GUARD_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const guard = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not come within ${ms / 1000} s`)), ms);
  });
  try {
    return await Promise.race([promise, guard]);
  } finally {
    clearTimeout(timer);
  }
}

describe.skipIf(skipWithoutProgram)('a tuner run in the AutoTune workspace, with an in-memory learning store', () => {
  let browser: HeadlessBrowser;
  let home: ProgramHome;
  let program: RunningProgram;
  let page: Page;
  const pageErrors: string[] = [];
  const store = inMemoryLearningStore();
  // The run's first observation is held until the test has seen the run going.
  let announceHeld: () => void = () => {};
  const held = new Promise<void>((resolve) => (announceHeld = resolve));
  let release: () => void = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  let observations = 0;

  async function answer(command: string | undefined, { request, profileKey, hintId }: any): Promise<unknown> {
    switch (command) {
      case 'load_learning_knowledge':
        return store.loadKnowledge(request);
      case 'record_learning_run':
        return store.recordRun(request.profile, request.run);
      case 'record_learning_observation':
        await store.recordObservation(request);
        observations += 1;
        if (observations === 1) {
          announceHeld();
          await released;
        }
        return undefined;
      case 'finish_learning_run':
        return store.finishRun(request);
      case 'upsert_learning_hint':
        return store.upsertHint(request);
      case 'delete_learning_hint':
        return store.deleteHint(profileKey, hintId);
      case undefined:
        break;
    }
    throw new Error(`not a learning store command: ${command}`);
  }

  async function learningStore(route: Route) {
    const request = route.request();
    try {
      const reply = await answer(commandOf(request.url()), JSON.parse(request.postData() ?? '{}'));
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply ?? null) });
    } catch (error) {
      await route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ kind: 'failed', message: String(error) }) });
    }
  }

  const badge = (tab: string) => text(page, `[data-test="autotune-tabs"] [data-tab="${tab}"] .count`);
  const summary = (label: string) => page.locator(`[data-test="autotune-summary"] dt:text-is("${label}") + dd`).textContent();
  const lastRun = (label: string) => page.locator(`[data-card="Last tuner run"] dt:text-is("${label}") + dd`).textContent();

  const openTab = (tab: 'meta' | 'biome' | 'terrain') => openAutoTuneTab(page, tab);

  beforeAll(async () => {
    let instance = '';
    ({ browser, home, program } = await startProgramSession((home) => {
      instance = join(home.root, 'Evidence Instance');
      mkdirSync(join(instance, 'datapacks'), { recursive: true });
      writeMmcPack(instance);
      zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
    }));
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1500, height: 950 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.route(STORE_COMMANDS, learningStore);
    await page.goto(program.url);
    await waitForReady(page);
    await loadProfile(page, instance, 'Evidence Instance');
    // Learning loads with the Tuning workspace's stack.
    await loadTuningStack(page, 'deeper_oceans');
    // The climate noise the tuner may move, and a control of a source the run leaves unselected.
    await importDiscoveryReport(page, home.root, [
      temperatureOctaveControl(),
      discoveryEntry({ resourceId: EXCLUDED, jsonPointer: '/argument2/spline/points/1/value', settingKey: 'argument2/spline/points/1/value', baselineValue: 2.5 }),
    ]);
  });

  afterAll(async () => {
    release();
    await stopProgramSession(page, program, browser);
  });

  it('before a run: learning loaded from the store, the Meta badge "info", the tuner badges count goal rows and intents', async () => {
    await openTab('meta');
    expect(await waitForText(page, '[data-test="learning-state"]', /^Loaded$/)).toBe('Loaded');
    expect(await text(page, '[data-test="last-run-status"]')).toBe('--');
    expect(await text(page, '[data-test="applied-count"]')).toBe('0');
    expect([await badge('meta'), await badge('biome'), await badge('terrain')]).toEqual(['info', '3', '0']);

    await openTab('terrain');
    await page.click('[data-test="intent-add"]');
    await page.click('[data-test="expert-toggle"]');
    await page.click('[data-test="bucket-add"]');
    expect([await badge('biome'), await badge('terrain')]).toEqual(['3', '2']);
    expect(await summary('Intents + buckets')).toBe('2');
    expect(await summary('Status')).toBe('Ready');
    // The run below aims at biomes only.
    await page.click('[data-test="intent-remove"]');
    await page.click('[data-test="terrain-tab"] [data-test="goal-remove"]');
    expect(await badge('terrain')).toBe('0');

    await openTab('biome');
    await page.click('[data-test="biome-tab"] [data-test="goal-remove"] >> nth=2');
    await page.click('[data-test="biome-tab"] [data-test="goal-remove"] >> nth=1');
    expect(await badge('biome')).toBe('1');
    expect(await summary('Biome goals')).toBe('1');
  });

  it('a run shows "Running" until its report, then the Meta tab holds its card, history, contract and applied overrides', async () => {
    await openTab('biome');
    const goal = page.locator('[data-test="biome-tab"] [data-test="goal-row"]').first();
    await goal.locator('[data-test="goal-matcher"]').selectOption('ocean');
    await goal.locator('[data-test="goal-target"]').fill('60');
    await goal.locator('[data-test="goal-target"]').dispatchEvent('change');
    await page.fill('[data-test="tuner-budget"]', '6');
    await page.dispatchEvent('[data-test="tuner-budget"]', 'change');
    await page.check('[data-token="minecraft"] input');
    await page.click('[data-test="tuner-run"]');

    await awaited(held, "the run's first observation");
    expect(await summary('Status')).toBe('Running');
    expect([await badge('biome'), await badge('terrain')]).toEqual(['running', 'running']);
    await openTab('meta');
    expect(await text(page, '[data-test="last-run-status"]')).toBe('--');
    release();

    const message = await waitForText(page, '[data-test="last-run-message"]', /^Best configuration scores|^No usable|^Tuning failed/);
    expect(message).toMatch(/^Best configuration scores \d+% vs baseline \d+% after \d+ evaluations\.$/);
    const evaluations = Number(/after (\d+) evaluations/.exec(message)![1]);
    expect(store.completions.map((completion) => completion.status)).toEqual(['completed']);
    expect(store.observations).toHaveLength(evaluations - 1);

    expect(await text(page, '[data-test="last-run-status"]')).toBe('Complete');
    expect(await lastRun('Baseline score')).toMatch(/^\d+%$/);
    expect(await lastRun('Best candidate')).toMatch(/^\d+%, 1 overrides$/);
    expect(await lastRun('Evaluations')).toBe(String(evaluations));
    expect(await lastRun('Controls used in the last run')).toBe('1');
    expect(await lastRun('Reused + newly measured learning samples')).toBe(`0 + ${evaluations - 1}`);
    expect(await page.locator('[data-test="run-history-entry"]').count()).toBe(1);
    expect(await page.getAttribute('[data-test="run-history-entry"] [title]', 'title')).toBe('ocean 60%');
    expect(await badge('meta')).toBe('1 runs');

    expect(await page.locator('[data-test="contract-phase-stops"] li').allTextContents()).toEqual([
      expect.stringMatching(/^prior\/primary \d+$/),
      expect.stringMatching(/^adaptive \d+\/\d+$/),
      expect.stringMatching(/^interaction \d+\/\d+$/),
      expect.stringMatching(/^final validation \d+\/\d+$/),
    ]);
    expect(await page.locator('[data-test="contract-exclusions"] li').allTextContents()).toEqual([`Excluded: ${EXCLUDED}: source deeper_oceans was not selected`]);
    expect(await page.locator('[data-test="contract-warnings"] li').allTextContents()).toContain(
      'Profile learning is local and exact-match only; raw observations remain the authoritative data.',
    );

    await openTab('biome');
    expect(await summary('Status')).toBe('Ready');
    expect(await badge('biome')).toBe('1');
    await page.click('[data-test="tuner-candidate"][data-rank="1"] [data-test="candidate-apply"]');
    await waitForText(page, '[data-test="tuner-message"]', /^1 overrides applied and pushed to the live preview/);
    await openTab('meta');
    expect(await text(page, '[data-test="applied-count"]')).toBe('1');
    const field = (name: string) => text(page, `[data-test="applied-override"] [data-test="override-${name}"]`);
    expect([await field('origin'), await field('pointer')]).toEqual(['noise:minecraft:temperature', '/firstOctave']);
    expect(Number(await field('value'))).not.toBe(-10);

    await page.click('[data-test="history-base"]');
    expect(await text(page, '[data-test="last-run-message"]')).toMatch(/^Base set to history run \d\d:\d\d:\d\d \(\d+%\)\. The next tune stacks on top\.$/);
    expect(pageErrors).toEqual([]);
  });

  it('the Learning hints card offers the selected sources\' known resources, and shows each hint with its interval and provenance', async () => {
    await openTab('biome');
    const choices = () => page.locator('[data-test="hint-resource-choices"] option').evaluateAll((options) => options.map((option) => (option as HTMLOptionElement).value));
    expect(await page.$eval('[data-test="hint-resource"]', (input) => (input as HTMLInputElement).list?.dataset.test)).toBe('hint-resource-choices');
    // The run above selected "minecraft" beside the default tokens, which no source of the instance has.
    expect(await choices()).toEqual(['minecraft:temperature']);
    await page.check('[data-token="deeper_oceans"] input');
    expect(await choices()).toEqual([EXCLUDED, 'minecraft:temperature']);
    await page.uncheck('[data-token="minecraft"] input');
    expect(await choices()).toEqual([EXCLUDED]);

    for (const [field, value] of [['hint-resource', EXCLUDED], ['hint-min', '0.6'], ['hint-max', '0.2']]) {
      await page.fill(`[data-test="${field}"]`, value!);
      await page.dispatchEvent(`[data-test="${field}"]`, 'change');
    }
    await page.click('[data-test="hint-add"]');
    expect(await waitForText(page, '[data-test="tuner-learning-message"]', /^Saved/)).toBe(
      `Saved exact-profile interval 0.2..0.6 for ${EXCLUDED}. Guard samples outside the interval remain enabled.`,
    );
    const row = page.locator('[data-test="hint-row"]');
    expect(await row.count()).toBe(1);
    expect([await text(page, '[data-test="hint-scope"]'), await text(page, '[data-test="hint-interval"]'), await text(page, '[data-test="hint-provenance"]')]).toEqual([
      EXCLUDED,
      '0.2..0.6',
      'Ardo operator hint',
    ]);
    expect(await text(page, '[data-test="hint-remove"]')).toBe('Remove');
    expect(store.hints.map((hint) => [hint.scope, hint.minValue, hint.maxValue, hint.provenance])).toEqual([
      [{ kind: 'resource_family', resourceId: EXCLUDED }, 0.2, 0.6, 'Ardo operator hint'],
    ]);

    await page.click('[data-test="hint-remove"]');
    expect(await waitForText(page, '[data-test="tuner-learning-message"]', /^Interval hint removed/)).toBe('Interval hint removed from this exact profile.');
    expect(await row.count()).toBe(0);
    expect(store.hints).toEqual([]);
    expect(pageErrors).toEqual([]);
  });
});
