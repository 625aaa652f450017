/**
 * The tuning fingerprint every derived stack carries: the stack's fingerprint base with one
 * trailing ":tuning:" part removed, ":tuning:" and `stableHash` of {densityFunctions, noises,
 * noiseGeneratorSettingsJson, biomeSourceJson}.
 *
 * That hash runs over the canonical text of the whole definition, megabytes on a large stack. A
 * derived stack shares every untouched resource with its input and nothing changes a resource in
 * place, so each resource's canonical text is kept with the resource, and the hash state before
 * each resource of the stacks hashed lately: a stack is hashed again only from the first resource
 * that is not the one its predecessor had at that place.
 */
import { canonicalJsonText, canonicalMemberOrder, codeUnitsOf, fnv1aContinue, fnv1aContinueUnits, FNV1A_OFFSET, stableHashText } from './stableHash';
import type { TuningStack } from './tuningCatalog';
import { compareText, isPlainObject } from './tuningText';

const TUNING_SUFFIX = /:tuning:[A-Za-z0-9]+$/;

/** The definition members in canonical order; the two maps are taken apart per resource. */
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

const canonicalUnits = new WeakMap<object, Uint16Array>();

/** A value's canonical text as code units, kept per object. */
function canonicalUnitsOf(value: unknown): Uint16Array {
  if (typeof value !== 'object' || value === null) return codeUnitsOf(canonicalJsonText(value));
  let units = canonicalUnits.get(value);
  if (units === undefined) {
    units = codeUnitsOf(canonicalJsonText(value));
    canonicalUnits.set(value, units);
  }
  return units;
}

/** One value of the canonical text and the fixed text written before it (names, brackets, commas). */
interface Piece {
  before: string;
  value: unknown;
}

/** The canonical text of the four members as pieces, one per resource, and the text closing it. */
function definitionPieces(stack: TuningStack): { pieces: Piece[]; closing: string } {
  const pieces: Piece[] = [];
  let pending = '{';
  DEFINITION_MEMBERS.forEach(({ name, map }, index) => {
    pending += `${index > 0 ? ',' : ''}${JSON.stringify(name)}:`;
    const value: unknown = stack[name];
    if (!map || !isPlainObject(value)) {
      pieces.push({ before: pending, value });
      pending = '';
      return;
    }
    pending += '{';
    canonicalMemberOrder(Object.keys(value)).forEach((id, at) => {
      pieces.push({ before: `${pending}${at > 0 ? ',' : ''}${JSON.stringify(id)}:`, value: value[id] });
      pending = '';
    });
    pending += '}';
  });
  return { pieces, closing: `${pending}}` };
}

/** Pieces hashed lately, with the hash state before each of them and before the closing text. */
interface Hashed {
  pieces: Piece[];
  closing: string;
  states: number[];
}

const recent: Hashed[] = [];
// The stack every edit and reset of the workbench derives from, kept apart from the recent ones.
let prepared: Hashed | undefined;

function samePiece(a: Piece | undefined, b: Piece): boolean {
  return a !== undefined && a.before === b.before && Object.is(a.value, b.value);
}

/** The stack hashed lately that starts with the longest run of the same pieces, and that run's length. */
function longestKnownStart(pieces: Piece[]): { hashed: Hashed; count: number } | undefined {
  let best: { hashed: Hashed; count: number } | undefined;
  for (const hashed of prepared ? [prepared, ...recent] : recent) {
    let count = 0;
    while (count < pieces.length && samePiece(hashed.pieces[count], pieces[count]!)) count += 1;
    if (count > (best?.count ?? 0)) best = { hashed, count };
  }
  return best;
}

function hashedPieces(stack: TuningStack): Hashed {
  const { pieces, closing } = definitionPieces(stack);
  const known = longestKnownStart(pieces);
  if (known && known.count === pieces.length && known.hashed.pieces.length === pieces.length && known.hashed.closing === closing) {
    return known.hashed;
  }
  const states = known ? known.hashed.states.slice(0, known.count + 1) : [FNV1A_OFFSET];
  let state = states[states.length - 1]!;
  for (const piece of pieces.slice(states.length - 1)) {
    state = fnv1aContinueUnits(fnv1aContinue(state, piece.before), canonicalUnitsOf(piece.value));
    states.push(state);
  }
  return { pieces, closing, states };
}

function definitionsHash(stack: TuningStack): string {
  const hashed = hashedPieces(stack);
  const at = recent.indexOf(hashed);
  if (at >= 0) recent.splice(at, 1);
  recent.unshift(hashed);
  recent.length = Math.min(recent.length, 4);
  return stableHashText(fnv1aContinue(hashed.states[hashed.pieces.length]!, hashed.closing));
}

export function tuningFingerprint(stack: TuningStack): string {
  const base = String(stack.sourceStackFingerprint ?? '').replace(TUNING_SUFFIX, '');
  return `${base}:tuning:${definitionsHash(stack)}`;
}

/**
 * Hashes a stack now and keeps what it hashed until the next stack is prepared: the workbench's
 * baseline, so that its first edit and every reset back to it hash only what they change.
 */
export function prepareTuningFingerprint(stack: TuningStack): void {
  prepared = hashedPieces(stack);
}

export function withTuningFingerprint(stack: TuningStack): TuningStack {
  return { ...stack, sourceStackFingerprint: tuningFingerprint(stack) };
}
