import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

/**
 * The page's folders from the bottom up: a folder imports only folders below it. Styles and the
 * shared helpers import nothing of the page; render holds the pure render records and rules; bridge
 * the native commands that carry them; map the 2D map's engine; then one folder per workflow;
 * components and app the Vue side. Test support sits on top: only tests import it. The files at
 * the top of src (the entry) may import any. No file reaches itself through its imports, inside
 * a folder or across folders (type-only imports count: they tie the two files together all the same).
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

/** The source file a relative import names: the path itself, or with .ts added; none for other files (JSON). */
function importedFile(from: string, specifier: string): string | undefined {
  const target = resolve(dirname(from), specifier);
  for (const candidate of [target, `${target}.ts`]) {
    if (/\.(ts|vue)$/.test(candidate) && existsSync(candidate)) return candidate;
  }
  return undefined;
}

/** Each source file under root with the source files it imports. */
function importGraph(root: string): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sourceFiles(root)) {
    const imported = [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((match) => importedFile(file, match[1]!));
    graph.set(file, [...new Set(imported.filter((target) => target !== undefined))]);
  }
  return graph;
}

/** The circles of the graph: its strongly connected components of more than one file, or of one file importing itself. */
function importCircles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const target of graph.get(file) ?? []) {
      if (!index.has(target)) {
        visit(target);
        low.set(file, Math.min(low.get(file)!, low.get(target)!));
      } else if (onStack.has(target)) {
        low.set(file, Math.min(low.get(file)!, index.get(target)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    if (component.length > 1 || (graph.get(file) ?? []).includes(file)) circles.push(component.sort());
  };
  for (const file of graph.keys()) if (!index.has(file)) visit(file);
  return circles;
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

  it('has no circle of imports', () => {
    const graph = importGraph(SRC);
    const circles = importCircles(graph).map((circle) => circle.map((file) => relative(SRC, file)).join(' <-> '));
    expect(circles).toEqual([]);
    // The walk resolved the imports at all.
    expect([...graph.values()].flat().length).toBeGreaterThan(1000);
  });

  it('finds a circle planted inside a folder and one across folders', () => {
    const root = mkdtempSync(join(tmpdir(), 'import-circles-'));
    try {
      const write = (path: string, text: string) => {
        mkdirSync(dirname(join(root, path)), { recursive: true });
        writeFileSync(join(root, path), text);
      };
      write('a/one.ts', "import { two } from './two';\nexport const one = two;\n");
      write('a/two.ts', "import type { Three } from './three';\nexport const two: Three = 2;\n");
      write('a/three.ts', "import { one } from './one';\nexport type Three = number;\nexport const three = one;\n");
      write('b/Panel.vue', "<script setup lang=\"ts\">\nimport { model } from '../c/model';\n</script>\n");
      write('c/model.ts', "export const model = import('../b/Panel.vue');\n");
      write('c/leaf.ts', "import { model } from './model';\nexport const leaf = model;\n");
      const circles = importCircles(importGraph(root)).map((circle) => circle.map((file) => relative(root, file)));
      expect(circles).toEqual(
        expect.arrayContaining([
          ['a/one.ts', 'a/three.ts', 'a/two.ts'],
          ['b/Panel.vue', 'c/model.ts'],
        ]),
      );
      expect(circles).toHaveLength(2);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
