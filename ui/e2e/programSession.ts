// What the end-to-end files start with: a headless browser and the desktop program on a fresh
// home, and what they stop after, in reverse order.
import type { Page } from 'playwright-core';
import { createProgramHome, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { launchBrowser, type HeadlessBrowser } from './headlessBrowser';

export interface ProgramSession {
  browser: HeadlessBrowser;
  home: ProgramHome;
  program: RunningProgram;
}

/** What the program gets besides its home: more environment, more arguments after "--no-window". */
export interface ProgramExtras {
  env?: Record<string, string>;
  args?: string[];
}

/**
 * Launches the browser, makes a fresh home, lets `prepare` fill it (instances, fake tools) and
 * starts the program on it. The browser is closed again when the program does not start.
 */
export async function startProgramSession(prepare?: (home: ProgramHome) => ProgramExtras | void | Promise<ProgramExtras | void>): Promise<ProgramSession> {
  const browser = await launchBrowser();
  try {
    const home = createProgramHome();
    const extras = (await prepare?.(home)) ?? {};
    const program = await startProgram(home, extras.env, extras.args);
    return { browser, home, program };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

/** Closes the page, stops the program, closes the browser: each one that was made. */
export async function stopProgramSession(page: Page | undefined, program: RunningProgram | undefined, browser: HeadlessBrowser | undefined): Promise<void> {
  await page?.close();
  await program?.stop();
  await browser?.close();
}
