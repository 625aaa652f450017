import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

/**
 * The page's folders from the bottom up: a folder imports only folders below it. Styles and the
 * shared helpers import nothing of the page; render holds the pure render records and rules; bridge
 * the native commands that carry them; map the 2D map's engine; then one folder per workflow;
 * components and app the Vue side. Test support sits on top: only tests import it. The files at
 * the top of src (the entry) may import any.
 */
const LAYERS = [
  'styles', 'shared', 'render', 'bridge', 'map', 'settings', 'sources', 'metrics', 'compare', 'search', 'path',
  'export', 'structures', 'control', 'pregen', 'tuning', 'autotune', 'components', 'app', 'testing',
];

const SRC = dirname(fileURLToPath(import.meta.url));
const IMPORT = /(?:\bfrom\s+|\bimport\s*\(\s*|\bimport\s+)['"](\.{1,2}\/[^'"]+)['"]/g;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(entry.name) ? [path] : [];
  });
}

/** The top folder of src a path lies in; none for the files at the top of src. */
function topFolder(path: string): string | undefined {
  const parts = relative(SRC, path).split(sep);
  return parts.length > 1 ? parts[0] : undefined;
}

describe('import layers', () => {
  const files = sourceFiles(SRC);

  it('places every folder of src in the table', () => {
    const folders = new Set(files.map(topFolder).filter((folder) => folder !== undefined));
    expect([...folders].filter((folder) => !LAYERS.includes(folder))).toEqual([]);
  });

  it('has no folder importing a folder above it', () => {
    const wrong: string[] = [];
    let crossings = 0;
    for (const file of files) {
      const from = topFolder(file);
      if (from === undefined) continue;
      for (const match of readFileSync(file, 'utf8').matchAll(IMPORT)) {
        const to = topFolder(resolve(dirname(file), match[1]!));
        if (to === undefined || to === from) continue;
        if (to === 'testing' && file.endsWith('.test.ts')) continue;
        crossings += 1;
        if (LAYERS.indexOf(to) >= LAYERS.indexOf(from)) wrong.push(`${relative(SRC, file)} imports ${match[1]} (${from} -> ${to})`);
      }
    }
    expect(wrong).toEqual([]);
    // The walk saw the imports between folders at all.
    expect(crossings).toBeGreaterThan(100);
  });
});
