// WebKitGTK, the desktop window's engine: the MiniBrowser that libwebkit2gtk-4.1-0 ships, driven by
// Debian's WebKitWebDriver (webkit2gtk-driver) on a virtual display, with a fresh home of its own.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { waitUntil } from '../src/testing/hangGuard';
import { createProgramHome } from './desktopProgram';
import { stopChild } from './stopChild';
import { startVirtualDisplay } from './virtualDisplay';
import { driverReady, WebDriverSession } from './webDriver';

export const WEBKIT_DRIVER_PATH = process.env.VRL_WEBKIT_DRIVER ?? '/usr/bin/WebKitWebDriver';

/** MiniBrowser lives in the library's folder under the machine's multiarch name. */
export function findMiniBrowser(): string | undefined {
  if (process.env.VRL_MINIBROWSER) return process.env.VRL_MINIBROWSER;
  const dirs = existsSync('/usr/lib') ? readdirSync('/usr/lib') : [];
  return dirs.map((dir) => join('/usr/lib', dir, 'webkit2gtk-4.1/MiniBrowser')).find((path) => existsSync(path));
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePort(port));
    });
  });
}

/**
 * Removes the browser's home once nothing writes into it any more: WebKit's helper processes may
 * still be storing a cache there for a moment after the driver has ended.
 */
async function removeHome(root: string): Promise<void> {
  await waitUntil(`the WebKit home ${root} to be removed`, () => {
    try {
      rmSync(root, { recursive: true, force: true });
      return true;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === 'ENOTEMPTY') return false;
      throw error;
    }
  }, 100);
}

export interface WebKitBrowser {
  session: WebDriverSession;
  close(): Promise<void>;
}

export async function launchWebKit(): Promise<WebKitBrowser> {
  const miniBrowser = findMiniBrowser();
  if (!existsSync(WEBKIT_DRIVER_PATH) || !miniBrowser) {
    throw new Error(`WebKitWebDriver or MiniBrowser missing: install webkit2gtk-driver (scripts/setup.sh --for-tests)`);
  }
  const home = createProgramHome();

  const display = await startVirtualDisplay();
  const port = await freePort();
  const driver = spawn(WEBKIT_DRIVER_PATH, [`--port=${port}`], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8', DISPLAY: display.name, ...home.env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  driver.stderr!.on('data', (chunk) => (stderr += String(chunk)));
  const stopAll = async () => {
    await stopChild(driver);
    await display.stop();
    await removeHome(home.root);
  };
  try {
    const endpoint = `http://127.0.0.1:${port}`;
    await waitUntil('WebKitWebDriver to answer', async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}; stderr: ${stderr}`);
      return driverReady(endpoint);
    }, 100).catch((error: Error) => {
      throw new Error(`${error.message}; stderr: ${stderr}`);
    });
    const session = await WebDriverSession.create(endpoint, {
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
    });
    return {
      session,
      close: async () => {
        await session.close().catch(() => undefined);
        await stopAll();
      },
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}
