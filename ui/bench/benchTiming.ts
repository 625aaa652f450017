// Timing of the benchmarks that run the page's modules in Node: medians of several runs after the
// JIT has warmed up, in wall time (held against the bar) and this process's processor time.

export function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Wall time and this process's processor time, medians of the runs (on a busy machine the two part). */
export interface Timing {
  ms: number;
  cpuMs: number;
}

export function timed(runs: number, work: (run: number) => void): Timing {
  return timedAfter(runs, () => undefined, work);
}

/** As `timed`, with `setup` run untimed before each run of `work` (run -1 while the JIT warms up). */
export function timedAfter(runs: number, setup: (run: number) => void, work: (run: number) => void): Timing {
  for (let warm = 0; warm < 3; warm++) {
    setup(-1);
    work(-1);
  }
  const wall: number[] = [];
  const cpu: number[] = [];
  for (let run = 0; run < runs; run++) {
    setup(run);
    const startCpu = process.cpuUsage();
    const start = performance.now();
    work(run);
    wall.push(performance.now() - start);
    const used = process.cpuUsage(startCpu);
    cpu.push((used.user + used.system) / 1000);
  }
  return { ms: median(wall), cpuMs: median(cpu) };
}
