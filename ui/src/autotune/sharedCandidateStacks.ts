/**
 * Candidate stacks that share every untouched member with the base stack. A job builds dozens of
 * candidates of a stack of megabytes (most of it the biome source); nothing changes a base stack
 * or a candidate in place, so only the member that differs is new, and the page's work per
 * candidate stays with the one JSON text the upload writes.
 */
import { canonicalWorldSeed } from '../render/previewStackPayload';
import { recordStackDerivation } from '../bridge/stackDerivation';
import type { TuningStack } from '../tuning/tuningCatalog';
import { clonePreviewStackWithNumericOverrides, type NumericOverride } from './numericOverrides';

export function stackForSeed(stack: TuningStack, seed: string): TuningStack {
  return recordStackDerivation({ ...stack, seed: canonicalWorldSeed(seed) }, stack, []);
}

/** The base with one density function or noise copied and changed; throws the override's message. */
export function stackWithResourceOverride(stack: TuningStack, override: NumericOverride & { kind: 'density_function' | 'noise'; resource: string }): TuningStack {
  return clonePreviewStackWithNumericOverrides(stack, [override]) as TuningStack;
}
