/**
 * The tuning fingerprint every derived stack carries: the stack's fingerprint base with one
 * trailing ":tuning:" part removed, ":tuning:" and the hash of its definitions.
 *
 * That hash is `stableHash` of the four definition members with each density function, each
 * noise, and each of the other two members whole, replaced by its own `stableHash`. A derived
 * stack shares every untouched resource with its input and nothing changes a resource in place,
 * so each hash is kept per object: an edit hashes the resources it replaced, then a short text
 * of ids and hashes, whatever the size of the stack.
 */
import { canonicalMapText, hashOfCanonicalText, stableHash } from './stableHash';
import type { TuningStack } from './tuningCatalog';
import { compareText, isPlainObject } from './tuningText';

const TUNING_SUFFIX = /:tuning:[A-Za-z0-9]+$/;

/** The definition members in canonical order; the two maps are hashed per resource. */
const DEFINITION_MEMBERS = (
  [
    { name: 'densityFunctions', map: true },
    { name: 'noises', map: true },
    { name: 'noiseGeneratorSettingsJson', map: false },
    { name: 'biomeSourceJson', map: false },
  ] as const
)
  .slice()
  .sort((a, b) => compareText(a.name, b.name));

/** What is kept of one object: its `stableHash`, and its member text under the id it had last. */
interface Kept {
  hash: string;
  id?: string;
  member?: string;
}

const kept = new WeakMap<object, Kept>();

function keptOf(value: object): Kept {
  let entry = kept.get(value);
  if (!entry) {
    entry = { hash: stableHash(value) };
    kept.set(value, entry);
  }
  return entry;
}

function isObject(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}

/** A value's hash as canonical text. */
function hashText(value: unknown): string {
  return JSON.stringify(isObject(value) ? keptOf(value).hash : stableHash(value));
}

/** A resource's member of its map in the canonical text: the id, ":" and the hash. */
function memberText(id: string, value: unknown): string {
  if (!isObject(value)) return `${JSON.stringify(id)}:${hashText(value)}`;
  const entry = keptOf(value);
  if (entry.id !== id || entry.member === undefined) {
    entry.id = id;
    entry.member = `${JSON.stringify(id)}:${JSON.stringify(entry.hash)}`;
  }
  return entry.member;
}

function definitionsHash(stack: TuningStack): string {
  const parts = DEFINITION_MEMBERS.map(({ name, map }) => {
    const value: unknown = stack[name];
    const text = map && isPlainObject(value) ? canonicalMapText(value, memberText) : hashText(value);
    return `${JSON.stringify(name)}:${text}`;
  });
  return hashOfCanonicalText(`{${parts.join(',')}}`);
}

export function tuningFingerprint(stack: TuningStack): string {
  const base = String(stack.sourceStackFingerprint ?? '').replace(TUNING_SUFFIX, '');
  return `${base}:tuning:${definitionsHash(stack)}`;
}

/** Hashes every resource of a stack now, so that the first edit of it hashes only what it changes. */
export function prepareTuningFingerprint(stack: TuningStack): void {
  definitionsHash(stack);
}

export function withTuningFingerprint(stack: TuningStack): TuningStack {
  return { ...stack, sourceStackFingerprint: tuningFingerprint(stack) };
}
