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
