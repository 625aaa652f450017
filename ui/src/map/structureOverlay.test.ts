import { describe, expect, it } from 'vitest';
import {
  createStructureOverlayModel,
  declutterStructureOverlayDraws,
  getStructureFootprintStyle,
  hitTestStructureOverlay,
  projectStructureOverlayDraws,
  shouldRenderStructureOverlay,
  type StructureOverlay,
  type StructureOverlayDraw,
  structureDisplayName,
  structureIconKey,
} from './structureOverlay';

const VILLAGES = ['minecraft:village_plains', 'minecraft:village_desert'];
/** Quart bounds of chunks lo..hi on both axes. */
const chunks = (lo: number, hi: number) => ({ minX: lo * 4, minZ: lo * 4, maxX: hi * 4, maxZ: hi * 4 });

describe('createStructureOverlayModel', () => {
  it('is empty without a selection', () => {
    expect(createStructureOverlayModel({ seed: '0', dimension: 'minecraft:overworld', selectedStructureIds: [], viewportQuart: chunks(-34, 34), showFootprints: true })).toEqual({
      overlays: [],
      unsupportedIds: [],
      zoomLimited: false,
    });
  });

  it('seed 0, villages over chunks -34..34: nine cells, candidates inside the view', () => {
    const model = createStructureOverlayModel({
      seed: '0',
      dimension: 'minecraft:overworld',
      selectedStructureIds: VILLAGES,
      viewportQuart: chunks(-34, 34),
      showFootprints: false,
    });
    expect(model.zoomLimited).toBe(false);
    expect(model.overlays.length).toBeLessThanOrEqual(9);
    expect(model.overlays.length).toBeGreaterThan(0);
    for (const o of model.overlays) {
      const chunkX = (o.worldX - 8) / 16;
      const chunkZ = (o.worldZ - 8) / 16;
      expect(chunkX).toBeGreaterThanOrEqual(-34);
      expect(chunkX).toBeLessThanOrEqual(34);
      expect(((chunkX % 34) + 34) % 34).toBeLessThan(26);
      expect(((chunkZ % 34) + 34) % 34).toBeLessThan(26);
      expect(o).toMatchObject({
        id: `minecraft:villages@${chunkX},${chunkZ}`,
        structureId: 'minecraft:village_desert',
        candidateStructureIds: ['minecraft:village_desert', 'minecraft:village_plains'],
        label: 'Villages candidate',
        iconKey: 'village',
        accuracy: 'placement-candidate',
        source: 'Vanilla 1.21.1 baseline',
      });
      expect(o.footprint).toBeUndefined();
      expect(o.worldY).toBeUndefined();
    }
  });

  it('one selected structure of a set gives its own label and footprint', () => {
    const model = createStructureOverlayModel({
      seed: '7',
      dimension: 'minecraft:overworld',
      selectedStructureIds: ['minecraft:igloo'],
      viewportQuart: chunks(-200, 200),
      showFootprints: true,
    });
    expect(model.overlays.length).toBeGreaterThan(0);
    expect(model.overlays[0]).toMatchObject({ label: 'Igloo', iconKey: 'structure', footprint: { color: '#9fd8e8', widthBlocks: 64 } });
  });

  it('mineshafts over a large view are zoom-limited on world-aligned strides', () => {
    const model = createStructureOverlayModel({
      seed: '3',
      dimension: 'minecraft:overworld',
      selectedStructureIds: ['minecraft:mineshaft'],
      viewportQuart: chunks(-300, 300),
      showFootprints: false,
      maxCandidates: 500,
    });
    expect(model.zoomLimited).toBe(true);
    // 601 x 601 cells under a budget of 500: columns 23, rows 21, strides 27 and 29.
    for (const o of model.overlays) {
      const chunkX = (o.worldX - 8) / 16;
      const chunkZ = (o.worldZ - 8) / 16;
      expect(((chunkX % 27) + 27) % 27).toBe(0);
      expect(((chunkZ % 29) + 29) % 29).toBe(0);
    }
    // Panning keeps the same cells.
    const panned = createStructureOverlayModel({
      seed: '3',
      dimension: 'minecraft:overworld',
      selectedStructureIds: ['minecraft:mineshaft'],
      viewportQuart: { minX: -300 * 4 + 8, minZ: -300 * 4, maxX: 300 * 4 + 8, maxZ: 300 * 4 },
      showFootprints: false,
    });
    const ids = new Set(model.overlays.map((o) => o.id));
    expect(panned.overlays.filter((o) => ids.has(o.id)).length).toBeGreaterThan(0);
  });

  it('never exceeds the candidate budget', () => {
    const model = createStructureOverlayModel({
      seed: '3',
      dimension: 'minecraft:overworld',
      selectedStructureIds: ['minecraft:nether_fossil', 'minecraft:ruined_portal'],
      viewportQuart: chunks(-2000, 2000),
      showFootprints: false,
      maxCandidates: 40,
      placementRules: [{ setId: 'mod:dense', structures: ['minecraft:nether_fossil'], spacing: 2, separation: 1, salt: 1, spreadType: 'linear' }],
    });
    expect(model.overlays.length).toBeLessThanOrEqual(40);
    expect(model.zoomLimited).toBe(true);
  });

  it('lists selected structures no rule of the dimension places', () => {
    const model = createStructureOverlayModel({
      seed: '0',
      dimension: 'minecraft:the_nether',
      selectedStructureIds: ['mod:castle', 'minecraft:igloo', 'minecraft:fortress', 'minecraft:stronghold'],
      viewportQuart: chunks(-10, 10),
      showFootprints: false,
    });
    expect(model.unsupportedIds).toEqual(['minecraft:igloo', 'minecraft:stronghold', 'mod:castle']);
  });
});

describe('footprints and icons', () => {
  it.each([
    ['minecraft:igloo', 'minecraft:igloos', '#9fd8e8', 64, 64, 'rect', 'structure'],
    ['minecraft:pillager_outpost', 'minecraft:pillager_outposts', '#8f8d83', 64, 64, 'rect', 'fort'],
    ['minecraft:trail_ruins', 'minecraft:trail_ruins', '#7d6c57', 128, 96, 'rect', 'structure'],
    ['minecraft:mineshaft', 'minecraft:mineshafts', '#7d6c57', 128, 96, 'rect', 'underground'],
    ['minecraft:shipwreck', 'minecraft:shipwrecks', '#8b5f3d', 56, 128, 'rect', 'water'],
    ['minecraft:village_snowy', 'minecraft:villages', '#b8894f', 160, 128, 'rect', 'village'],
    ['mod:wishing_well', 'mod:wells', '#8f8d83', 40, 40, 'circle', 'structure'],
    ['mod:odd_thing', 'mod:things', '#7f8b88', 72, 72, 'rect', 'structure'],
    ['mod:small_hut', 'mod:major_sites', '#8b6d46', 128, 128, 'rect', 'structure'],
    ['mod:big_village', 'mod:minor_sites', '#b8894f', 96, 96, 'rect', 'village'],
    ['mod:tiny_hut', 'mod:minor_sites', '#8b6d46', 48, 48, 'rect', 'structure'],
    ['minecraft:ancient_city', 'minecraft:ancient_cities', '#7f8b88', 72, 72, 'rect', 'underground'],
  ])('%s in %s', (id, set, color, width, depth, shape, icon) => {
    const style = getStructureFootprintStyle(id, set);
    expect(style).toMatchObject({ color, widthBlocks: width, depthBlocks: depth, shape, opacity: 0.42, accuracy: 'estimated' });
    expect(style.sizeBlocks).toBe(Math.max(width, depth));
    expect(structureIconKey(id)).toBe(icon);
  });

  it.each([
    ['minecraft:woodland_mansions', 'Woodland Mansions'],
    ['mod:__odd__name', 'Odd Name'],
    ['plain', 'Plain'],
  ])('display name of %s', (id, name) => expect(structureDisplayName(id)).toBe(name));
});

describe('zoom limit', () => {
  it.each([
    [1.5, true],
    [1.51, false],
    [0, true],
    [-0.1, false],
    [Number.NaN, false],
    [Number.POSITIVE_INFINITY, false],
  ])('%s quarts per pixel: %s', (q, shown) => expect(shouldRenderStructureOverlay(q)).toBe(shown));
});

function overlayAt(worldX: number, worldZ: number, footprint?: StructureOverlay['footprint']): StructureOverlay {
  return {
    id: `s@${worldX},${worldZ}`,
    structureId: 'minecraft:igloo',
    candidateStructureIds: ['minecraft:igloo'],
    setId: 'minecraft:igloos',
    worldX,
    worldZ,
    source: 'x',
    accuracy: 'placement-candidate',
    label: 'Igloo',
    iconKey: 'structure',
    ...(footprint ? { footprint } : {}),
  };
}

describe('projection', () => {
  const viewportQuart = { minX: 0, minZ: 0, maxX: 100, maxZ: 50 };
  const canvasSize = { width: 1000, height: 500 };

  it('places markers and footprints in canvas pixels', () => {
    const [draw] = projectStructureOverlayDraws({
      overlays: [overlayAt(200, 100, getStructureFootprintStyle('minecraft:village_plains', 'minecraft:villages'))],
      viewportQuart,
      canvasSize,
    });
    expect(draw).toMatchObject({ x: 500, y: 250, markerRadius: 10, mirrorCopy: false });
    expect(draw!.footprint).toMatchObject({ x: 300, y: 90, width: 400, height: 320 });
  });

  it.each([
    [60, []],
    [40, [400, 900]],
    [50, [500, 1000]],
  ])('mirror mode: a pin at %s %% of the width', (percent, xs) => {
    const draws = projectStructureOverlayDraws({ overlays: [overlayAt(percent * 4, 40)], viewportQuart, canvasSize, compareMode: 'mirror' });
    expect(draws.map((d) => d.x)).toEqual(xs);
    expect(draws.map((d) => d.mirrorCopy)).toEqual(xs.map((_, i) => i === 1));
  });
});

const drawAt = (x: number, y: number, footprint?: StructureOverlayDraw['footprint']): StructureOverlayDraw => ({
  overlay: overlayAt(x, y),
  x,
  y,
  markerRadius: 10,
  mirrorCopy: false,
  ...(footprint ? { footprint } : {}),
});

describe('decluttering', () => {
  it('drops markers strictly closer than 64 pixels to a kept one, in order', () => {
    const kept = declutterStructureOverlayDraws([drawAt(0, 0), drawAt(63.9, 0), drawAt(64, 0), drawAt(100, 30), drawAt(300, 300), drawAt(-40, -40)]);
    expect(kept.map((d) => [d.x, d.y])).toEqual([
      [0, 0],
      [64, 0],
      [300, 300],
    ]);
  });

  it('agrees with the plain pairwise rule on a crowd', () => {
    const crowd = Array.from({ length: 400 }, (_, i) => drawAt((i * 37) % 700, (i * 91) % 450));
    const plain: StructureOverlayDraw[] = [];
    for (const d of crowd) if (plain.every((k) => Math.hypot(k.x - d.x, k.y - d.y) >= 64)) plain.push(d);
    expect(declutterStructureOverlayDraws(crowd)).toEqual(plain);
  });
});

describe('hit test', () => {
  const rect = { shape: 'rect' as const, x: 0, y: 0, width: 100, height: 60, color: '#000', opacity: 0.42 };
  const circle = { shape: 'circle' as const, x: 200, y: 0, width: 100, height: 60, color: '#000', opacity: 0.42 };
  const draws = [drawAt(50, 30, rect), drawAt(250, 30, circle), drawAt(60, 30)];

  it.each([
    [{ x: 60 + 13, y: 30 }, 2],
    [{ x: 60 + 13.1, y: 30 }, 0],
    [{ x: 100, y: 60 }, 0],
    [{ x: 100.1, y: 60 }, undefined],
    [{ x: 250 + 50, y: 30 }, 1],
    [{ x: 250 + 45, y: 30 + 25 }, undefined],
    [{ x: 400, y: 400 }, undefined],
  ])('%j hits draw %s', (point, index) => {
    const hit = hitTestStructureOverlay(draws, point);
    expect(hit === undefined ? undefined : draws.indexOf(hit)).toBe(index);
  });
});
