import { describe, expect, it } from 'vitest';
import { runCoordinateSearch } from './targetMixCoordinateSearch';
import { buildTargetMixCandidatePayload, type TargetMixTuneProgress } from './targetMixReport';
import { desertShareOf, discoveryEntry, discoveryReportOf, erosionEntry, fakeTargetMixProgram, targetMixStack, temperatureEntry, TEMPERATURE } from '../testing/targetMixTesting';

const now = () => 1_700_000_000_000;

describe('coordinate search', () => {
  it('tunes toward desert 30 % over discovery and band controls and ranks at most five candidates', async () => {
    const program = fakeTargetMixProgram();
    const stack = targetMixStack();
    const result = await runCoordinateSearch({
      ...program,
      baseStack: stack,
      goals: [{ matcher: 'desert', targetPercent: 30 }],
      discoveryReport: discoveryReportOf([temperatureEntry(), erosionEntry()]),
      evaluationBudget: 12,
      rounds: 1,
      jobId: 'j',
      now,
    });
    // The anchor pair (erosion 1.5, temperature 0.725) beats the baseline, so the first pass spreads around 0.725.
    expect(program.uploads.slice(0, 3)).toEqual(['autotune-mix:j:baseline', 'autotune-mix:j:discovery-interaction-anchor', 'autotune-mix:j:r0-c0--0.725']);
    expect(program.uploads).toHaveLength(12);
    expect(result.evaluations).toBe(12);
    expect(result).toMatchObject({
      schema: 'veyra-relief-lab-next.theme-tune-report.v1',
      status: 'completed',
      seed: '0',
      scanRegion: { id: 'target-mix', size: 1024, gridSize: 64 },
      baseline: { mix: { desert: 8 } },
    });
    expect(result.candidates.length).toBeLessThanOrEqual(5);
    expect(result.candidates.map((c) => c.rank)).toEqual(result.candidates.map((_, i) => i + 1));
    const scores = result.candidates.map((c) => c.score);
    expect(scores).toEqual([...scores].sort((a, b) => b - a));
    expect(result.candidates[0]!.score).toBeGreaterThan(result.baseline.score);
    expect(result.candidates[0]!.achievedMix.desert).toBeGreaterThan(8);
    // The candidate's payload is exactly what was measured.
    expect(desertShareOf(buildTargetMixCandidatePayload(stack, result.candidates[0]!))).toBe(result.candidates[0]!.achievedMix.desert);
    expect(result.controlsUsed).toEqual([
      { resourceKey: `density_function:${TEMPERATURE}`, settingKey: 'argument1', safety: 'safe' },
      { resourceKey: 'density_function:minecraft:overworld/erosion', settingKey: 'spline/points/1/value', safety: 'safe' },
      { resourceKey: 'biome_source', settingKey: 'minecraft:desert band dominance (1 entries, 2 competitors penalized)', safety: 'goal-derived band' },
    ]);
    expect(result.bestAsPresetPack?.presets[0]?.id).toBe('autotune-target-mix-j');
    expect(result.warnings).toEqual([
      'Biome mix is measured via biome ID/token classification on the scan region; results are estimates for this seed and source stack.',
      'Only discovery-cleared controls and goal-derived climate band bounds were moved; every evaluated configuration was re-checked for danger signals at runtime.',
      '1 climate band bounds of goal biomes (biome_source parameters) were included as direct levers.',
      'Evaluation budget (12) reached; raise it for a wider search.',
    ]);
  });

  it('band controls move the shares; a source priority without "biome_source" or a disabled switch leaves them out', async () => {
    const goals = [{ matcher: 'desert', targetPercent: 90 }];
    const run = (extra: object) => {
      const program = fakeTargetMixProgram();
      return runCoordinateSearch({ ...program, baseStack: targetMixStack(), goals, discoveryReport: discoveryReportOf([]), evaluationBudget: 10, rounds: 1, jobId: 'b', now, ...extra }).then((report) => ({ report, program }));
    };
    const open = await run({});
    expect(open.program.uploads).toEqual(['autotune-mix:b:baseline', 'autotune-mix:b:r0-c0-0.35', 'autotune-mix:b:r0-c0-0.7', 'autotune-mix:b:r0-c0-1']);
    expect(open.report.candidates[0]!.biomeShiftL1).toBeGreaterThan(0.5);
    expect(open.report.warnings.some((w) => w.startsWith('DIAGNOSIS'))).toBe(false);
    expect(open.report.warnings).toContain('No discovery-cleared controls matched the goal relevance; run Parameter Discovery (or widen filters) first.');

    const unlisted = await run({ sourcePriority: ['still_life'] });
    expect(unlisted.program.uploads).toEqual(['autotune-mix:b:baseline']);
    expect(unlisted.report.warnings).toContain('Source priority: still_life.');
    const disabled = await run({ disableClimateBands: true });
    expect(disabled.program.uploads).toEqual(['autotune-mix:b:baseline']);
    expect(disabled.report.warnings.some((w) => w.startsWith('Climate band controls DISABLED'))).toBe(true);
  });

  it('says so when band edits do not move the preview', async () => {
    const program = fakeTargetMixProgram({ desertOf: () => 8 });
    const report = await runCoordinateSearch({ ...program, baseStack: targetMixStack(), goals: [{ matcher: 'desert', targetPercent: 30 }], discoveryReport: discoveryReportOf([]), rounds: 1, jobId: 'b', now });
    expect(report.warnings).toContain(
      'DIAGNOSIS: climate band overrides (incl. full-spectrum extremes) produced no biome-share change - the preview biome source is not reacting to biomeSourceJson band edits; native-side investigation needed.',
    );
    expect(report.warnings).toContain('No evaluated configuration beat the baseline; the target may be unreachable with the cleared controls (best reachable shown).');
    expect(report.bestAsPresetPack).toBeNull();
  });

  it('with every score 0 the value that shifts the biomes more becomes the current configuration', async () => {
    // Jungle never appears, so every score is 0; only a lever value of 1 or more moves the desert.
    const lever = discoveryEntry({ resourceId: 'still_life:lever', jsonPointer: '/argument1', settingKey: 'argument1', baselineValue: 0.4 });
    const stack = targetMixStack();
    stack.densityFunctions['still_life:lever'] = { argument1: 0.4 };
    const program = fakeTargetMixProgram({ desertOf: (candidate) => ((candidate.densityFunctions['still_life:lever'] as { argument1: number }).argument1 >= 1 ? 50 : 10) });
    const progress: TargetMixTuneProgress[] = [];
    const report = await runCoordinateSearch({
      ...program,
      baseStack: stack,
      goals: [{ matcher: 'minecraft:jungle', matcherKind: 'biome', targetPercent: 10 }],
      discoveryReport: discoveryReportOf([lever]),
      disableClimateBands: true,
      granularityPercent: 50,
      rounds: 2,
      evaluationBudget: 100,
      jobId: 'z',
      now,
      onProgress: (p) => progress.push(p),
    });
    const valuesOfPass = (pass: number) => progress.filter((p) => p.revision?.includes(`:r${pass}-`)).map((p) => p.currentValue!);
    const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length;
    expect(mean(valuesOfPass(0))).toBeCloseTo(0.4, 9);
    // The second pass spreads around 1.2, the only value that shifted the shares.
    expect(mean(valuesOfPass(1))).toBeCloseTo(1.2, 9);
    expect(report.candidates).toEqual([]);
    expect(report.warnings).toContain(
      'NO MEASURABLE EFFECT: the tuning search could not make minecraft:jungle appear in the scan region. No 0%-only candidates are shown; verify source selection/router ownership or increase scan size before another run.',
    );
  });

  it('a zero-coverage goal at a fine granularity explores coarsely first', async () => {
    const program = fakeTargetMixProgram();
    const progress: TargetMixTuneProgress[] = [];
    const report = await runCoordinateSearch({
      ...program,
      baseStack: targetMixStack(),
      goals: [{ matcher: 'minecraft:jungle', matcherKind: 'biome', targetPercent: 10 }],
      discoveryReport: discoveryReportOf([temperatureEntry({ testedValues: [] })]),
      disableClimateBands: true,
      granularityPercent: 1,
      rounds: 1,
      jobId: 'c',
      now,
      onProgress: (p) => progress.push(p),
    });
    expect(report.warnings).toContain('Zero-coverage target detected (minecraft:jungle); automatic coarse exploration at 50% runs before 1% refinement.');
    expect(report.warnings.some((w) => w.startsWith('NO MEASURABLE EFFECT: coarse exploration could not make minecraft:jungle appear'))).toBe(true);
    expect(progress.filter((p) => p.revision?.includes(':r0-')).map((p) => p.currentValue)).toContain(0.725);
  });

  it('failed and dangerous configurations are rejected, counted and never ranked; a stale baseline ends the run', async () => {
    const program = fakeTargetMixProgram({
      failWhen: (stack) => (stack.densityFunctions[TEMPERATURE] as { argument1: number }).argument1 < 0,
      reliefOf: (stack) => ((stack.densityFunctions[TEMPERATURE] as { argument1: number }).argument1 > 1 ? 50 : 10),
    });
    const report = await runCoordinateSearch({
      ...program,
      baseStack: targetMixStack(),
      goals: [{ matcher: 'desert', targetPercent: 30 }],
      discoveryReport: discoveryReportOf([temperatureEntry({ testedValues: [] })]),
      disableClimateBands: true,
      rounds: 1,
      jobId: 'f',
      now,
    });
    expect(report.candidates.every((c) => !c.rejected && c.dangerSignals.length === 0)).toBe(true);
    expect(report.warnings).toContain('2 configurations were rejected at runtime by danger-signal re-checks.');

    const stale = fakeTargetMixProgram();
    const scan = stale.scanRegionMetrics;
    stale.scanRegionMetrics = async (request) => ({ ...(await scan(request)), revision: 'map:3' });
    await expect(
      runCoordinateSearch({ ...stale, baseStack: targetMixStack(), goals: [{ matcher: 'desert', targetPercent: 30 }], discoveryReport: discoveryReportOf([]), jobId: 's', now }),
    ).rejects.toThrow('stale baseline metrics response map:3 for autotune-mix:s:baseline');
  });

  it('a cancel request keeps the candidates measured so far', async () => {
    const program = fakeTargetMixProgram();
    let scans = 0;
    const scan = program.scanRegionMetrics;
    program.scanRegionMetrics = async (request) => ((scans += 1), scan(request));
    const report = await runCoordinateSearch({
      ...program,
      baseStack: targetMixStack(),
      goals: [{ matcher: 'desert', targetPercent: 30 }],
      discoveryReport: discoveryReportOf([temperatureEntry({ testedValues: [] })]),
      disableClimateBands: true,
      jobId: 'x',
      now,
      isCancelled: () => scans >= 3,
    });
    expect(report.status).toBe('cancelled');
    expect(report.evaluations).toBe(3);
    expect(report.candidates.length).toBeGreaterThan(0);
    expect(report.warnings).toContain('Tuning cancelled after 3 evaluations; partial results kept.');
  });
});
