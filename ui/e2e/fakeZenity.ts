// A stand-in for zenity, first on the program's PATH: each call takes the next queued answer
// (exit code and standard output) and records its arguments, one call per line.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface FakeZenity {
  /** Environment for the program: PATH with the fake first, and a display so the pickers run. */
  env: Record<string, string>;
  /** Queues the answer of the next dialog: a path chosen, or a cancel (zenity's exit 1). */
  answer(path: string | null): void;
  /** The argument lists of the calls so far. */
  calls(): string[][];
}

export function installFakeZenity(root: string): FakeZenity {
  const bin = join(root, 'fake-bin');
  mkdirSync(bin, { recursive: true });
  const queue = join(root, 'zenity-answers');
  const log = join(root, 'zenity-calls');
  writeFileSync(queue, '');
  writeFileSync(log, '');
  const script = join(bin, 'zenity');
  writeFileSync(
    script,
    `#!/bin/sh
# Records the call, then answers with the first queued line: "0 <path>" or "1".
printf '%s\\037' "$@" >> '${log}'
printf '\\n' >> '${log}'
line=$(head -n 1 '${queue}')
tail -n +2 '${queue}' > '${queue}.rest' && mv '${queue}.rest' '${queue}'
code=\${line%% *}
[ "$code" = "0" ] && printf '%s\\n' "\${line#0 }"
exit "\${code:-1}"
`,
  );
  chmodSync(script, 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, DISPLAY: ':99' },
    answer(path) {
      const previous = existsSync(queue) ? readFileSync(queue, 'utf8') : '';
      writeFileSync(queue, `${previous}${path === null ? '1' : `0 ${path}`}\n`);
    },
    calls() {
      return readFileSync(log, 'utf8')
        .split('\n')
        .filter((line) => line !== '')
        .map((line) => line.split('\x1f').filter((arg) => arg !== ''));
    },
  };
}
