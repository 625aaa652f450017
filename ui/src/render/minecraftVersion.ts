import {
  DEFAULT_MINECRAFT_VERSION,
  MINECRAFT_VERSIONS,
  MINECRAFT_VERSION_IDS,
  VANILLA_DIMENSIONS,
  type MinecraftVersionId,
  type MinecraftVersionRow,
} from './minecraftVersionTable.generated';

export { DEFAULT_MINECRAFT_VERSION, MINECRAFT_VERSIONS, MINECRAFT_VERSION_IDS, VANILLA_DIMENSIONS };
export type { MinecraftVersionId, MinecraftVersionRow };

export interface MinecraftVersionDefinition extends MinecraftVersionRow {
  readonly dimensions: readonly string[];
}

const KNOWN_IDS: ReadonlySet<string> = new Set(MINECRAFT_VERSION_IDS);

export function isMinecraftVersionId(value: unknown): value is MinecraftVersionId {
  return typeof value === 'string' && KNOWN_IDS.has(value);
}

export function normalizeMinecraftVersion(value: unknown): MinecraftVersionId {
  return isMinecraftVersionId(value) ? value : DEFAULT_MINECRAFT_VERSION;
}

export function minecraftVersionDefinition(id: MinecraftVersionId): MinecraftVersionDefinition {
  const row = MINECRAFT_VERSIONS.find((v) => v.id === id) ?? defaultRow();
  return { ...row, dimensions: vanillaDimensionsForVersion(row.id) };
}

export function minecraftVersionLabel(id: string): string {
  return minecraftVersionDefinition(normalizeMinecraftVersion(id)).label;
}

/** "1_21_11" gives "1.21.11". */
export function minecraftVersionNumber(id: string): string {
  return id.replaceAll('_', '.');
}

export function vanillaDimensionsForVersion(_id: MinecraftVersionId): readonly string[] {
  return VANILLA_DIMENSIONS;
}

/** The dimension to keep when the map switches to another version. */
export function dimensionForVersion(id: MinecraftVersionId, dimension: string): string {
  return vanillaDimensionsForVersion(id).includes(dimension) ? dimension : 'minecraft:overworld';
}

function defaultRow(): MinecraftVersionRow {
  return MINECRAFT_VERSIONS.find((v) => v.id === DEFAULT_MINECRAFT_VERSION)!;
}
