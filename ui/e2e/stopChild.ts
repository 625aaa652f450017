// Ends a child process the tests started: SIGTERM, then SIGKILL when it has not gone by the guard
// against a hang.
import type { ChildProcess } from 'node:child_process';
import { HANG_GUARD_MS } from '../src/testing/hangGuard';

export function stopChild(child: ChildProcess): Promise<void> {
  return new Promise<void>((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const force = setTimeout(() => child.kill('SIGKILL'), HANG_GUARD_MS);
    child.once('exit', () => {
      clearTimeout(force);
      done();
    });
    child.kill('SIGTERM');
  });
}

/**
 * Ends a child that stops by itself once its standard input ends: it gets the chance to remove
 * the temporary folder it made, which a SIGTERM would leave behind. stopChild by the guard.
 */
export async function endInputAndStop(child: ChildProcess): Promise<void> {
  if (child.exitCode === null && child.signalCode === null) {
    await new Promise<void>((done) => {
      const guard = setTimeout(done, HANG_GUARD_MS);
      child.once('exit', () => {
        clearTimeout(guard);
        done();
      });
      child.stdin!.end();
    });
  }
  await stopChild(child);
}
