// Tuning figures in Node: one edit of a generated stack of about 5 MB through the Tuning
// workbench with Auto Apply on (edit, applied stack, fingerprint, catalogue), a reset back to the
// baseline (a value typed back, the Reset button), the first edit after the stack was loaded, and
// the tuning fingerprint of a stack one edit derived. Bundled and run by tuning-edit-bench.mjs.
import { createTuningCatalogFromPreviewStack, withTuningResourceJson, type TuningStack } from '../src/tuning/tuningCatalog';
import { hashedCodeUnitCount } from '../src/tuning/stableHash';
import { tuningFingerprint } from '../src/tuning/tuningFingerprint';
import { createTuningWorkbench, createTuningWorkbenchState } from '../src/tuning/tuningWorkbench';
import { tuningTestStack } from '../src/testing/testStacks';
import { type Timing, median, timed, timedAfter } from './benchTiming';

export const FUNCTION_COUNT = 3000;
const EDITED = 'density_function:bulk:f1500';
const POINT = 'argument2/spline/points/1/value';

/** 3,000 density functions of about 1.7 kB each, as the browser benchmark's generated datapack. */
export function largeStack(): TuningStack {
  const densityFunctions: Record<string, unknown> = {};
  for (let i = 0; i < FUNCTION_COUNT; i++) {
    const points = Array.from({ length: 20 }, (_, k) => ({ location: -1 + k * 0.1 + i * 1e-6, derivative: 0.01 * k, value: Math.sin(i + k) }));
    densityFunctions[`bulk:f${i}`] = {
      type: 'minecraft:add',
      argument1: { type: 'minecraft:noise', noise: 'minecraft:erosion', xz_scale: 0.25 + i * 1e-5, y_scale: 0 },
      argument2: { type: 'minecraft:spline', spline: { coordinate: 'minecraft:overworld/continents', points } },
    };
  }
  return tuningTestStack({ densityFunctions });
}

async function loadedWorkbench(stack: TuningStack) {
  const bench = createTuningWorkbench(
    {
      profileSourcePath: () => '/bench',
      loadProfileStack: async () => stack,
      autoApply: () => true,
      showOnMap: () => undefined,
      downloadJson: () => undefined,
      applyCompleteResetState: () => undefined,
      buildCatalog: createTuningCatalogFromPreviewStack,
    },
    createTuningWorkbenchState(),
  );
  await bench.load();
  bench.selectResource(EDITED);
  return bench;
}

/** One typed value through the workbench, Auto Apply on: what the page's script does for an edit. */
export async function workbenchEditMs(runs = 15): Promise<Timing & { stackBytes: number; hashedPerEdit: number }> {
  const stack = largeStack();
  const bench = await loadedWorkbench(stack);
  let before = 0;
  const timing = timed(runs, (run) => {
    if (run === 0) before = hashedCodeUnitCount();
    bench.editValue(POINT, 3 + run * 0.01);
  });
  if (!bench.state.applied) throw new Error('the edit was not applied');
  const hashedPerEdit = (hashedCodeUnitCount() - before) / runs;
  return { ...timing, stackBytes: JSON.stringify(stack).length, hashedPerEdit };
}

export type ResetKind = 'typed back' | 'Reset button';

/**
 * A reset to the baseline after one edit, Auto Apply on: the value typed back to its original, or
 * the editor's Reset; either resets completely. The edit before each reset is not timed.
 */
export async function workbenchResetMs(kind: ResetKind, runs = 15): Promise<Timing & { hashedPerReset: number }> {
  const bench = await loadedWorkbench(largeStack());
  const original = bench.state.loaded!.settings.find((setting) => setting.key === POINT)!.value;
  let hashed = 0;
  const timing = timedAfter(runs, (run) => bench.editValue(POINT, 3 + run * 0.01), (run) => {
    const before = hashedCodeUnitCount();
    if (kind === 'typed back') bench.editValue(POINT, original);
    else bench.resetResource();
    if (run >= 0) hashed += hashedCodeUnitCount() - before;
  });
  if (!/restored to baseline\.$/.test(bench.state.message)) throw new Error(`no complete reset: ${bench.state.message}`);
  return { ...timing, hashedPerReset: hashed / runs };
}

/** The first edit after a stack was loaded (a new stack each run), and the load before it. */
export async function firstEditMs(runs = 5): Promise<{ edit: Timing; load: Timing }> {
  const edit = { wall: [] as number[], cpu: [] as number[] };
  const load = { wall: [] as number[], cpu: [] as number[] };
  const measure = async (into: typeof edit, work: () => unknown) => {
    const startCpu = process.cpuUsage();
    const start = performance.now();
    await work();
    into.wall.push(performance.now() - start);
    const used = process.cpuUsage(startCpu);
    into.cpu.push((used.user + used.system) / 1000);
  };
  for (let run = 0; run < runs; run++) {
    const stack = largeStack();
    let bench: Awaited<ReturnType<typeof loadedWorkbench>> | undefined;
    await measure(load, async () => (bench = await loadedWorkbench(stack)));
    await measure(edit, () => bench!.editValue(POINT, 7));
  }
  return { edit: { ms: median(edit.wall), cpuMs: median(edit.cpu) }, load: { ms: median(load.wall), cpuMs: median(load.cpu) } };
}

/** The fingerprint of a stack one edit derived from the last one fingerprinted (the edit itself not timed). */
export function fingerprintMs(runs = 15): Timing {
  const stacks = [largeStack()];
  for (let i = 0; i < runs + 3; i++) {
    const previous = stacks[stacks.length - 1]!;
    const json = structuredClone(previous.densityFunctions['bulk:f1500']) as { argument1: { xz_scale: number } };
    json.argument1.xz_scale = i;
    stacks.push(withTuningResourceJson(previous, 'density_function', 'bulk:f1500', json));
  }
  tuningFingerprint(stacks[0]!);
  let next = 1;
  let sink = 0;
  const timing = timed(runs, () => {
    sink += tuningFingerprint(stacks[next++]!).length;
  });
  if (sink < 0) throw new Error('unreachable');
  return timing;
}
