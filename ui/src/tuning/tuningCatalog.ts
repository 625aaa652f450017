/**
 * The catalogue of tunable resources of a preview stack: every density function and noise, the
 * biome source and the noise settings (when they hold a number), each sorted into one of eleven
 * categories and grouped by the namespace it belongs to.
 */
import type { NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import { compareCodeUnits, compareText, isFiniteNumber, isPlainObject, sameKeys } from './tuningText';

export type TuningStack = NativeSourceProfilePreviewStackPayload;
export type TuningKind = 'density_function' | 'noise' | 'biome_source' | 'noise_settings';
export const TUNING_KINDS: readonly TuningKind[] = ['density_function', 'noise', 'biome_source', 'noise_settings'];

export type TuningCategoryId =
  | 'noise'
  | 'surfaces'
  | 'lakes'
  | 'caves'
  | 'mountains'
  | 'cliffs'
  | 'continents'
  | 'topography'
  | 'rivers'
  | 'biomes'
  | 'advanced';

/** Display order with the tab labels. */
export const TUNING_CATEGORIES: ReadonlyArray<{ id: TuningCategoryId; label: string }> = [
  { id: 'noise', label: 'Noise' },
  { id: 'surfaces', label: 'Surfaces' },
  { id: 'lakes', label: 'Lakes' },
  { id: 'caves', label: 'Caves' },
  { id: 'mountains', label: 'Mountains' },
  { id: 'cliffs', label: 'Cliffs' },
  { id: 'continents', label: 'Continents' },
  { id: 'topography', label: 'Terrain' },
  { id: 'rivers', label: 'Rivers' },
  { id: 'biomes', label: 'Biomes' },
  { id: 'advanced', label: 'Advanced' },
];

/** Tested in this order (lakes before caves); the first category with a keyword wins. */
const CATEGORY_KEYWORDS: ReadonlyArray<[TuningCategoryId, readonly string[]]> = [
  ['noise', ['noise', 'weirdness', 'erosion', 'factor', 'jagged']],
  ['surfaces', ['surface', 'floor', 'ceiling', 'stone', 'deepslate', 'beach', 'shore', 'terrain_height']],
  ['lakes', ['lake', 'lakes', 'lagoon', 'pond']],
  ['caves', ['cave', 'caves', 'carver', 'aquifer', 'noodle', 'spaghetti', 'pillar', 'lava']],
  ['mountains', ['mountain', 'mountains', 'peak', 'peaks', 'orogeny', 'highland']],
  ['cliffs', ['cliff', 'cliffs', 'ridge', 'ridges', 'slope', 'mesa']],
  ['continents', ['continent', 'continents', 'coast', 'island', 'ocean', 'land']],
  ['topography', ['topography', 'height', 'base', 'depth', 'offset', 'valley', 'valleys', 'terrain', 'spline']],
  ['rivers', ['river', 'rivers', 'stream']],
  ['biomes', ['biome', 'climate', 'temperature', 'humidity', 'vegetation']],
];

export const BIOME_SOURCE_RESOURCE_ID = 'biome_source:preview';
export const NOISE_SETTINGS_RESOURCE_ID = 'noise_settings:preview';
export const BIOME_SOURCE_TITLE = 'Biome Source (climate bands)';
export const NOISE_SETTINGS_TITLE = 'Noise Settings';

export interface TuningResource {
  kind: TuningKind;
  id: string;
  namespace: string;
  title: string;
  categoryId: TuningCategoryId;
}

export interface TuningResourceGroup {
  id: string;
  title: string;
  resources: Record<TuningKind, TuningResource[]>;
  count: number;
}

export interface TuningCatalog {
  resources: TuningResource[];
  groups: TuningResourceGroup[];
  densityFunctionCount: number;
  noiseCount: number;
}

export function tuningResourceKey(resource: Pick<TuningResource, 'kind' | 'id'>): string {
  return `${resource.kind}:${resource.id}`;
}

export function categorizeTuningResource(kind: TuningKind, id: string, title: string): TuningCategoryId {
  const text = `${id} ${title}`.toLowerCase();
  for (const [category, keywords] of CATEGORY_KEYWORDS) {
    if (keywords.some((keyword) => text.includes(keyword))) return category;
  }
  return kind === 'noise' ? 'noise' : 'advanced';
}

export function resourceIdNamespace(id: string): string {
  const colon = id.indexOf(':');
  if (colon >= 0) return id.slice(0, colon);
  const slash = id.indexOf('/');
  const head = slash >= 0 ? id.slice(0, slash) : '';
  return head === '' ? 'minecraft' : head;
}

export function resourceIdTitle(id: string): string {
  const colon = id.indexOf(':');
  if (colon < 0) return id;
  const segments = id.slice(colon + 1).split('/').filter((segment) => segment !== '');
  return segments.length > 0 ? segments[segments.length - 1]! : id;
}

export function holdsFiniteNumber(value: unknown): boolean {
  if (isFiniteNumber(value)) return true;
  if (Array.isArray(value)) return value.some(holdsFiniteNumber);
  if (isPlainObject(value)) return Object.values(value).some(holdsFiniteNumber);
  return false;
}

/** The namespace that names the most biomes other than the game's own; first met wins a tie. */
export function biomeSourceNamespace(biomeSource: unknown): string {
  const counts = new Map<string, number>();
  const visit = (value: unknown) => {
    if (Array.isArray(value)) {
      value.forEach(visit);
      return;
    }
    if (!isPlainObject(value)) return;
    for (const [name, member] of Object.entries(value)) {
      if (name === 'biome' && typeof member === 'string' && member.includes(':')) {
        const namespace = member.slice(0, member.indexOf(':'));
        if (namespace !== 'minecraft') counts.set(namespace, (counts.get(namespace) ?? 0) + 1);
      }
      visit(member);
    }
  };
  visit(biomeSource);
  let best = 'biome_source';
  let bestCount = 0;
  for (const [namespace, count] of counts) {
    if (count > bestCount) {
      best = namespace;
      bestCount = count;
    }
  }
  return best;
}

function mapResource(kind: 'density_function' | 'noise', id: string): TuningResource {
  const title = resourceIdTitle(id);
  return { kind, id, namespace: resourceIdNamespace(id), title, categoryId: categorizeTuningResource(kind, id, title) };
}

function mapOf(stack: TuningStack, kind: 'density_function' | 'noise'): Record<string, unknown> {
  const map = kind === 'density_function' ? stack.densityFunctions : stack.noises;
  return isPlainObject(map) ? map : {};
}

/** The JSON of a resource in a stack; undefined when the stack has none. */
export function tuningResourceJson(stack: TuningStack, kind: TuningKind, id: string): unknown {
  switch (kind) {
    case 'density_function':
    case 'noise': {
      const map = mapOf(stack, kind);
      return Object.prototype.hasOwnProperty.call(map, id) ? map[id] : undefined;
    }
    case 'biome_source':
      return id === BIOME_SOURCE_RESOURCE_ID ? stack.biomeSourceJson : undefined;
    case 'noise_settings':
      return id === NOISE_SETTINGS_RESOURCE_ID ? stack.noiseGeneratorSettingsJson : undefined;
  }
}

/** A new stack sharing everything but the one entry, which becomes `json` (owned by the caller). */
export function withTuningResourceJson(stack: TuningStack, kind: TuningKind, id: string, json: unknown): TuningStack {
  switch (kind) {
    case 'density_function':
      return { ...stack, densityFunctions: { ...mapOf(stack, kind), [id]: json } };
    case 'noise':
      return { ...stack, noises: { ...mapOf(stack, kind), [id]: json } };
    case 'biome_source':
      return { ...stack, biomeSourceJson: json };
    case 'noise_settings':
      return { ...stack, noiseGeneratorSettingsJson: json };
  }
}

function biomeSourceResource(stack: TuningStack): TuningResource | undefined {
  if (!holdsFiniteNumber(stack.biomeSourceJson)) return undefined;
  return {
    kind: 'biome_source',
    id: BIOME_SOURCE_RESOURCE_ID,
    namespace: biomeSourceNamespace(stack.biomeSourceJson),
    title: BIOME_SOURCE_TITLE,
    categoryId: 'biomes',
  };
}

function noiseSettingsResource(stack: TuningStack): TuningResource | undefined {
  if (!holdsFiniteNumber(stack.noiseGeneratorSettingsJson)) return undefined;
  return { kind: 'noise_settings', id: NOISE_SETTINGS_RESOURCE_ID, namespace: 'noise_settings', title: NOISE_SETTINGS_TITLE, categoryId: 'advanced' };
}

/** The resource a key names in a stack, described as the catalogue would; none when absent. */
export function tuningResourceForKey(stack: TuningStack, key: string): TuningResource | undefined {
  const colon = key.indexOf(':');
  if (colon < 0) return undefined;
  const kind = key.slice(0, colon) as TuningKind;
  const id = key.slice(colon + 1);
  switch (kind) {
    case 'density_function':
    case 'noise':
      return tuningResourceJson(stack, kind, id) === undefined ? undefined : mapResource(kind, id);
    case 'biome_source':
      return id === BIOME_SOURCE_RESOURCE_ID ? biomeSourceResource(stack) : undefined;
    case 'noise_settings':
      return id === NOISE_SETTINGS_RESOURCE_ID ? noiseSettingsResource(stack) : undefined;
  }
  return undefined;
}

export function tuningGroupTitle(namespace: string): string {
  if (namespace === 'minecraft') return 'Minecraft';
  return namespace
    .split(/[_-]/)
    .filter((part) => part !== '')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(' ');
}

function emptyByKind(): Record<TuningKind, TuningResource[]> {
  return { density_function: [], noise: [], biome_source: [], noise_settings: [] };
}

/** What a catalogue is made of: the ids of the two maps and the two other resources. */
interface CatalogInputs {
  densityKeys: string[];
  noiseKeys: string[];
  biomeSourceJson: unknown;
  noiseGeneratorSettingsJson: unknown;
}

function catalogInputs(stack: TuningStack): CatalogInputs {
  return {
    densityKeys: Object.keys(mapOf(stack, 'density_function')),
    noiseKeys: Object.keys(mapOf(stack, 'noise')),
    biomeSourceJson: stack.biomeSourceJson,
    noiseGeneratorSettingsJson: stack.noiseGeneratorSettingsJson,
  };
}

function sameInputs(a: CatalogInputs, b: CatalogInputs): boolean {
  return (
    a.biomeSourceJson === b.biomeSourceJson &&
    a.noiseGeneratorSettingsJson === b.noiseGeneratorSettingsJson &&
    sameKeys(a.densityKeys, b.densityKeys) &&
    sameKeys(a.noiseKeys, b.noiseKeys)
  );
}

// The last catalogue made: an edit of a density function or noise keeps every id, so the stack it
// derives has the same catalogue, which nothing changes in place.
let lastCatalog: { inputs: CatalogInputs; catalog: TuningCatalog } | undefined;

export function createTuningCatalogFromPreviewStack(stack: TuningStack): TuningCatalog {
  const inputs = catalogInputs(stack);
  if (lastCatalog && sameInputs(lastCatalog.inputs, inputs)) return lastCatalog.catalog;
  const catalog = buildCatalog(stack, inputs);
  lastCatalog = { inputs, catalog };
  return catalog;
}

function buildCatalog(stack: TuningStack, inputs: CatalogInputs): TuningCatalog {
  const densityIds = [...inputs.densityKeys].sort(compareCodeUnits);
  const noiseIds = [...inputs.noiseKeys].sort(compareCodeUnits);
  const resources: TuningResource[] = [
    ...densityIds.map((id) => mapResource('density_function', id)),
    ...noiseIds.map((id) => mapResource('noise', id)),
  ];
  const biomeSource = biomeSourceResource(stack);
  if (biomeSource) resources.push(biomeSource);
  const noiseSettings = noiseSettingsResource(stack);
  if (noiseSettings) resources.push(noiseSettings);
  const keyed = resources.map((resource) => ({ resource, key: tuningResourceKey(resource) }));
  keyed.sort((a, b) => compareText(a.key, b.key));
  const sorted = keyed.map((entry) => entry.resource);

  const groups = new Map<string, TuningResourceGroup>();
  for (const resource of sorted) {
    let group = groups.get(resource.namespace);
    if (!group) {
      group = { id: resource.namespace, title: tuningGroupTitle(resource.namespace), resources: emptyByKind(), count: 0 };
      groups.set(resource.namespace, group);
    }
    group.resources[resource.kind].push(resource);
    group.count += 1;
  }
  return {
    resources: sorted,
    groups: [...groups.values()].sort((a, b) => compareText(a.title, b.title)),
    densityFunctionCount: densityIds.length,
    noiseCount: noiseIds.length,
  };
}
