import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { dataFolder } from './dataFolders';

describe('dataFolder', () => {
  const root = mkdtempSync(join(tmpdir(), 'vrl-data-folders-'));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const oracle = join(root, 'oracle');
  mkdirSync(oracle);
  const build = join(root, 'build');
  mkdirSync(build);
  writeFileSync(
    join(build, 'CMakeCache.txt'),
    [
      '//Reference values for worldgen tests',
      `VRL_ORACLE_DIR:PATH=${oracle}`,
      `VRL_REALDATA_DIR:PATH=${join(root, 'gone')}`,
      `VRL_VANILLA_DIR_EXTRA:PATH=${oracle}`,
      '',
    ].join('\n'),
  );

  it('answers the folder the build was given', () => {
    expect(dataFolder('VRL_ORACLE_DIR', build)).toBe(oracle);
  });

  it.each([
    ['a missing folder', 'VRL_REALDATA_DIR', build, `VRL_REALDATA_DIR: no folder ${join(root, 'gone')} (set VRL_REALDATA_DIR to the folder of the real worlds and datapacks the tests read)`],
    ['a variable the build lacks', 'VRL_VANILLA_DIR', build, /^VRL_VANILLA_DIR: no folder \(unset\) \(set VRL_VANILLA_DIR to the folder of the game's worldgen data/],
    ['no configured build', 'VRL_ORACLE_DIR', join(root, 'nothing'), `VRL_ORACLE_DIR: no configured build at ${join(root, 'nothing')} to read it from (set VRL_BUILD_DIR to the build folder)`],
  ] as const)('stops with one line naming the variable for %s', (_case, variable, buildDir, message) => {
    expect(() => dataFolder(variable, buildDir)).toThrow(message);
  });
});
