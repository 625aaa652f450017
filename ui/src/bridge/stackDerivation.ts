/**
 * Stacks made of another stack and numeric changes. The tuning workbench and AutoTune build their
 * stacks from a base by replacing numbers, sharing the base's untouched members; they record that
 * here, and the native render client installs such a stack as the changes over a revision made
 * from the same base, so that the program neither writes nor reads the whole document again
 * (set_preview_stack with baseRevision and changes).
 *
 * A record says: this stack is its root with these numbers changed, and with top-level members of
 * its own that are neither definitions nor the noise settings or biome source (a seed, a
 * fingerprint, the map target). Nothing else may differ from the root.
 */
import type { StackNumericChange } from './nativeCommands.generated';

export type { StackNumericChange } from './nativeCommands.generated';

/** A change and the number it replaced in the stack it was made on. */
export interface RecordedChange {
  change: StackNumericChange;
  /** The number at the change's place before it: in its base, and so in the root. */
  rootValue: number;
}

export interface StackDerivation {
  /** The stack every change is relative to; never itself a derived stack. */
  root: object;
  /** In order; a later change of a number wins. */
  changes: readonly RecordedChange[];
}

/** The members of a stack that its numeric changes reach into. */
export const CHANGED_MEMBERS: ReadonlySet<string> = new Set(['densityFunctions', 'noises', 'noiseGeneratorSettingsJson', 'biomeSourceJson']);

const derivations = new WeakMap<object, StackDerivation>();

function changeKey(change: StackNumericChange): string {
  return JSON.stringify([change.kind, change.resource ?? null, change.pointer]);
}

/**
 * Records that `stack` is `base` with `changes` made, each with the number it replaced in `base`;
 * a base that is itself recorded passes on its root and its changes come first. Returns the stack.
 */
export function recordStackDerivation<T extends object>(stack: T, base: object, changes: readonly RecordedChange[]): T {
  const inherited = derivations.get(base);
  if (!inherited) {
    derivations.set(stack, { root: base, changes: [...changes] });
    return stack;
  }
  // A number the base changed already keeps the root's number as its first.
  const rootValues = new Map(inherited.changes.map((entry) => [changeKey(entry.change), entry.rootValue]));
  const own = changes.map((entry) => ({ change: entry.change, rootValue: rootValues.get(changeKey(entry.change)) ?? entry.rootValue }));
  derivations.set(stack, { root: inherited.root, changes: [...inherited.changes, ...own] });
  return stack;
}

/** The stack's root and its changes from it: none for a stack that is its own root. */
export function derivationFromRoot(stack: object): StackDerivation {
  return derivations.get(stack) ?? { root: stack, changes: [] };
}

/**
 * The changes that turn `from` into `to` when both are made from the same root: every number `to`
 * changes to another value than `from` has, and every number only `from` changed, back to the
 * root's.
 */
export function changesBetween(from: StackDerivation, to: StackDerivation): StackNumericChange[] {
  const before = new Map<string, RecordedChange>();
  for (const entry of from.changes) before.set(changeKey(entry.change), entry);
  const after = new Map<string, RecordedChange>();
  for (const entry of to.changes) after.set(changeKey(entry.change), entry);
  const out: StackNumericChange[] = [];
  for (const [key, { change }] of after) {
    if (!Object.is(before.get(key)?.change.value, change.value)) out.push(change);
  }
  for (const [key, { change, rootValue }] of before) {
    if (!after.has(key) && !Object.is(rootValue, change.value)) out.push({ ...change, value: rootValue });
  }
  return out;
}

/**
 * The top-level members of `to` that differ from `from` and are not reached by numeric changes:
 * the delta laid over the base. Undefined when `to` lacks a member `from` has (a delta cannot
 * take one away).
 */
export function memberDelta(from: Record<string, unknown>, to: Record<string, unknown>): Record<string, unknown> | undefined {
  for (const key of Object.keys(from)) if (!Object.hasOwn(to, key)) return undefined;
  const delta: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(to)) {
    if (CHANGED_MEMBERS.has(key) || Object.is(from[key], value)) continue;
    delta[key] = value;
  }
  return delta;
}
