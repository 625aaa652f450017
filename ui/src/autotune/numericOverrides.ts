/**
 * Candidate stacks: the loaded preview stack with another seed, or with numbers replaced at JSON
 * pointers. An override only ever replaces an existing finite number; it never creates a key or
 * changes a type, and the source stack is never touched: a candidate shares every member and
 * resource of it that no override reaches, and holds a copy of each one that an override writes
 * into. Each candidate is recorded as its source with its overrides (stackDerivation.ts).
 */
import { canonicalWorldSeed, type NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import { type RecordedChange, recordStackDerivation, type StackNumericChange } from '../bridge/stackDerivation';
import { jsonPathFromPointer } from '../tuning/jsonPointer';
import { jsonCopy } from '../shared/jsonCopy';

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

/**
 * Writes one override into a stack the caller owns (a fresh copy); throws the override's message.
 * Answers the number it replaced.
 */
export function applyNumericOverrideInPlace(stack: CandidateStack, override: NumericOverride): number {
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
  return current;
}

/** The override as the numeric change of the stack the program takes. */
export function stackChangeOfOverride(override: NumericOverride): StackNumericChange {
  return { kind: override.kind, resource: override.resource ?? null, pointer: override.pointer, value: override.value };
}

export function clonePreviewStackForSeed<T extends { seed: string }>(stack: T, seed: string): T {
  return recordStackDerivation({ ...stack, seed: canonicalWorldSeed(seed) }, stack, []);
}

export function clonePreviewStackWithNumericOverride(stack: CandidateStack, override: NumericOverride): CandidateStack {
  return clonePreviewStackWithNumericOverrides(stack, [override]);
}

/** Gives `candidate` its own copy of what the override writes into, once. */
function ownTarget(candidate: CandidateStack, override: NumericOverride, owned: Set<string>): void {
  const fields = candidate as unknown as Record<string, unknown>;
  const own = (key: string, copy: () => void) => {
    if (owned.has(key)) return;
    owned.add(key);
    copy();
  };
  switch (override.kind) {
    case 'biome_source':
    case 'noise_settings': {
      const member = override.kind === 'biome_source' ? 'biomeSourceJson' : 'noiseGeneratorSettingsJson';
      own(member, () => (fields[member] = jsonCopy(fields[member])));
      return;
    }
    case 'density_function':
    case 'noise': {
      const member = override.kind === 'density_function' ? 'densityFunctions' : 'noises';
      const resource = override.resource;
      if (!isRecord(fields[member]) || typeof resource !== 'string' || !Object.hasOwn(fields[member], resource)) return;
      own(member, () => (fields[member] = { ...(fields[member] as Record<string, unknown>) }));
      const table = fields[member] as Record<string, unknown>;
      own(`${member}\u0000${resource}`, () => (table[resource] = jsonCopy(table[resource])));
      return;
    }
  }
}

/** Every override in list order on one candidate: a later override of the same pointer wins. */
export function clonePreviewStackWithNumericOverrides(stack: CandidateStack, overrides: readonly NumericOverride[]): CandidateStack {
  const candidate: CandidateStack = { ...stack };
  const owned = new Set<string>();
  const recorded: RecordedChange[] = [];
  const replaced = new Map<string, number>();
  for (const override of overrides) {
    ownTarget(candidate, override, owned);
    const before = applyNumericOverrideInPlace(candidate, override);
    const key = JSON.stringify([override.kind, override.resource ?? null, override.pointer]);
    // The source's number, not what an earlier override of the same number wrote.
    if (!replaced.has(key)) replaced.set(key, before);
    recorded.push({ change: stackChangeOfOverride(override), rootValue: replaced.get(key)! });
  }
  return recordStackDerivation(candidate, stack, recorded);
}
