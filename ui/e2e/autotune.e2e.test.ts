// AutoTune's measuring core against the running desktop program: the page's modules run here and
// call the program's bridge with the launch token. The learning commands answer their disabled
// text; candidate stacks of a real instance (1.21.1 with the deeper-oceans datapack) are installed
// under "autotune-" revisions and measured; the map's revision outlives a run of candidates.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createNativeBridge } from '../src/bridge/nativeBridge';
import { invokeNativeCommand } from '../src/bridge/nativeCommands.generated';
import { createNativeRenderClient, type NativeRenderClient } from '../src/bridge/nativeRenderClient';
import { discoveryBaselineRevision, discoveryValueRevision } from '../src/autotune/candidateRevisions';
import { type CandidateMeasurementPorts, measureCandidateStack } from '../src/autotune/candidateMeasurement';
import { createLearningClient, type LearningClient } from '../src/autotune/learningClient';
import type { LearningProfileIdentity } from '../src/autotune/learningRecords';
import { clonePreviewStackForSeed, clonePreviewStackWithNumericOverride } from '../src/autotune/numericOverrides';
import type { AutoTuneScanRegion } from '../src/autotune/scanRegion';
import { DEFAULT_MINECRAFT_VERSION } from '../src/render/minecraftVersion';
import type { NativeSourceProfilePreviewStackPayload } from '../src/render/previewStackPayload';
import { createProgramHome, skipWithoutProgram, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { writeMmcPack, zipDatapack } from './instanceFixture';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';
const JOB = 'e2e';
const region: AutoTuneScanRegion = { id: 'discovery', label: 'Discovery', centerX: 0, centerZ: 0, size: 1024, gridSize: 32 };

describe.skipIf(skipWithoutProgram)('AutoTune core against the program', () => {
  let home: ProgramHome;
  let program: RunningProgram;
  let render: NativeRenderClient;
  let invoke: ReturnType<typeof createNativeBridge>['invoke'];
  let learning: LearningClient;
  let stack: NativeSourceProfilePreviewStackPayload;

  const ports = (): CandidateMeasurementPorts => ({
    upload: (revision, payload) => render.uploadPreviewStackPayload(revision, payload),
    scan: (request) => render.scanRegionMetrics(request),
  });
  const levels = () => ({ levelMinY: stack.levelMinY, levelMaxY: stack.levelMaxY });

  beforeAll(async () => {
    home = createProgramHome();
    program = await startProgram(home);
    const address = new URL(program.url);
    const bridge = createNativeBridge({
      fetch: (input, init) => fetch(new URL(String(input), program.origin), init),
      location: { hash: address.hash, pathname: address.pathname, search: address.search, origin: address.origin },
    });
    invoke = bridge.invoke;
    learning = createLearningClient(bridge.invoke);
    render = createNativeRenderClient({ loadInvoke: async () => bridge.invoke });

    const instance = join(home.root, 'Deep Oceans');
    mkdirSync(join(instance, 'datapacks'), { recursive: true });
    writeMmcPack(instance);
    zipDatapack('deeper-oceans', join(instance, 'datapacks', 'deeper-oceans.zip'));
    const summary = await invokeNativeCommand(invoke, 'load_source_profile_summary', { profilePath: instance });
    stack = await invokeNativeCommand(invoke, 'load_source_profile_preview_stack', {
      profilePath: instance,
      selectedSourceKeys: summary.previewSources.map((source) => source.key),
      seed: '0',
      dimension: 'minecraft:overworld',
      minecraftVersion: DEFAULT_MINECRAFT_VERSION,
      mdfMode: false,
    });
  });

  afterAll(async () => {
    await program?.stop();
  });

  it('rejects every learning call with the disabled text', async () => {
    const profile = { profileKey: 'learning:x' } as LearningProfileIdentity;
    const calls = [
      () => learning.loadLearningKnowledge(profile),
      () => learning.recordLearningRun(profile, {} as never),
      () => learning.finishLearningRun({} as never),
      () => learning.recordLearningObservation({} as never),
      () => learning.upsertLearningHint({} as never),
      () => learning.deleteLearningHint('learning:x', 'hint-1'),
      () => learning.forgetLearningProfile(''),
    ];
    for (const callIt of calls) await expect(callIt()).rejects.toThrow(DISABLED);
  });

  it('measures a candidate with one override differently from the baseline, and a report of another revision as stale', async () => {
    expect(stack.selectedSourceKeys).toEqual(['datapack_zip:datapacks/deeper-oceans.zip']);
    const baseline = await measureCandidateStack(ports(), { stack, revision: discoveryBaselineRevision(JOB), region, levels: levels() });
    const amplitude = (stack.noises['minecraft:continentalness'] as { amplitudes: number[] }).amplitudes[0]!;
    const candidate = clonePreviewStackWithNumericOverride(stack, {
      kind: 'noise',
      resource: 'minecraft:continentalness',
      pointer: '/amplitudes/0',
      value: amplitude * 4,
    });
    const revision = discoveryValueRevision(JOB, 0, 0);
    const measured = await measureCandidateStack(ports(), { stack: candidate, revision, region, levels: levels() });

    expect(baseline.kind).toBe('measured');
    expect(measured.kind).toBe('measured');
    if (baseline.kind !== 'measured' || measured.kind !== 'measured') return;
    expect(measured.report.revision).toBe(revision);
    expect(measured.vector.schema).toBe('veyra-relief-lab-next.autotune-metrics.v1');
    expect(measured.vector.landOcean.landPercent + measured.vector.landOcean.oceanPercent).toBeCloseTo(100, 6);
    expect(measured.vector).not.toEqual(baseline.vector);

    // The scan answers for the baseline while the candidate was asked for: stale.
    const stale = await measureCandidateStack(
      { ...ports(), scan: (request) => render.scanRegionMetrics({ ...request, revision: discoveryBaselineRevision(JOB) }) },
      { stack: candidate, revision: discoveryValueRevision(JOB, 0, 1), region, levels: levels() },
    );
    expect(stale).toEqual({ kind: 'stale', revision: discoveryValueRevision(JOB, 0, 1), receivedRevision: discoveryBaselineRevision(JOB) });
  });

  it('keeps the map revision installed first through ten candidate installs', async () => {
    const mapRevision = 'vrl-e2e-map:1';
    await render.uploadPreviewStackPayload(mapRevision, stack);
    for (let i = 0; i < 10; i++) await render.uploadPreviewStackPayload(discoveryValueRevision(`${JOB}-evict`, i, 0), clonePreviewStackForSeed(stack, String(i)));

    const small = { minBlockX: 0, minBlockZ: 0, maxBlockX: 16, maxBlockZ: 16, gridSize: 2, topN: 1, seaLevel: 63 };
    await expect(render.scanRegionMetrics({ ...small, revision: mapRevision })).resolves.toMatchObject({ revision: mapRevision });
    // The stored revisions are few: the first candidates went to make room, the map's did not.
    await expect(render.scanRegionMetrics({ ...small, revision: discoveryValueRevision(`${JOB}-evict`, 0, 0) })).rejects.toThrow();
  });
});
