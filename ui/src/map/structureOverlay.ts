/**
 * The structure overlay's model and geometry: the placement candidates of the selected
 * structures in the visible chunks (thinned by world-aligned strides under a candidate budget),
 * their estimated footprints and icons, the projection onto the canvas (with the mirror
 * comparison's copies), decluttering and the pin hit test. Pure functions; painting is elsewhere.
 */
import type { ViewportQuartBounds } from '../render/renderSession';
import {
  getPotentialRandomSpreadChunk,
  passesStructureFrequency,
  type ProfileStructurePlacementRule,
  ruleSupportsDimension,
  structurePlacementRuleSet,
  structureWorldSeed,
  VANILLA_PLACEMENT_SOURCE,
} from './structurePlacement';
import type { CanvasPoint, CanvasViewportSize } from './viewport';

export const STRUCTURE_OVERLAY_MAX_QUARTS_PER_PIXEL = 1.5;
export const STRUCTURE_OVERLAY_MAX_CANDIDATES = 500;
export const STRUCTURE_MARKER_RADIUS = 10;
export const STRUCTURE_DECLUTTER_PIXELS = 64;
export const FOOTPRINT_OPACITY = 0.42;

export type StructureIconKey = 'village' | 'water' | 'fort' | 'temple' | 'underground' | 'structure';

export interface StructureFootprintStyle {
  color: string;
  opacity: number;
  sizeBlocks: number;
  widthBlocks: number;
  depthBlocks: number;
  shape: 'rect' | 'circle';
  accuracy: 'estimated';
}

export interface StructureOverlay {
  id: string;
  structureId: string;
  candidateStructureIds: string[];
  setId: string;
  worldX: number;
  worldZ: number;
  worldY?: number;
  source: string;
  accuracy: 'placement-candidate';
  label: string;
  iconKey: StructureIconKey;
  footprint?: StructureFootprintStyle;
}

export interface StructureOverlayModel {
  overlays: StructureOverlay[];
  unsupportedIds: string[];
  zoomLimited: boolean;
}

export interface StructureOverlayModelInput {
  seed: string;
  dimension: string;
  selectedStructureIds: readonly string[];
  placementRules?: readonly ProfileStructurePlacementRule[];
  viewportQuart: ViewportQuartBounds;
  showFootprints: boolean;
  maxCandidates?: number;
}

/** "minecraft:woodland_mansions" gives "Woodland Mansions". */
export function structureDisplayName(id: string): string {
  const colon = id.indexOf(':');
  return (colon < 0 ? id : id.slice(colon + 1))
    .split('_')
    .filter((piece) => piece.length > 0)
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(' ');
}

function idPath(id: string): string {
  const colon = id.indexOf(':');
  return (colon < 0 ? id : id.slice(colon + 1)).toLowerCase();
}

type FootprintRow = [words: string[], color: string, width: number, depth: number | undefined, shape: 'rect' | 'circle'];

const FOOTPRINT_ROWS: readonly FootprintRow[] = [
  [['well', 'fountain'], '#8f8d83', 40, undefined, 'circle'],
  [['hut', 'camp', 'cabin'], '#8b6d46', 48, undefined, 'rect'],
  [['ship', 'wreck', 'boat'], '#8b5f3d', 56, 128, 'rect'],
  [['village', 'town', 'settlement'], '#b8894f', 160, 128, 'rect'],
  [['palace', 'coliseum', 'monastery', 'fortress', 'castle', 'stronghold', 'citadel', 'bastion', 'fort'], '#5b4b47', 144, undefined, 'rect'],
  [['dungeon', 'catacomb', 'crypt', 'grave', 'tomb', 'labyrinth'], '#6c6471', 96, undefined, 'rect'],
  [['temple', 'shrine', 'sanctuary', 'monument'], '#c9b06d', 96, undefined, 'rect'],
  [['mineshaft', 'mine', 'rail', 'train'], '#7d6c57', 128, 96, 'rect'],
  [['tower', 'outpost', 'spire'], '#8f8d83', 64, undefined, 'rect'],
  [['ruin', 'remnant'], '#9a8d7a', 80, undefined, 'rect'],
  [['ice', 'frost', 'snow', 'igloo'], '#9fd8e8', 64, undefined, 'rect'],
  [['ocean', 'underwater', 'sea'], '#3c88a8', 88, undefined, 'rect'],
  [['mansion', 'manor', 'house'], '#5f7a4e', 112, undefined, 'rect'],
];

export function getStructureFootprintStyle(structureId: string, setId: string): StructureFootprintStyle {
  const path = idPath(structureId);
  const row = FOOTPRINT_ROWS.find(([words]) => words.some((word) => path.includes(word)));
  const style: StructureFootprintStyle = row
    ? {
        color: row[1],
        opacity: FOOTPRINT_OPACITY,
        sizeBlocks: Math.max(row[2], row[3] ?? row[2]),
        widthBlocks: row[2],
        depthBlocks: row[3] ?? row[2],
        shape: row[4],
        accuracy: 'estimated',
      }
    : { color: '#7f8b88', opacity: FOOTPRINT_OPACITY, sizeBlocks: 72, widthBlocks: 72, depthBlocks: 72, shape: 'rect', accuracy: 'estimated' };
  const set = setId.toLowerCase();
  if (set.includes('major')) {
    style.sizeBlocks = Math.max(128, style.sizeBlocks);
    style.widthBlocks = Math.max(128, style.widthBlocks);
    style.depthBlocks = Math.max(128, style.depthBlocks);
  } else if (set.includes('minor') && style.sizeBlocks > 96) {
    style.sizeBlocks = 96;
    style.widthBlocks = Math.min(96, style.widthBlocks);
    style.depthBlocks = Math.min(96, style.depthBlocks);
  }
  return style;
}

const ICON_ROWS: readonly [string[], StructureIconKey][] = [
  [['village', 'town', 'settlement'], 'village'],
  [['ship', 'ocean', 'monument'], 'water'],
  [['fort', 'bastion', 'outpost', 'stronghold'], 'fort'],
  [['temple', 'pyramid', 'shrine'], 'temple'],
  [['mine', 'trial', 'ancient_city'], 'underground'],
];

export function structureIconKey(structureId: string): StructureIconKey {
  const path = idPath(structureId);
  return ICON_ROWS.find(([words]) => words.some((word) => path.includes(word)))?.[1] ?? 'structure';
}

export const STRUCTURE_ICONS: Readonly<Record<StructureIconKey, { color: string; glyph: string }>> = {
  village: { color: '#dca85e', glyph: 'V' },
  water: { color: '#48a6c8', glyph: 'W' },
  fort: { color: '#b67769', glyph: 'F' },
  temple: { color: '#d6c06f', glyph: 'T' },
  underground: { color: '#9b8bab', glyph: 'U' },
  structure: { color: '#8ed4c9', glyph: 'S' },
};

export function shouldRenderStructureOverlay(
  quartsPerPixel: number,
  maximum: number = STRUCTURE_OVERLAY_MAX_QUARTS_PER_PIXEL,
): boolean {
  return Number.isFinite(quartsPerPixel) && quartsPerPixel >= 0 && quartsPerPixel <= maximum;
}

function floorMod(value: number, modulus: number): number {
  return ((value % modulus) + modulus) % modulus;
}

export function createStructureOverlayModel(input: StructureOverlayModelInput): StructureOverlayModel {
  const selected = new Set(input.selectedStructureIds);
  if (selected.size === 0) return { overlays: [], unsupportedIds: [], zoomLimited: false };
  const maxCandidates = input.maxCandidates ?? STRUCTURE_OVERLAY_MAX_CANDIDATES;
  const { viewportQuart: view } = input;
  const minChunkX = Math.floor(view.minX / 4);
  const minChunkZ = Math.floor(view.minZ / 4);
  const maxChunkX = Math.ceil(view.maxX / 4);
  const maxChunkZ = Math.ceil(view.maxZ / 4);

  const rules = structurePlacementRuleSet(input.placementRules ?? []);
  const active = rules.filter(
    (rule) => ruleSupportsDimension(rule, input.dimension) && rule.structures.some((id) => selected.has(id)),
  );
  const placed = new Set(active.flatMap((rule) => rule.structures));
  const unsupportedIds = [...selected].filter((id) => !placed.has(id)).sort();
  const seed = structureWorldSeed(input.seed);
  const overlays: StructureOverlay[] = [];
  let zoomLimited = false;

  for (let i = 0; i < active.length && overlays.length < maxCandidates; i++) {
    const rule = active[i]!;
    const { spacing } = rule;
    const startX = Math.floor(minChunkX / spacing) * spacing;
    const startZ = Math.floor(minChunkZ / spacing) * spacing;
    const xCount = Math.max(0, Math.floor((maxChunkX - startX) / spacing) + 1);
    const zCount = Math.max(0, Math.floor((maxChunkZ - startZ) / spacing) + 1);
    const budget = Math.max(1, Math.floor((maxCandidates - overlays.length) / (active.length - i)));
    const columns = Math.max(1, Math.min(xCount, Math.ceil(Math.sqrt((budget * Math.max(1, xCount)) / Math.max(1, zCount)))));
    const rows = Math.max(1, Math.min(zCount, Math.floor(budget / columns) || 1));
    if (xCount * zCount > columns * rows) zoomLimited = true;
    const strideX = Math.max(1, Math.ceil(xCount / columns));
    const strideZ = Math.max(1, Math.ceil(zCount / rows));

    const candidates = rule.structures.filter((id) => selected.has(id)).sort();
    const structureId = candidates[0]!;
    const label = candidates.length === 1 ? structureDisplayName(structureId) : `${structureDisplayName(rule.setId)} candidate`;
    const iconKey = structureIconKey(structureId);
    const footprint = input.showFootprints ? getStructureFootprintStyle(structureId, rule.setId) : undefined;
    const source = rule.source ?? VANILLA_PLACEMENT_SOURCE;
    const testFrequency = rule.frequency !== undefined && rule.frequency !== 0;

    // Only cells whose region index is a multiple of the stride are evaluated: step over the rest.
    const firstX = floorMod(-startX / spacing, strideX);
    const firstZ = floorMod(-startZ / spacing, strideZ);
    walk: for (let ix = firstX; ix < xCount; ix += strideX) {
      const regionChunkX = startX + ix * spacing;
      for (let iz = firstZ; iz < zCount; iz += strideZ) {
        if (overlays.length >= maxCandidates) break walk;
        const regionChunkZ = startZ + iz * spacing;
        const { chunkX, chunkZ } = getPotentialRandomSpreadChunk({ seed, regionChunkX, regionChunkZ, ...rule });
        if (chunkX < minChunkX || chunkX > maxChunkX || chunkZ < minChunkZ || chunkZ > maxChunkZ) continue;
        if (
          testFrequency &&
          !passesStructureFrequency({ seed, chunkX, chunkZ, salt: rule.salt, frequency: rule.frequency!, method: rule.frequencyMethod })
        ) {
          continue;
        }
        const overlay: StructureOverlay = {
          id: `${rule.setId}@${chunkX},${chunkZ}`,
          structureId,
          candidateStructureIds: candidates,
          setId: rule.setId,
          worldX: chunkX * 16 + 8,
          worldZ: chunkZ * 16 + 8,
          source,
          accuracy: 'placement-candidate',
          label,
          iconKey,
        };
        if (footprint) overlay.footprint = footprint;
        overlays.push(overlay);
      }
    }
  }
  return { overlays, unsupportedIds, zoomLimited };
}

export interface StructureFootprintRect {
  shape: 'rect' | 'circle';
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  opacity: number;
}

export interface StructureOverlayDraw {
  overlay: StructureOverlay;
  x: number;
  y: number;
  markerRadius: number;
  mirrorCopy: boolean;
  footprint?: StructureFootprintRect;
}

export interface ProjectStructureOverlayInput {
  overlays: readonly StructureOverlay[];
  viewportQuart: ViewportQuartBounds;
  canvasSize: CanvasViewportSize;
  /** The comparison mode while it is shown; mirror mode repeats the left half's pins on the right. */
  compareMode?: 'mirror' | 'comparison';
}

export function projectStructureOverlayDraws(input: ProjectStructureOverlayInput): StructureOverlayDraw[] {
  const { viewportQuart: view, canvasSize: size } = input;
  const spanX = view.maxX - view.minX;
  const spanZ = view.maxZ - view.minZ;
  const half = size.width / 2;
  const draws: StructureOverlayDraw[] = [];
  for (const overlay of input.overlays) {
    const x = ((overlay.worldX / 4 - view.minX) / spanX) * size.width;
    const y = ((overlay.worldZ / 4 - view.minZ) / spanZ) * size.height;
    const draw: StructureOverlayDraw = { overlay, x, y, markerRadius: STRUCTURE_MARKER_RADIUS, mirrorCopy: false };
    const style = overlay.footprint;
    if (style) {
      const width = (style.widthBlocks / 4 / spanX) * size.width;
      const height = (style.depthBlocks / 4 / spanZ) * size.height;
      draw.footprint = { shape: style.shape, x: x - width / 2, y: y - height / 2, width, height, color: style.color, opacity: style.opacity };
    }
    if (input.compareMode !== 'mirror') {
      draws.push(draw);
      continue;
    }
    if (x < 0 || x > half) continue;
    draws.push(draw, {
      ...draw,
      x: x + half,
      mirrorCopy: true,
      ...(draw.footprint ? { footprint: { ...draw.footprint, x: draw.footprint.x + half } } : {}),
    });
  }
  return draws;
}

/** Keeps draws in order, dropping one whose marker lies strictly closer than the distance to a kept one. */
export function declutterStructureOverlayDraws(
  draws: readonly StructureOverlayDraw[],
  minimumDistance: number = STRUCTURE_DECLUTTER_PIXELS,
): StructureOverlayDraw[] {
  if (!(minimumDistance > 0)) return [...draws];
  const cell = minimumDistance;
  const grid = new Map<string, StructureOverlayDraw[]>();
  const limit = minimumDistance * minimumDistance;
  const kept: StructureOverlayDraw[] = [];
  for (const draw of draws) {
    const cx = Math.floor(draw.x / cell);
    const cy = Math.floor(draw.y / cell);
    let crowded = false;
    for (let dx = -1; dx <= 1 && !crowded; dx++) {
      for (let dy = -1; dy <= 1 && !crowded; dy++) {
        for (const other of grid.get(`${cx + dx}:${cy + dy}`) ?? []) {
          const ex = other.x - draw.x;
          const ey = other.y - draw.y;
          if (ex * ex + ey * ey < limit) {
            crowded = true;
            break;
          }
        }
      }
    }
    if (crowded) continue;
    kept.push(draw);
    const key = `${cx}:${cy}`;
    const bucket = grid.get(key);
    if (bucket) bucket.push(draw);
    else grid.set(key, [draw]);
  }
  return kept;
}

function insideFootprint(draw: StructureOverlayDraw, point: CanvasPoint): boolean {
  const f = draw.footprint;
  if (!f) return false;
  if (f.shape === 'circle') {
    const ax = Math.max(1, f.width / 2);
    const ay = Math.max(1, f.height / 2);
    const dx = (point.x - draw.x) / ax;
    const dy = (point.y - draw.y) / ay;
    return dx * dx + dy * dy <= 1;
  }
  return point.x >= f.x && point.x <= f.x + f.width && point.y >= f.y && point.y <= f.y + f.height;
}

/** The last draw whose marker (with 3 pixels of slack) or footprint holds the point. */
export function hitTestStructureOverlay(draws: readonly StructureOverlayDraw[], point: CanvasPoint): StructureOverlayDraw | undefined {
  for (let i = draws.length - 1; i >= 0; i--) {
    const draw = draws[i]!;
    const reach = draw.markerRadius + 3;
    const dx = point.x - draw.x;
    const dy = point.y - draw.y;
    if (dx * dx + dy * dy <= reach * reach || insideFootprint(draw, point)) return draw;
  }
  return undefined;
}
