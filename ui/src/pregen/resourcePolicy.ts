/**
 * The limits handed to the companion mod with a job, and the named presets the Plan panel offers.
 * The mod applies them; the page only checks their bounds.
 */

export type ResourceProfileName = 'low_impact' | 'balanced' | 'high_throughput' | 'extreme' | 'custom';

export interface PregenRuntimeLimits {
  maxWorkers: number;
  chunksPerTick: number;
  minTicksBetweenBatches: number;
}

export interface PregenRuntimePreset {
  profile: Exclude<ResourceProfileName, 'custom'>;
  label: string;
  detail: string;
  limits: PregenRuntimeLimits;
}

export const PREGEN_RUNTIME_PRESETS: readonly PregenRuntimePreset[] = [
  { profile: 'low_impact', label: 'Quiet', detail: 'Leaves more headroom for other work.', limits: { maxWorkers: 8, chunksPerTick: 2, minTicksBetweenBatches: 1 } },
  { profile: 'balanced', label: 'Balanced', detail: 'Recommended starting point for most systems.', limits: { maxWorkers: 24, chunksPerTick: 4, minTicksBetweenBatches: 0 } },
  { profile: 'high_throughput', label: 'Fast / Chunky-like', detail: "Matches Chunky's default open-request concurrency.", limits: { maxWorkers: 50, chunksPerTick: 4, minTicksBetweenBatches: 0 } },
  { profile: 'extreme', label: 'Extreme', detail: 'For high-memory systems and operator-controlled tuning.', limits: { maxWorkers: 100, chunksPerTick: 8, minTicksBetweenBatches: 0 } },
];

function within(value: unknown, low: number, high: number): boolean {
  return Number.isInteger(value) && (value as number) >= low && (value as number) <= high;
}

/** The bounds the companion mod's protocol accepts. */
export function runtimeLimitsInBounds(limits: PregenRuntimeLimits | null | undefined): boolean {
  if (typeof limits !== 'object' || limits === null) return false;
  return within(limits.maxWorkers, 1, 256) && within(limits.chunksPerTick, 1, 1024) && within(limits.minTicksBetweenBatches, 0, 1200);
}

export function presetLimits(profile: Exclude<ResourceProfileName, 'custom'>): PregenRuntimeLimits {
  const preset = PREGEN_RUNTIME_PRESETS.find((candidate) => candidate.profile === profile)!;
  return { ...preset.limits };
}

export function resolvePregenRuntimeLimits(profile: ResourceProfileName, custom?: PregenRuntimeLimits): PregenRuntimeLimits {
  if (profile !== 'custom') return presetLimits(profile);
  if (custom === undefined || custom === null) throw new Error('Custom pregen runtime profile requires explicit limits.');
  if (!runtimeLimitsInBounds(custom)) throw new Error('Pregen runtime limits are outside the protocol bounds.');
  return { maxWorkers: custom.maxWorkers, chunksPerTick: custom.chunksPerTick, minTicksBetweenBatches: custom.minTicksBetweenBatches };
}
