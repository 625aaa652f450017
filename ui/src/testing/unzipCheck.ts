// Every archive the page's tests write is checked by Debian's unzip, a reader that is not ours.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface UnzipReport {
  /** `unzip -tq`'s line ("No errors detected in compressed data of ..."). */
  test: string;
  names: string[];
  /** The entry's bytes as unzip extracts them. */
  read(name: string): string;
}

/** Throws (with unzip's output) when unzip finds the archive broken. */
export function checkArchiveWithUnzip(bytes: Uint8Array): UnzipReport {
  const folder = mkdtempSync(join(tmpdir(), 'vrl-unzip-'));
  const path = join(folder, 'archive.zip');
  try {
    writeFileSync(path, bytes);
    const test = execFileSync('unzip', ['-tq', path], { encoding: 'utf8' }).trim();
    const names = execFileSync('unzip', ['-Z1', path], { encoding: 'utf8' }).split('\n').filter((line) => line !== '');
    const contents = new Map(names.map((name) => [name, execFileSync('unzip', ['-p', path, name], { encoding: 'utf8' })]));
    return { test, names, read: (name) => contents.get(name) ?? '' };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
