// The data folders the build was given, read from its CMakeCache.txt, so that the page's tests read
// the same data as the programs and the C++ tests. The build is VRL_BUILD_DIR (ui/run-tests.sh sets
// it), else build/ beside ui/.
import { readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export type DataFolderVariable = 'VRL_VANILLA_DIR' | 'VRL_ORACLE_DIR' | 'VRL_REALDATA_DIR';

const HOLDS: Record<DataFolderVariable, string> = {
  VRL_VANILLA_DIR: "the game's worldgen data that the programs carry: 1_19 ... 1_21_11 and parameter-lists/",
  VRL_ORACLE_DIR: 'the reference values the worldgen tests compare with',
  VRL_REALDATA_DIR: 'the real worlds and datapacks the tests read',
};

const defaultBuildDir = process.env.VRL_BUILD_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../../build');

/** A cache entry reads `NAME:TYPE=value` on a line of its own. */
function cachedValue(cache: string, variable: DataFolderVariable): string | undefined {
  return new RegExp(`^${variable}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1];
}

function isFolder(path: string): boolean {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}

/** The folder the build was given for `variable`; throws one line naming it when there is none. */
export function dataFolder(variable: DataFolderVariable, buildDir = defaultBuildDir): string {
  const cacheFile = resolve(buildDir, 'CMakeCache.txt');
  let cache: string;
  try {
    cache = readFileSync(cacheFile, 'utf8');
  } catch {
    throw new Error(`${variable}: no configured build at ${buildDir} to read it from (set VRL_BUILD_DIR to the build folder)`);
  }
  const folder = cachedValue(cache, variable);
  if (folder === undefined || !isFolder(folder)) {
    throw new Error(`${variable}: no folder ${folder ?? '(unset)'} (set ${variable} to the folder of ${HOLDS[variable]})`);
  }
  return folder;
}
