// An X display of its own for a browser that needs a window: Xvfb picks a free display number
// and writes it to the descriptor it is given.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { HANG_GUARD_MS } from '../src/testing/hangGuard';
import { stopChild } from './stopChild';

export const XVFB_PATH = '/usr/bin/Xvfb';

export interface VirtualDisplay {
  /** The DISPLAY value, e.g. ":3". */
  name: string;
  stop(): Promise<void>;
}

export async function startVirtualDisplay(screen = '1400x960x24'): Promise<VirtualDisplay> {
  if (!existsSync(XVFB_PATH)) throw new Error(`${XVFB_PATH} missing: install xvfb (scripts/setup.sh --for-tests)`);
  const child = spawn(XVFB_PATH, ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (chunk) => (stderr += String(chunk)));
  try {
    const number = await new Promise<string>((resolveNumber, reject) => {
      let written = '';
      const timer = setTimeout(
        () => reject(new Error(`gave up after ${HANG_GUARD_MS / 1000} s waiting for Xvfb to name its display; stderr: ${stderr}`)),
        HANG_GUARD_MS,
      );
      child.stdio[3]!.on('data', (chunk) => {
        written += String(chunk);
        const match = /^(\d+)\n/.exec(written);
        if (match) {
          clearTimeout(timer);
          resolveNumber(match[1]!);
        }
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb exited with ${code}; stderr: ${stderr}`));
      });
    });
    return { name: `:${number}`, stop: () => stopChild(child) };
  } catch (error) {
    await stopChild(child);
    throw error;
  }
}
