// Game instances for the end-to-end tests, made from the real data: datapack folders zipped as a
// launcher keeps them, and the launcher file naming the game and loader versions.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { dataFolder } from '../src/testing/dataFolders';
import { writeZip } from './zipFixture.mjs';

/** A datapack folder of the real data as a ZIP: pack.mcmeta and data/ only. */
export function zipDatapack(name: string, target: string) {
  const folder = resolve(dataFolder('VRL_REALDATA_DIR'), 'datapacks', name);
  const files = readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((path) => /^(pack\.mcmeta|data\/)/.test(relative(folder, path)));
  writeZip(target, Object.fromEntries(files.map((path) => [relative(folder, path), readFileSync(path, 'utf8')])));
}

/** Minecraft 1.21.1 with NeoForge 21.1.77. */
export function writeMmcPack(instance: string) {
  writeFileSync(
    join(instance, 'mmc-pack.json'),
    JSON.stringify({ components: [{ uid: 'net.minecraft', version: '1.21.1' }, { uid: 'net.neoforged', version: '21.1.77' }], formatVersion: 1 }),
  );
}
