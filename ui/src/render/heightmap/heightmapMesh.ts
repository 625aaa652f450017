/**
 * The 3D view's triangle mesh of a height field, the field's one-line diagnostics, and the
 * uniform block of the mesh shaders.
 */
import type { SeaFluid } from '../stackLevel';
import { FLUID_MASK } from '../surfaceRenderer';
import type { ViewportHeightField } from './viewportHeightField';

export interface HeightmapMeshGeometry {
  /** Seven floats per vertex: x, y, z, red, green, blue, alpha (0..1). */
  vertices: Float32Array;
  indices: Uint32Array;
  vertexCount: number;
  width: number;
  height: number;
  terrainWidth: number;
  terrainDepth: number;
  seaLevel: number;
  /** What the sea plane shows: water, lava, or no plane at all. */
  seaFluid: SeaFluid;
  revision: number;
}

export interface HeightmapMeshInput {
  field: ViewportHeightField;
  colors: Uint8Array;
  seaLevel: number;
  /** Water when absent. */
  seaFluid?: SeaFluid;
  verticalExaggeration: number;
  revision: number;
}

/** Colour byte to 0..1, as the vertex stores it. */
const UNIT_OF_BYTE = Float32Array.from({ length: 256 }, (_, b) => b / 255);

/**
 * The mesh of a field. `previous`, a mesh already handed on (its buffers copied to the GPU), lends
 * its arrays: the vertices when the size matches, the indices (which depend on the grid size
 * alone) as they are, so a rebuild of the same view allocates nothing.
 */
export function buildHeightmapMesh(input: HeightmapMeshInput, previous?: HeightmapMeshGeometry): HeightmapMeshGeometry {
  const { field, colors } = input;
  const { width, height } = field;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 2 || height < 2 || field.data.length !== width * height) {
    throw new Error('Heightmap mesh requires a rectangular field of at least 2x2 cells');
  }
  if (colors.length !== width * height * 4) throw new Error('Heightmap mesh color data must contain one RGBA value per cell');
  const exaggeration = input.verticalExaggeration;
  if (![input.seaLevel, exaggeration, input.revision, field.minHeight].every(Number.isFinite)) {
    throw new Error('Heightmap mesh metadata must be finite');
  }
  if (exaggeration <= 0) throw new Error('Heightmap mesh vertical exaggeration must be positive');
  const step = field.sampleStepBlocks;
  const count = width * height;
  const data = field.data;
  for (let i = 0; i < count; i++) {
    if (!Number.isFinite(data[i])) throw new Error('Heightmap mesh heights must be finite');
  }
  const vertices = previous?.vertices.length === count * 7 ? previous.vertices : new Float32Array(count * 7);
  const minHeight = field.minHeight;
  for (let z = 0, i = 0, o = 0; z < height; z++) {
    const zPos = z * step;
    for (let x = 0; x < width; x++, i++, o += 7) {
      const c = i * 4;
      vertices[o] = x * step;
      vertices[o + 1] = (data[i]! - minHeight) * exaggeration;
      vertices[o + 2] = zPos;
      vertices[o + 3] = UNIT_OF_BYTE[colors[c]!]!;
      vertices[o + 4] = UNIT_OF_BYTE[colors[c + 1]!]!;
      vertices[o + 5] = UNIT_OF_BYTE[colors[c + 2]!]!;
      vertices[o + 6] = UNIT_OF_BYTE[colors[c + 3]!]!;
    }
  }
  const indices = previous && previous.width === width && previous.height === height ? previous.indices : gridTriangleIndices(width, height);
  return {
    vertices,
    indices,
    vertexCount: count,
    width,
    height,
    terrainWidth: (width - 1) * step,
    terrainDepth: (height - 1) * step,
    seaLevel: (input.seaLevel - field.minHeight) * exaggeration,
    seaFluid: input.seaFluid ?? 'water',
    revision: input.revision,
  };
}

/** Two triangles per cell square of a width × height vertex grid. */
function gridTriangleIndices(width: number, height: number): Uint32Array {
  const indices = new Uint32Array((width - 1) * (height - 1) * 6);
  let k = 0;
  for (let z = 0; z < height - 1; z++) {
    for (let x = 0; x < width - 1; x++) {
      const tl = z * width + x;
      const tr = tl + 1;
      const bl = tl + width;
      const br = bl + 1;
      indices[k++] = tl;
      indices[k++] = bl;
      indices[k++] = tr;
      indices[k++] = tr;
      indices[k++] = bl;
      indices[k++] = br;
    }
  }
  return indices;
}

export interface HeightmapFieldDiagnostics {
  width: number;
  height: number;
  terrainWidth: number;
  terrainDepth: number;
  sampleStepBlocks: number;
  minHeight: number;
  maxHeight: number;
  maxNeighborDelta: number;
  p95NeighborDelta: number;
}

export function analyzeHeightmapField(field: ViewportHeightField): HeightmapFieldDiagnostics {
  const { width, height, data } = field;
  const deltas: number[] = [];
  for (let z = 0; z < height; z++) {
    for (let x = 0; x < width; x++) {
      const i = z * width + x;
      if (x + 1 < width) deltas.push(Math.abs(data[i + 1] - data[i]));
      if (z + 1 < height) deltas.push(Math.abs(data[i + width] - data[i]));
    }
  }
  const sorted = Float64Array.from(deltas).sort();
  const n = sorted.length;
  return {
    width,
    height,
    terrainWidth: (width - 1) * field.sampleStepBlocks,
    terrainDepth: (height - 1) * field.sampleStepBlocks,
    sampleStepBlocks: field.sampleStepBlocks,
    minHeight: field.minHeight,
    maxHeight: field.maxHeight,
    maxNeighborDelta: n ? sorted[n - 1] : 0,
    p95NeighborDelta: n ? sorted[Math.max(0, Math.ceil(n * 0.95) - 1)] : 0,
  };
}

export function formatHeightmapFieldDiagnostics(d: HeightmapFieldDiagnostics): string {
  return [
    `${d.width}x${d.height}`,
    `${d.terrainWidth.toFixed(0)}x${d.terrainDepth.toFixed(0)}b`,
    `step ${d.sampleStepBlocks.toFixed(1)}b`,
    `Y ${d.minHeight.toFixed(1)}..${d.maxHeight.toFixed(1)}`,
    `jump ${d.p95NeighborDelta.toFixed(1)}/${d.maxNeighborDelta.toFixed(1)}`,
  ].join(' | ');
}

/** The view's line: the field's diagnostics and the exaggeration. */
export function heightmapDiagnosticsLine(d: HeightmapFieldDiagnostics, exaggeration: number): string {
  return `${formatHeightmapFieldDiagnostics(d)} | x${exaggeration.toFixed(2)}`;
}

/** 24 floats: viewProjection, camera position and lighting strength, sea level, footprint and sea fluid. */
export function packHeightmapMeshUniforms(input: {
  viewProjection: ArrayLike<number>;
  camera: { x: number; y: number; z: number };
  lightStrength: number;
  seaLevel: number;
  terrainWidth: number;
  terrainDepth: number;
  seaFluid?: SeaFluid;
}): Float32Array {
  const out = new Float32Array(24);
  out.set(Array.from(input.viewProjection).slice(0, 16), 0);
  out.set([input.camera.x, input.camera.y, input.camera.z, Math.min(2, Math.max(0, input.lightStrength))], 16);
  out.set([input.seaLevel, input.terrainWidth, input.terrainDepth, FLUID_MASK[input.seaFluid ?? 'water']], 20);
  return out;
}

export function shouldUploadMeshRevision(active: number, candidate: number): boolean {
  return Number.isInteger(candidate) && candidate > active;
}
