/**
 * Parameter discovery: the unchanged stack is measured once as the baseline, then each candidate
 * control at two or three tested values, one measurement after the other; each control is
 * classified from what its values changed against the baseline.
 */
import type { TuningStack } from '../tuning/tuningCatalog';
import { discoveryBaselineRevision, discoveryValueRevision } from './candidateRevisions';
import { stackWithResourceOverride } from './sharedCandidateStacks';
import type { ControlDescription } from './controlDescriptions';
import { enumerateDiscoveryCandidates, testedValuesForCandidate, type DiscoveryCandidate, type DiscoveryFilters, type DiscoveryKind } from './discoveryCandidates';
import {
  CONTROL_IMPACTS,
  classifyControl,
  failedSample,
  measuredSample,
  type ControlBehavior,
  type ControlImpact,
  type ControlSafety,
  type DiscoveryMetrics,
  type ParameterDiscoverySample,
} from './discoveryClassification';
import type { ControlRelevance } from './controlDescriptions';
import { measureCandidateStack } from './candidateMeasurement';
import { AUTOTUNE_DEFAULT_SEA_LEVEL, type AutoTuneScanRegion } from './scanRegion';
import type { AutoTuneMeasurePorts } from './seedScan';
import { errorText } from '../shared/errorText';

export const PARAMETER_DISCOVERY_SCHEMA = 'veyra-relief-lab-next.parameter-discovery.v1';

export const DISCOVERY_REGION: AutoTuneScanRegion = { id: 'discovery', label: 'Discovery sample region', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 };

export const EMPIRICAL_WARNING =
  'Impact/safety classification is empirical for this seed, region, and source stack; re-run discovery after changing sources.';

export interface ParameterDiscoveryEntry {
  resourceKey: string;
  kind: DiscoveryKind;
  resourceId: string;
  jsonPointer: string;
  settingKey: string;
  baselineValue: number;
  testedValues: number[];
  samples: ParameterDiscoverySample[];
  impact: ControlImpact;
  impactScore: number;
  behavior: ControlBehavior;
  safety: ControlSafety;
  softcap?: { min?: number; max?: number; reason: string };
  aliasSuggestion?: string;
  descriptionSuggestion?: string;
  generatedLabels: string[];
  relevance: ControlRelevance[];
  warnings: string[];
  sourceKey?: string;
  thresholdGate?: true;
}

export interface DiscoveryLabelsPatch {
  resources: Record<string, string>;
  settings: Record<string, string>;
}

export interface ParameterDiscoveryReport {
  schema: typeof PARAMETER_DISCOVERY_SCHEMA;
  generatedAt: string;
  jobId: string;
  status: 'completed' | 'cancelled';
  sourceStackFingerprint: string;
  dimension: string;
  selectedSourceKeys: string[];
  seed: string;
  previewHeightLimit: number;
  scanRegion: AutoTuneScanRegion;
  candidatesRequested: number;
  controlsScanned: number;
  controls: ParameterDiscoveryEntry[];
  labelsPatch: DiscoveryLabelsPatch;
  warnings: string[];
}

export interface ParameterDiscoveryProgress {
  jobId: string;
  totalControls: number;
  completedControls: number;
  currentControl: string | null;
  phase: 'baseline' | 'sweeping' | 'done' | 'cancelled';
}

export interface ParameterDiscoveryOptions extends AutoTuneMeasurePorts {
  baseStack: TuningStack;
  filters?: DiscoveryFilters;
  region?: AutoTuneScanRegion;
  seaLevel?: number;
  previewHeightLimit?: number;
  jobId?: string;
  descriptions?: readonly ControlDescription[];
  /** Unix milliseconds. */
  now?: () => number;
  isCancelled?: () => boolean;
  onProgress?: (progress: ParameterDiscoveryProgress) => void;
}

const IMPACT_RANK = new Map(CONTROL_IMPACTS.map((impact, rank) => [impact, rank]));

/** Strongest impact first, then the highest impact score. */
export function sortDiscoveryEntries(entries: readonly ParameterDiscoveryEntry[]): ParameterDiscoveryEntry[] {
  return [...entries].sort((a, b) => (IMPACT_RANK.get(b.impact) ?? 0) - (IMPACT_RANK.get(a.impact) ?? 0) || b.impactScore - a.impactScore);
}

export function discoveryLabelsPatch(entries: readonly ParameterDiscoveryEntry[]): DiscoveryLabelsPatch {
  const settings: Record<string, string> = {};
  for (const entry of entries) {
    if (entry.aliasSuggestion && entry.impact !== 'none') settings[`${entry.resourceKey}|${entry.settingKey}`] = entry.aliasSuggestion;
  }
  return { resources: {}, settings };
}

function entryFor(candidate: DiscoveryCandidate, testedValues: number[], samples: ParameterDiscoverySample[], descriptions?: readonly ControlDescription[]): ParameterDiscoveryEntry {
  const verdict = classifyControl(candidate, samples, descriptions);
  const entry: ParameterDiscoveryEntry = {
    resourceKey: candidate.resourceKey,
    kind: candidate.kind,
    resourceId: candidate.resourceId,
    jsonPointer: candidate.jsonPointer,
    settingKey: candidate.settingKey,
    baselineValue: candidate.baselineValue,
    testedValues,
    samples,
    impact: verdict.impact,
    impactScore: verdict.impactScore,
    behavior: verdict.behavior,
    safety: verdict.safety,
    generatedLabels: verdict.generatedLabels,
    relevance: verdict.relevance,
    warnings: [...new Set(samples.flatMap((sample) => sample.warnings))],
  };
  if (verdict.softcap) entry.softcap = verdict.softcap;
  if (verdict.aliasSuggestion !== undefined) entry.aliasSuggestion = verdict.aliasSuggestion;
  if (verdict.descriptionSuggestion !== undefined) entry.descriptionSuggestion = verdict.descriptionSuggestion;
  if (candidate.sourceKey !== undefined) entry.sourceKey = candidate.sourceKey;
  if (candidate.thresholdProbeValue !== undefined) entry.thresholdGate = true;
  return entry;
}

export async function runParameterDiscovery(options: ParameterDiscoveryOptions): Promise<ParameterDiscoveryReport> {
  const now = options.now ?? Date.now;
  const stack = options.baseStack;
  const jobId = options.jobId ?? `param-discovery-${now()}`;
  const region = options.region ?? DISCOVERY_REGION;
  const seaLevel = options.seaLevel ?? AUTOTUNE_DEFAULT_SEA_LEVEL;
  const previewHeightLimit = options.previewHeightLimit ?? stack.levelMaxY;
  const candidates = enumerateDiscoveryCandidates(stack, options.filters);
  const warnings = [EMPIRICAL_WARNING];
  const progress = (phase: ParameterDiscoveryProgress['phase'], completedControls: number, currentControl: string | null) =>
    options.onProgress?.({ jobId, totalControls: candidates.length, completedControls, currentControl, phase });

  const ports = { upload: options.uploadPreviewStackPayload, scan: options.scanRegionMetrics };
  const levels = { seaLevel, levelMinY: stack.levelMinY, levelMaxY: previewHeightLimit };
  const measure = async (revision: string, candidateStack: TuningStack, stale: (received: string) => string): Promise<DiscoveryMetrics> => {
    const measured = await measureCandidateStack(ports, { stack: candidateStack, revision, region, levels });
    if (measured.kind === 'stale') throw new Error(stale(measured.receivedRevision));
    return measured.vector;
  };

  progress('baseline', 0, null);
  const baselineRevision = discoveryBaselineRevision(jobId);
  const baseline = await measure(baselineRevision, stack, (received) => `stale baseline metrics response ${received} for ${baselineRevision}`);

  const entries: ParameterDiscoveryEntry[] = [];
  let cancelled = false;
  for (const [i, candidate] of candidates.entries()) {
    if (options.isCancelled?.()) {
      cancelled = true;
      progress('cancelled', i, null);
      break;
    }
    progress('sweeping', i, `${candidate.resourceId} ${candidate.settingKey}`);
    const testedValues = testedValuesForCandidate(candidate);
    const samples: ParameterDiscoverySample[] = [];
    for (const [j, value] of testedValues.entries()) {
      const revision = discoveryValueRevision(jobId, i, j);
      try {
        const override = { kind: candidate.kind, resource: candidate.resourceId, pointer: candidate.jsonPointer, value };
        const metrics = await measure(revision, stackWithResourceOverride(stack, override), (received) => `stale metrics response ${received} for ${revision}`);
        samples.push(measuredSample(value, baseline, metrics));
      } catch (error) {
        samples.push(failedSample(value, errorText(error)));
      }
    }
    entries.push(entryFor(candidate, testedValues, samples, options.descriptions));
  }
  if (cancelled) warnings.push(`Discovery cancelled after ${entries.length} of ${candidates.length} controls.`);
  progress(cancelled ? 'cancelled' : 'done', entries.length, null);

  const controls = sortDiscoveryEntries(entries);
  return {
    schema: PARAMETER_DISCOVERY_SCHEMA,
    generatedAt: new Date(now()).toISOString(),
    jobId,
    status: cancelled ? 'cancelled' : 'completed',
    sourceStackFingerprint: stack.sourceStackFingerprint,
    dimension: stack.dimension,
    selectedSourceKeys: [...(stack.selectedSourceKeys ?? [])],
    seed: stack.seed,
    previewHeightLimit,
    scanRegion: region,
    candidatesRequested: candidates.length,
    controlsScanned: entries.length,
    controls,
    labelsPatch: discoveryLabelsPatch(controls),
    warnings,
  };
}
