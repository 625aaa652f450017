/**
 * Candidate stacks: a deep copy of the loaded preview stack with another seed, or with numbers
 * replaced at JSON pointers. An override only ever replaces an existing finite number; it never
 * creates a key or changes a type, and the source stack is never touched.
 */
import { canonicalWorldSeed, type NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import { jsonPathFromPointer } from '../tuning/jsonPointer';

export type NumericOverrideKind = 'density_function' | 'noise' | 'noise_settings' | 'biome_source';

export interface NumericOverride {
  kind: NumericOverrideKind;
  /** A key of the stack's densityFunctions or noises; absent for the two other kinds. */
  resource?: string;
  /** RFC 6901 pointer to a number inside the resource. */
  pointer: string;
  value: number;
}

export type CandidateStack = NativeSourceProfilePreviewStackPayload;

/** Written as JSON text and read back: the copy shares nothing with the source. */
function deepCopy<T>(stack: T): T {
  return JSON.parse(JSON.stringify(stack)) as T;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function overrideTarget(stack: CandidateStack, override: NumericOverride): unknown {
  switch (override.kind) {
    case 'biome_source':
    case 'noise_settings': {
      const json = override.kind === 'biome_source' ? stack.biomeSourceJson : stack.noiseGeneratorSettingsJson;
      if (!isRecord(json)) throw new Error(`Preview stack has no ${override.kind} JSON to override.`);
      return json;
    }
    case 'density_function':
    case 'noise': {
      const resource = override.resource;
      if (typeof resource !== 'string' || resource === '') {
        throw new Error(`Numeric override for "${override.kind}" requires a resource id.`);
      }
      const table: unknown = override.kind === 'density_function' ? stack.densityFunctions : stack.noises;
      if (!isRecord(table) || !Object.hasOwn(table, resource)) {
        throw new Error(`Override resource missing from preview stack: ${override.kind}:${resource}`);
      }
      return table[resource];
    }
  }
}

/** Writes one override into a stack the caller owns (a fresh copy); throws the override's message. */
export function applyNumericOverrideInPlace(stack: CandidateStack, override: NumericOverride): void {
  if (typeof override.value !== 'number' || !Number.isFinite(override.value)) {
    throw new Error(`Numeric override value must be finite (got ${String(override.value)}).`);
  }
  const target = overrideTarget(stack, override);
  const path = jsonPathFromPointer(override.pointer);
  if (path.length === 0) throw new Error(`Override pointer must target a nested numeric value: "${override.pointer}"`);
  let node: unknown = target;
  for (const segment of path.slice(0, -1)) {
    node = typeof node === 'object' && node !== null ? (node as Record<string, unknown>)[String(segment)] : undefined;
  }
  const last = String(path[path.length - 1]);
  const container = typeof node === 'object' && node !== null ? (node as Record<string, unknown>) : undefined;
  const current = container && Object.hasOwn(container, last) ? container[last] : undefined;
  if (!container || typeof current !== 'number' || !Number.isFinite(current)) {
    const where = override.resource ? `${override.kind}:${override.resource}` : override.kind;
    throw new Error(`Override pointer "${override.pointer}" does not resolve to a finite number in ${where}`);
  }
  container[last] = override.value;
}

export function clonePreviewStackForSeed<T extends { seed: string }>(stack: T, seed: string): T {
  const copy = deepCopy(stack);
  copy.seed = canonicalWorldSeed(seed);
  return copy;
}

export function clonePreviewStackWithNumericOverride(stack: CandidateStack, override: NumericOverride): CandidateStack {
  return clonePreviewStackWithNumericOverrides(stack, [override]);
}

/** One copy, then every override in list order: a later override of the same pointer wins. */
export function clonePreviewStackWithNumericOverrides(stack: CandidateStack, overrides: readonly NumericOverride[]): CandidateStack {
  const copy = deepCopy(stack);
  for (const override of overrides) applyNumericOverrideInPlace(copy, override);
  return copy;
}
