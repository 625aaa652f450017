// Helpers of the AutoTune workspace's end-to-end tests: a text of the page and waiting for one, a
// profile loaded as the tuners need it, a tab of the workspace, and a discovery report imported
// through the Parameter Discovery tab.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { ParameterDiscoveryEntry } from '../src/autotune/parameterDiscovery';
import { discoveryEntry, discoveryReportOf } from '../src/testing/targetMixTesting';
import { settle, workspaceButton } from './mapPage';

export async function text(page: Page, selector: string): Promise<string> {
  return ((await page.textContent(selector)) ?? '').trim();
}

export async function waitForText(page: Page, selector: string, pattern: RegExp): Promise<string> {
  await page.waitForFunction(
    ({ selector, source }) => new RegExp(source).test(document.querySelector(selector)?.textContent?.trim() ?? ''),
    { selector, source: pattern.source },
    { polling: 50 },
  );
  return text(page, selector);
}

/** Loads the instance in the Sources workspace and waits until the map has drawn it. */
export async function loadProfile(page: Page, instance: string, name: string): Promise<void> {
  await page.click(workspaceButton('sources'));
  await page.fill('[data-test="profile-path"]', instance);
  await page.click('[data-test="load"]');
  await waitForText(page, '[data-test="sources-status"]', new RegExp(`^Loaded ${name}`));
  await settle(page);
}

/** Opens the Tuning workspace, which loads the profile's stack the tuners read and run on. */
export async function loadTuningStack(page: Page, group: string): Promise<void> {
  await page.click(workspaceButton('tuning'));
  await page.waitForSelector('[data-test="tuning-workspace"]');
  await page.waitForSelector(`[data-test="source-tabs"] [data-group="${group}"]`);
}

export async function openAutoTuneTab(page: Page, tab: string): Promise<void> {
  await page.click(workspaceButton('autotune'));
  await page.waitForSelector('[data-test="autotune-workspace"]');
  await page.click(`[data-test="autotune-tabs"] [data-tab="${tab}"]`);
}

/** The vanilla temperature noise's first octave, cleared as safe for biomes and climate. */
export function temperatureOctaveControl(): ParameterDiscoveryEntry {
  return discoveryEntry({
    resourceKey: 'noise:minecraft:temperature',
    kind: 'noise',
    resourceId: 'minecraft:temperature',
    jsonPointer: '/firstOctave',
    settingKey: 'firstOctave',
    baselineValue: -10,
    testedValues: [-11, -9],
    impact: 'strong',
    impactScore: 1,
  });
}

/** Writes a discovery report of these controls into `folder` and imports it. */
export async function importDiscoveryReport(page: Page, folder: string, controls: ParameterDiscoveryEntry[]): Promise<void> {
  await openAutoTuneTab(page, 'discovery');
  const file = join(folder, 'discovery.json');
  writeFileSync(file, JSON.stringify(discoveryReportOf(controls)));
  await page.setInputFiles('[data-test="discovery-import-file"]', file);
  await waitForText(page, '[data-test="discovery-message"]', /^Imported/);
}
