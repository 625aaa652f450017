// A small stack, its discovery report and a fake program whose biome shares follow the overrides,
// shared by the target-mix tests.
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import { report } from './regionMetricsReport';
import type { TuningStack } from '../tuning/tuningCatalog';
import { tuningTestStack } from './testStacks';
import type { NativeRuntimeIdentity, NativeSourceProfilePreviewSource } from '../bridge/nativeSourceProfileSummary';
import {
  buildLearningProfileIdentity,
  type LearningHint,
  type LearningKnowledgeSnapshot,
  type LearningObservation,
  type LearningProfileIdentity,
  type LearningRunCompletion,
  type LearningRunContext,
} from '../autotune/learningRecords';
import type { ParameterDiscoveryEntry, ParameterDiscoveryReport } from '../autotune/parameterDiscovery';

export const TEMPERATURE = 'still_life:temperature';
export const EROSION = 'minecraft:overworld/erosion';

/** Desert follows the temperature lever, the erosion spline and how far the desert band is opened. */
export function targetMixStack(): TuningStack {
  return tuningTestStack({
    seed: '0',
    selectedSourceKeys: ['mod_jar:mods/still_life.jar', 'internal_vanilla:1.21.1'],
    densityFunctions: {
      [TEMPERATURE]: { type: 'minecraft:add', argument1: 0.4, argument2: 0 },
      [EROSION]: { type: 'minecraft:spline', spline: { coordinate: 'x', points: [{ location: -1, value: 0.5 }, { location: 1, value: 1 }] } },
    },
    noises: {},
    biomeSourceJson: {
      type: 'minecraft:multi_noise',
      biomes: [
        { biome: 'minecraft:desert', parameters: { temperature: [0.5, 1], humidity: [-1, -0.3], offset: 0 } },
        { biome: 'minecraft:plains', parameters: { temperature: [-0.5, 0.5], humidity: [-1, 1], offset: 0 } },
        { biome: 'minecraft:swamp', parameters: { temperature: [-0.2, 0.6], humidity: [0.3, 1], offset: 0 } },
      ],
    },
  });
}

function numberAt(stack: TuningStack, id: string, read: (json: Record<string, any>) => unknown): number {
  const value = read(stack.densityFunctions[id] as Record<string, any>);
  return typeof value === 'number' ? value : 0;
}

/** The desert share a stack's overrides give: a plain, monotone mixture the tests can reason about. */
export function desertShareOf(stack: TuningStack): number {
  const temperature = numberAt(stack, TEMPERATURE, (json) => json.argument1);
  const erosion = numberAt(stack, EROSION, (json) => json.spline.points[1].value);
  const band = (stack.biomeSourceJson as any).biomes[0].parameters.temperature[0] as number;
  const opened = Math.max(0, 0.5 - band) * 20;
  return Math.min(95, Math.max(0, temperature * 20 + (erosion - 1) * 10 + opened));
}

export interface FakeTargetMixProgram {
  uploads: string[];
  requests: RegionMetricsRequest[];
  uploadPreviewStackPayload(revision: string, stack: TuningStack): Promise<void>;
  scanRegionMetrics(request: RegionMetricsRequest): Promise<RegionMetricsResponse>;
}

export interface FakeProgramOptions {
  /** Uploads of a stack for which this answers true fail with "compile failure". */
  failWhen?: (stack: TuningStack) => boolean;
  /** Mountain share of a stack (spatial bucket), 20 by default. */
  mountainOf?: (stack: TuningStack) => number;
  /** Mean local relief of a stack, 10 by default. */
  reliefOf?: (stack: TuningStack) => number;
  desertOf?: (stack: TuningStack) => number;
}

export function fakeTargetMixProgram(options: FakeProgramOptions = {}): FakeTargetMixProgram {
  const installed = new Map<string, TuningStack>();
  const uploads: string[] = [];
  const requests: RegionMetricsRequest[] = [];
  return {
    uploads,
    requests,
    async uploadPreviewStackPayload(revision, stack) {
      uploads.push(revision);
      if (options.failWhen?.(stack)) throw new Error('compile failure');
      installed.set(revision, stack);
    },
    async scanRegionMetrics(request) {
      requests.push(request);
      const stack = installed.get(request.revision)!;
      const desert = (options.desertOf ?? desertShareOf)(stack);
      const relief = options.reliefOf?.(stack) ?? 10;
      const mountain = options.mountainOf?.(stack) ?? 20;
      const top = [
        { id: 'minecraft:desert', samples: Math.round(desert * 10), percent: desert },
        { id: 'minecraft:plains', samples: Math.round((100 - desert) * 10), percent: 100 - desert },
      ];
      return report({
        revision: request.revision,
        biomeShares: { totalSamples: 1000, top, other: { id: 'other', samples: 0, percent: 0 } },
        surface: { min: 40, max: 140, mean: 80, histogram: [{ min: 60, max: 100, samples: 10 }] },
        roughness: { gradientPairs: 1, meanAbsGradient: 1, maxAbsGradient: 3, localReliefCells: 1, meanLocalRelief: relief, maxLocalRelief: relief * 2 },
        spatial: {
          oceanPercent: 20,
          coastPercent: 5,
          lowlandPercent: 40,
          highlandPercent: 30,
          mountainPercent: mountain,
          flatlandPercent: 30,
          flatlandAwayFromMountainsPercent: 10,
          riverBiomePercent: 2,
        },
      } as Partial<RegionMetricsResponse> & { revision: string });
    },
  };
}

export function discoveryEntry(fields: Partial<ParameterDiscoveryEntry> & Pick<ParameterDiscoveryEntry, 'resourceId' | 'jsonPointer' | 'settingKey' | 'baselineValue'>): ParameterDiscoveryEntry {
  return {
    resourceKey: `density_function:${fields.resourceId}`,
    kind: 'density_function',
    testedValues: [],
    samples: [],
    impact: 'moderate',
    impactScore: 0.5,
    behavior: 'monotonic',
    safety: 'safe',
    generatedLabels: [],
    relevance: ['biomes', 'climate'],
    warnings: [],
    ...fields,
  };
}

export const temperatureEntry = (fields: Partial<ParameterDiscoveryEntry> = {}) =>
  discoveryEntry({
    resourceId: TEMPERATURE,
    jsonPointer: '/argument1',
    settingKey: 'argument1',
    baselineValue: 0.4,
    testedValues: [0.2, 0.8],
    sourceKey: 'mod_jar:mods/still_life.jar',
    impactScore: 0.6,
    ...fields,
  });

export const erosionEntry = (fields: Partial<ParameterDiscoveryEntry> = {}) =>
  discoveryEntry({
    resourceId: EROSION,
    jsonPointer: '/spline/points/1/value',
    settingKey: 'spline/points/1/value',
    baselineValue: 1,
    testedValues: [0.5, 1.5],
    sourceKey: 'internal_vanilla:1.21.1',
    impactScore: 0.4,
    ...fields,
  });

export function discoveryReportOf(controls: ParameterDiscoveryEntry[]): ParameterDiscoveryReport {
  return {
    schema: 'veyra-relief-lab-next.parameter-discovery.v1',
    generatedAt: '2026-01-01T00:00:00.000Z',
    jobId: 'd',
    status: 'completed',
    sourceStackFingerprint: 'fp',
    dimension: 'minecraft:overworld',
    selectedSourceKeys: [],
    seed: '0',
    previewHeightLimit: 320,
    scanRegion: { id: 'discovery', label: 'Discovery sample region', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 },
    candidatesRequested: controls.length,
    controlsScanned: controls.length,
    controls,
    labelsPatch: { resources: {}, settings: {} },
    warnings: [],
  };
}

/** A learning store held in memory: what the program's learning commands would keep. */
export function inMemoryLearningStore(seed: { observations?: LearningObservation[]; failObservationAt?: number } = {}) {
  const runs: Array<{ profile: LearningProfileIdentity; run: LearningRunContext }> = [];
  const observations: LearningObservation[] = [...(seed.observations ?? [])];
  const completions: LearningRunCompletion[] = [];
  const hints: LearningHint[] = [];
  let recorded = 0;
  return {
    runs,
    observations,
    completions,
    hints,
    async loadKnowledge(profile: LearningProfileIdentity): Promise<LearningKnowledgeSnapshot> {
      const own = <T extends { profileKey: string }>(records: T[]) => records.filter((record) => record.profileKey === profile.profileKey);
      return { profile, observations: own(observations), hints: own(hints), controls: [], interactions: [] };
    },
    async upsertHint(hint: LearningHint) {
      const index = hints.findIndex((h) => h.hintId === hint.hintId);
      if (index >= 0) hints[index] = hint;
      else hints.push(hint);
    },
    async deleteHint(profileKey: string, hintId: string) {
      const index = hints.findIndex((h) => h.profileKey === profileKey && h.hintId === hintId);
      if (index >= 0) hints.splice(index, 1);
    },
    async recordRun(profile: LearningProfileIdentity, run: LearningRunContext) {
      runs.push({ profile, run });
    },
    async recordObservation(observation: LearningObservation) {
      recorded += 1;
      if (recorded === seed.failObservationAt) throw new Error('learning store is read-only');
      observations.push(observation);
    },
    async finishRun(completion: LearningRunCompletion) {
      completions.push(completion);
    },
  };
}

export function learningProfileFor(stack: TuningStack): LearningProfileIdentity {
  return buildLearningProfileIdentity(stack, {
    runtimeIdentity: { minecraftVersion: '1.21.1', loaderVersion: '21.1.1' } as NativeRuntimeIdentity,
    previewSources: [
      { key: 'mod_jar:mods/still_life.jar', name: 'Still Life', version: '1.0', contentFingerprint: 'sha256:a', namespaces: ['still_life'] },
      { key: 'internal_vanilla:1.21.1', name: 'Minecraft', version: '1.21.1', contentFingerprint: 'sha256:b', namespaces: ['minecraft'] },
    ] as NativeSourceProfilePreviewSource[],
  });
}
