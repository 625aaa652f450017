#!/usr/bin/env node
// Chunks tab benchmark, run by hand (not part of the test suite):
//   node ui/bench/chunks-bench.mjs [build-dir] [--runs N]
// Makes a world of 256 region files (16 × 16 regions, 262,144 chunks; region, entities and poi
// headers with existing, partial and missing chunks), registers it as a managed world through the
// program, selects it in the Pregen workspace and inspects the 512 × 512 chunk area from the
// Chunks tab. Per run: from the click on "Inspect selected chunks" to the frame after the grid was
// drawn (measured in the page); bar 3 s. The grid's cell count is checked against 2,048.
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { commandCaller, fmt, launch, programHome, programOf, startProgram } from './benchProgram.mjs';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 5;
const program = programOf(args.filter((a, i) => a !== '--runs' && args[i - 1] !== '--runs'));
const realdata = process.env.VRL_REALDATA_DIR ?? resolve(import.meta.dirname, '../../../shared/realdata');
const AREA = 512;
const REGIONS = AREA / 32;
const BAR_MS = 3000;
const GRID_LIMIT = 2048;

/** utime + stime of a process, in clock ticks (USER_HZ 100 on Linux). */
function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

/** A region file's 8 KiB header; `present(i)` says whether the i-th chunk of the region has a location. */
function regionHeader(present) {
  const header = Buffer.alloc(8192);
  for (let i = 0; i < 1024; i += 1) if (present(i)) header.writeUInt32BE((2 << 8) | 1, i * 4);
  return header;
}

const home = programHome();
const world = join(home.root, 'server', 'world');
for (const folder of ['region', 'entities', 'poi']) mkdirSync(join(world, folder), { recursive: true });
copyFileSync(join(realdata, 'worlds/gomc-1_18_1-world/level.dat'), join(world, 'level.dat'));
// Terrain for three chunks in four, entities for every other chunk, poi for every fifth: existing,
// partial and missing chunks in every region.
const terrain = regionHeader((i) => i % 4 !== 3);
const entities = regionHeader((i) => i % 2 === 0);
const poi = regionHeader((i) => i % 5 === 0);
for (let rx = 0; rx < REGIONS; rx += 1) {
  for (let rz = 0; rz < REGIONS; rz += 1) {
    const name = `r.${rx}.${rz}.mca`;
    writeFileSync(join(world, 'region', name), terrain);
    writeFileSync(join(world, 'entities', name), entities);
    writeFileSync(join(world, 'poi', name), poi);
  }
}
const fingerprint = createHash('sha256').update(readFileSync(join(world, 'level.dat'))).digest('hex');

const started = await startProgram(program, home);
const call = commandCaller(started.url);

const browser = await launch({ width: 1440, height: 900 });
try {
  await call('save_pregen_controller_document', {
    kind: 'managed_world',
    documentId: 'bench',
    document: {
      schema: 'veyra-relief-lab.pregen-managed-world.v2',
      profileId: 'bench',
      displayName: 'Bench world',
      fingerprint,
      serverRoot: join(home.root, 'server'),
      worldRoot: world,
      minecraftVersion: '1.21.1',
      loader: 'neoforge',
      dimensions: [{ dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' }],
      protectionZones: [],
    },
  });
  // The native share: the same command from here, the chunk list built the way the page builds it.
  const chunks = [];
  for (let z = 0; z < AREA; z += 1) for (let x = 0; x < AREA; x += 1) chunks.push({ x, z });
  const direct = [];
  const origin = new URL(started.url).origin;
  const token = /token=([0-9a-f]{64})/.exec(started.url)[1];
  for (let run = 0; run < 3; run += 1) {
    const start = performance.now();
    const ticks = cpuTicks(started.pid);
    const response = await fetch(`${origin}/invoke/inspect_managed_world_chunks`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-VRL-Token': token },
      body: JSON.stringify({ profileId: 'bench', dimensionId: 'minecraft:overworld', chunks }),
    });
    // A JSON array of rows, or the packed chunk presence encoding (u32 version, u32 rows, ...).
    const bytes = Buffer.from(await response.arrayBuffer());
    if (!response.ok) throw new Error(`inspect_managed_world_chunks: ${response.status} ${bytes.toString()}`);
    const rows = bytes[0] === 0x5b ? JSON.parse(bytes.toString()).length : bytes.readUInt32LE(4);
    direct.push(`${fmt(performance.now() - start)} ms wall / ${((cpuTicks(started.pid) - ticks) * 10).toFixed(0)} ms program cpu, ${(bytes.length / 1e6).toFixed(1)} MB`);
    if (rows !== AREA * AREA) throw new Error(`inspection gave ${rows} rows`);
  }
  console.log(`inspect_managed_world_chunks from Node, round trip: ${direct.join(', ')}`);
  const page = await browser.context.newPage();
  // The Plan panel is made anew with each visit, its coordinates folded.
  const openCoordinates = async () => {
    const details = page.locator('details.section', { hasText: 'Coordinates / precision' });
    if (!(await details.evaluate((node) => node.open))) await details.locator('summary').click();
  };
  await page.goto(started.url);
  await page.waitForSelector('.shell[data-phase="ready"]', { timeout: 120_000 });
  await page.click('.ws-button[data-workspace="pregen"]');
  await page.waitForSelector('[data-test="pregen-profile"] option[value="bench"]', { state: 'attached' });
  await page.selectOption('[data-test="pregen-profile"]', 'bench');
  // The world check passes; the runtime check fails (the world has no runtime), which the area does not need.
  await page.waitForFunction(
    () => document.querySelector('[data-test="pregen-status"]')?.textContent?.trim() === 'Server root and runtime artifact are required.',
  );
  await page.getByRole('button', { name: 'Rectangle', exact: true }).click();
  await openCoordinates();
  await page.fill('[data-test="pregen-center-x"]', '0');
  await page.fill('[data-test="pregen-center-z"]', '0');
  await page.getByLabel('End chunk X', { exact: true }).fill(String(AREA - 1));
  await page.getByLabel('End chunk Z', { exact: true }).fill(String(AREA - 1));
  await page.click('.tab[data-tab="chunks"]');

  const times = [];
  let cells = 0;
  for (let run = 0; run < runs; run += 1) {
    // A coordinate edit empties the inspection, so every run draws the grid anew.
    await page.click('.tab[data-tab="plan"]');
    await openCoordinates();
    await page.fill('[data-test="pregen-center-x"]', '0');
    await page.click('.tab[data-tab="chunks"]');
    await page.waitForFunction(() => !(document.querySelector('[data-test="pregen-chunks"] .buttons .primary') ?? { disabled: true }).disabled);
    const result = await page.evaluate(
      () =>
        new Promise((done) => {
          const button = [...document.querySelectorAll('[data-test="pregen-chunks"] button')].find((b) => b.textContent.trim() === 'Inspect selected chunks');
          const start = performance.now();
          const observer = new MutationObserver(() => {
            const status = document.querySelector('[data-test="pregen-status"]')?.textContent?.trim() ?? '';
            if (!/^Inspected [\d,]+ chunk headers\.$/.test(status)) return;
            if (!document.querySelector('[aria-label="Chunk inspection grid"] .cell')) return;
            observer.disconnect();
            requestAnimationFrame(() =>
              requestAnimationFrame(() =>
                done({
                  ms: performance.now() - start,
                  status,
                  cells: document.querySelectorAll('[aria-label="Chunk inspection grid"] .cell').length,
                  facts: [...document.querySelectorAll('[data-test="chunk-facts"] dd')].map((dd) => dd.textContent.trim()),
                }),
              ),
            );
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          button.click();
        }),
    );
    times.push(result.ms);
    cells = Math.max(cells, result.cells);
    console.log(`run ${run + 1}: ${fmt(result.ms)} ms, ${result.status} existing/partial/missing ${result.facts.join(' / ')}, ${result.cells} cells`);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(
    `inspect ${AREA} × ${AREA} (${(AREA * AREA).toLocaleString('en-US')} chunks, ${REGIONS * REGIONS} region files): median ${fmt(median)} ms, worst ${fmt(sorted.at(-1))} ms (bar ${BAR_MS} ms) ${median <= BAR_MS ? 'ok' : 'OVER'}; grid cells ${cells} (bar ${GRID_LIMIT}) ${cells <= GRID_LIMIT ? 'ok' : 'OVER'}; load average ${loadavg()[0].toFixed(1)}`,
  );
} finally {
  await browser.close();
  started.stop();
  rmSync(home.root, { recursive: true, force: true });
}
