// What the page benchmarks share: the desktop program in a temporary home, and headless Chromium.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

/** The program of the build folder named first on the command line (default ../../build). */
export function programOf(args) {
  const buildDir = resolve(args.find((a) => !a.startsWith('--')) ?? resolve(import.meta.dirname, '../../build'));
  return join(buildDir, 'app/veyra_relief_lab_next');
}

export function programHome() {
  const root = mkdtempSync(join(tmpdir(), 'vrl-bench-home-'));
  const env = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { root, env };
}

export async function startProgram(program, home) {
  const child = spawn(program, ['--no-window'], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8', ...home.env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  const url = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error('no "VRL page:" line within 15 s')), 15_000);
    child.stdout.on('data', (chunk) => {
      out += String(chunk);
      const match = /^VRL page: (\S+)$/m.exec(out);
      if (match) {
        clearTimeout(timer);
        done(match[1]);
      }
    });
    child.once('exit', (code) => fail(new Error(`program exited with ${code}`)));
  });
  return { url, pid: child.pid, stop: () => child.kill('SIGTERM') };
}

/** A command of the running program, called as the page calls it: JSON in and out; a refusal throws. */
export function commandCaller(url) {
  const origin = new URL(url).origin;
  const token = /token=([0-9a-f]{64})/.exec(url)[1];
  return async function call(command, body) {
    const response = await fetch(`${origin}/invoke/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-VRL-Token': token },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${command}: ${response.status} ${text}`);
    return JSON.parse(text);
  };
}

export async function launch(viewport = { width: 1280, height: 800 }) {
  const profile = mkdtempSync(join(tmpdir(), 'vrl-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VRL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  return { context, close: async () => (await context.close(), rmSync(profile, { recursive: true, force: true })) };
}

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1) : '--');

export const MAP_CANVAS = '[data-test="map-canvas"]';
export const MAP_STATUS = '[data-test="render-status"] .status-label';

/** Waits until the map says "Map ready" with every raster of the view drawn; its status text. */
export async function waitForMapSettled(page, { pauseMs = 450, timeoutMs = 300_000 } = {}) {
  await page.waitForTimeout(pauseMs);
  await page.waitForFunction(
    ([status, canvas]) =>
      /^Map ready \(/.test(document.querySelector(status)?.textContent?.trim() ?? '') &&
      document.querySelector(canvas)?.getAttribute('data-pending-rasters') === '0',
    [MAP_STATUS, MAP_CANVAS],
    { timeout: timeoutMs, polling: 100 },
  );
  return (await page.textContent(MAP_STATUS))?.trim();
}
