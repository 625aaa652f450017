// Starts the desktop program without a window, in a temporary home, and reads the page address.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { HANG_GUARD_MS } from '../src/testing/hangGuard';
import { stopChild } from './stopChild';

export const programPath = resolve(
  process.env.VRL_BUILD_DIR ?? resolve(__dirname, '../../build'),
  'app/veyra_relief_lab_next',
);
export const programExists = existsSync(programPath);

/** Without the program the suite fails, unless a developer explicitly allows its absence. */
export const skipWithoutProgram = !programExists && process.env.VRL_ALLOW_NO_PROGRAM === '1';

export interface ProgramHome {
  root: string;
  env: Record<string, string>;
  configDir: string;
}

// The homes this test file made; the saved maps alone are megabytes, and a run starts dozens of
// programs.
const homesToRemove: string[] = [];

/** Removes every home made so far; run once the file's programs are stopped (e2e/removeHomes.setup.ts). */
export function removeProgramHomes(): void {
  for (const root of homesToRemove.splice(0)) rmSync(root, { recursive: true, force: true });
}

export function createProgramHome(): ProgramHome {
  const root = mkdtempSync(join(tmpdir(), 'vrl-e2e-home-'));
  homesToRemove.push(root);
  const dirs = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { root, env: dirs, configDir: join(dirs.XDG_CONFIG_HOME, 'veyra.relief-lab') };
}

export interface RunningProgram {
  url: string;
  origin: string;
  pid: number;
  /** Resolves with the exit code (null after a signal) once the program has ended by itself or been stopped. */
  exited: Promise<number | null>;
  stderr(): string;
  stop(): Promise<void>;
}

/**
 * `extraEnv` adds to (or replaces) the program's environment, e.g. a PATH with fake tools first;
 * `extraArgs` follow "--no-window" on its command line.
 */
export async function startProgram(
  home: ProgramHome,
  extraEnv: Record<string, string> = {},
  extraArgs: string[] = [],
): Promise<RunningProgram> {
  if (!programExists) throw new Error(`desktop program not built: ${programPath}`);
  const child: ChildProcess = spawn(programPath, ['--no-window', ...extraArgs], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8', ...home.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  const exited = new Promise<number | null>((resolveExit) => child.once('exit', (code) => resolveExit(code)));
  child.stderr!.on('data', (chunk) => (stderr += String(chunk)));
  const url = await new Promise<string>((resolvePage, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`gave up after ${HANG_GUARD_MS / 1000} s waiting for the program's "VRL page:" line; stderr: ${stderr}`)),
      HANG_GUARD_MS,
    );
    child.stdout!.on('data', (chunk) => {
      stdout += String(chunk);
      const match = /^VRL page: (\S+)$/m.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolvePage(match[1]!);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program exited with ${code} before printing its address; stderr: ${stderr}`));
    });
  });
  return {
    url,
    origin: new URL(url).origin,
    pid: child.pid!,
    exited,
    stderr: () => stderr,
    stop: () => stopChild(child),
  };
}
