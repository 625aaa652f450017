/**
 * The Path workspace's review of planned routes: the built-in sample project, the imports of a
 * workbench project or a route output pasted as JSON (checked field by field, with a message
 * naming the first field that is wrong), and the two documents it exports again. It plans
 * nothing and writes nothing to a world.
 */

export const WORKBENCH_PROJECT_SCHEMA = 'veyra.path.workbench-project.v1';
export const ROUTE_OUTPUT_SCHEMA = 'veyra.path.route-output.v1';
export const MOCK_TERRAIN_FIXTURE_SCHEMA = 'veyra.path.mock-terrain-fixture.v1';
export const ROUTE_GEOMETRY_STATUS = 'chunk_hints_v1';
export const ROUTE_GEOMETRY_SOURCE = 'offline_route_segments_polyline';

export type PathImportKind = 'workbench' | 'route-output';
export type PathCandidateStatus = 'review_ready' | 'draft' | 'blocked';

export interface PathAnchor {
  id: string;
  label: string;
  kind: string;
  tags: string[];
}

export interface PathCandidate {
  id: string;
  label: string;
  status: PathCandidateStatus;
  costProfileId: string;
  routeOutputId: string;
  traceId: string;
  totalCost: number;
  visitedNodes: number;
  frontierPeak: number;
  warnings: number;
}

export interface ChunkHint {
  chunkX: number;
  chunkZ: number;
}

export interface WorldBounds {
  minX: number;
  minY: number;
  minZ: number;
  maxX: number;
  maxY: number;
  maxZ: number;
}

export interface OverlaySegment {
  segmentId: string;
  chunkHints: ChunkHint[];
  worldBounds: WorldBounds;
  points: { x: number; y: number; z: number }[];
  pointCount: number;
}

export interface PathRouteOutput {
  schema: typeof ROUTE_OUTPUT_SCHEMA;
  routeId: string;
  sourceAnchorId: string;
  targetAnchorId: string;
  routeGraphId: string;
  costProfileId: string;
  segments: { segmentId: string; order: number; fromAnchorId: string; toAnchorId: string }[];
  routeGeometry: { status: string; source: string; affectedChunks: ChunkHint[]; segments: OverlaySegment[] };
  determinism: Record<string, unknown>;
  validation: {
    status: string;
    warnings: string[];
    errors: string[];
    summary: Record<string, unknown> & { segmentCount: number; placeholderCrossingCount: number; forbiddenDecisionCount: number };
  };
}

export interface PathWorkbenchPreview {
  schema: typeof WORKBENCH_PROJECT_SCHEMA;
  projectId: string;
  label: string;
  routeGraphId: string;
  terrainSource: string;
  anchors: PathAnchor[];
  requiredPassThroughAnchorIds: string[];
  lockedSegmentIds: string[];
  candidates: PathCandidate[];
  acceptedEdges: { edgeId: string; label: string; total: number }[];
  rejectedEdges: { edgeId: string; reason: string }[];
  selectedExport: { routeOutputId: string; validationStatus: 'valid_planned_route'; affectedChunks: ChunkHint[]; warnings: string[] };
  overlay: { routeId: string; chunks: ChunkHint[]; segments: OverlaySegment[] };
  routeOutput?: PathRouteOutput;
  runtimeApproved: false;
}

// ---- formatting ------------------------------------------------------------------------------

export function formatPathWorkbenchFileStem(text: string): string {
  const stem = text.toLowerCase().replace(/[^a-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
  return stem === '' ? 'path-workbench' : stem;
}

export function formatChunkHint(chunk: ChunkHint): string {
  return `${chunk.chunkX}, ${chunk.chunkZ}`;
}

export function formatChunkBlockRange(chunk: ChunkHint): string {
  const x = 16 * chunk.chunkX;
  const z = 16 * chunk.chunkZ;
  return `X ${x}-${x + 15} | Z ${z}-${z + 15}`;
}

export function formatWorldBounds(b: WorldBounds): string {
  return `X ${b.minX}-${b.maxX} | Y ${b.minY}-${b.maxY} | Z ${b.minZ}-${b.maxZ}`;
}

export function formatWorkbenchReason(text: string): string {
  return text
    .split('_')
    .filter((part) => part !== '')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(' ');
}

// ---- the sample ------------------------------------------------------------------------------

const SAMPLE_ROUTE_ID = 'planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path';

export function createSamplePathWorkbench(): PathWorkbenchPreview {
  const chunks = (): ChunkHint[] => [
    { chunkX: 6, chunkZ: 13 },
    { chunkX: 7, chunkZ: 13 },
    { chunkX: 8, chunkZ: 13 },
  ];
  const warnings = () => [
    'Route uses placeholder crossing edge edge_1_0_to_1_1.',
    'Route uses placeholder crossing edge edge_1_1_to_2_1.',
  ];
  const segments = (): OverlaySegment[] => [
    {
      segmentId: 'segment_west_to_ford',
      chunkHints: [
        { chunkX: 6, chunkZ: 13 },
        { chunkX: 7, chunkZ: 13 },
      ],
      worldBounds: { minX: 108, minY: 68, minZ: 208, maxX: 124, maxY: 71, maxZ: 216 },
      points: [
        { x: 108, y: 70, z: 208 },
        { x: 124, y: 71, z: 208 },
        { x: 124, y: 68, z: 216 },
      ],
      pointCount: 3,
    },
    {
      segmentId: 'segment_ford_to_east_ridge',
      chunkHints: [
        { chunkX: 7, chunkZ: 13 },
        { chunkX: 8, chunkZ: 13 },
      ],
      worldBounds: { minX: 124, minY: 68, minZ: 216, maxX: 140, maxY: 73, maxZ: 216 },
      points: [
        { x: 124, y: 68, z: 216 },
        { x: 140, y: 73, z: 216 },
      ],
      pointCount: 2,
    },
  ];
  return {
    schema: WORKBENCH_PROJECT_SCHEMA,
    projectId: 'ridge-valley-workbench',
    label: 'Ridge Valley Workbench',
    routeGraphId: 'ridge-valley-route-graph',
    terrainSource: 'ridge-valley mock oracle',
    anchors: [
      { id: 'anchor_west_gate', label: 'West Gate', kind: 'settlement', tags: ['manual', 'origin'] },
      { id: 'anchor_ford', label: 'River Ford', kind: 'bridgehead', tags: ['required', 'review'] },
      { id: 'anchor_east_ridge', label: 'East Ridge', kind: 'ridge', tags: ['manual', 'target'] },
    ],
    requiredPassThroughAnchorIds: ['anchor_ford'],
    lockedSegmentIds: ['segment_ford_to_east_ridge'],
    candidates: [
      {
        id: 'candidate_walking_path',
        label: 'Walking path via ford',
        status: 'review_ready',
        costProfileId: 'debug_walking_path',
        routeOutputId: SAMPLE_ROUTE_ID,
        traceId: 'trace_ridge_valley_walking_path',
        totalCost: 368.4,
        visitedNodes: 4,
        frontierPeak: 2,
        warnings: 2,
      },
    ],
    acceptedEdges: [
      { edgeId: 'edge_1_0_to_1_1', label: 'Bridge candidate into ford', total: 173 },
      { edgeId: 'edge_1_1_to_2_1', label: 'Ford to east ridge', total: 173 },
    ],
    rejectedEdges: [
      { edgeId: 'candidate_edge_1_2_to_2_2', reason: 'slope_forbidden' },
      { edgeId: 'candidate_edge_0_1_to_1_1', reason: 'water_gap_policy_forbidden' },
    ],
    selectedExport: { routeOutputId: SAMPLE_ROUTE_ID, validationStatus: 'valid_planned_route', affectedChunks: chunks(), warnings: warnings() },
    overlay: { routeId: SAMPLE_ROUTE_ID, chunks: chunks(), segments: segments() },
    routeOutput: {
      schema: ROUTE_OUTPUT_SCHEMA,
      routeId: SAMPLE_ROUTE_ID,
      sourceAnchorId: 'anchor_west_gate',
      targetAnchorId: 'anchor_east_ridge',
      routeGraphId: 'ridge-valley-route-graph',
      costProfileId: 'debug_walking_path',
      segments: [
        { segmentId: 'segment_west_to_ford', order: 0, fromAnchorId: 'anchor_west_gate', toAnchorId: 'anchor_ford' },
        { segmentId: 'segment_ford_to_east_ridge', order: 1, fromAnchorId: 'anchor_ford', toAnchorId: 'anchor_east_ridge' },
      ],
      routeGeometry: { status: ROUTE_GEOMETRY_STATUS, source: ROUTE_GEOMETRY_SOURCE, affectedChunks: chunks(), segments: segments() },
      determinism: {
        seed: 'veyra-p1-fixed-seed',
        terrainFixtureId: 'ridge-valley',
        terrainFixtureSchema: MOCK_TERRAIN_FIXTURE_SCHEMA,
        planner: { implemented: true, algorithm: 'bounded_dijkstra', maxVisitedNodes: 64, visitedNodes: 4 },
        context: { phase: 'p3-offline-planner', schemaVersion: 'p3', notes: 'Offline VRL preview export only; no runtime world writes.' },
      },
      validation: {
        status: 'valid_planned_route',
        warnings: warnings(),
        errors: [],
        summary: {
          segmentCount: 2,
          placeholderCrossingCount: 2,
          forbiddenDecisionCount: 0,
          edgeCount: 3,
          totalCost: 368.4,
          visitedNodeCount: 4,
          maxVisitedNodes: 64,
        },
      },
    },
    runtimeApproved: false,
  };
}

// ---- reading -----------------------------------------------------------------------------------

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function object(value: unknown, path: string): JsonObject {
  if (!isObject(value)) throw new Error(`${path} must be an object`);
  return value;
}

function array(value: unknown, path: string): unknown[] {
  if (!Array.isArray(value)) throw new Error(`${path} must be an array`);
  return value;
}

function text(value: unknown, path: string): string {
  if (typeof value !== 'string' || value === '') throw new Error(`${path} must be a non-empty string`);
  return value;
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function chunk(value: unknown): ChunkHint {
  const c = object(value, 'chunk');
  return { chunkX: num(c.chunkX), chunkZ: num(c.chunkZ) };
}

function overlaySegment(value: unknown): OverlaySegment {
  const s = object(value, 'routeGeometry.segments[]');
  const points = Array.isArray(s.points)
    ? s.points.map((p) => {
        const point = object(p, 'point');
        return { x: num(point.x), y: num(point.y), z: num(point.z) };
      })
    : [];
  const segmentId = text(s.segmentId, 'segmentId');
  const chunkHints = array(s.chunkHints, 'chunkHints').map(chunk);
  const b = object(s.worldBounds, 'worldBounds');
  const pointCount = num(s.pointCount);
  return {
    segmentId,
    chunkHints,
    worldBounds: { minX: num(b.minX), minY: num(b.minY), minZ: num(b.minZ), maxX: num(b.maxX), maxY: num(b.maxY), maxZ: num(b.maxZ) },
    points,
    pointCount: pointCount === 0 ? points.length : pointCount,
  };
}

export function buildPathWorkbenchPreviewFromRouteOutput(value: unknown): PathWorkbenchPreview {
  const doc = object(value, 'route output');
  if (doc.schema !== ROUTE_OUTPUT_SCHEMA) throw new Error(`Expected ${ROUTE_OUTPUT_SCHEMA}`);
  const routeId = text(doc.routeId, 'routeId');
  const sourceAnchorId = text(doc.sourceAnchorId, 'sourceAnchorId');
  const targetAnchorId = text(doc.targetAnchorId, 'targetAnchorId');
  const routeGraphId = text(doc.routeGraphId, 'routeGraphId');
  const costProfileId = text(doc.costProfileId, 'costProfileId');

  const geometry = object(doc.routeGeometry, 'routeGeometry');
  if (geometry.status !== ROUTE_GEOMETRY_STATUS) throw new Error(`routeGeometry.status must be ${ROUTE_GEOMETRY_STATUS}`);
  const affectedChunks = array(geometry.affectedChunks, 'routeGeometry.affectedChunks').map(chunk);
  const overlaySegments = array(geometry.segments, 'routeGeometry.segments').map(overlaySegment);

  const validation = object(doc.validation, 'validation');
  const summary = object(validation.summary, 'validation.summary');
  const warnings = texts(validation.warnings);
  const errors = texts(validation.errors);
  const determinism = object(doc.determinism, 'determinism');
  const planner = summary.visitedNodeCount === undefined ? object(determinism.planner, 'determinism.planner') : undefined;
  const segments = array(doc.segments, 'segments').map((entry) => {
    const s = object(entry, 'segments[]');
    return {
      segmentId: text(s.segmentId, 'segments[].segmentId'),
      order: num(s.order),
      fromAnchorId: typeof s.fromAnchorId === 'string' ? s.fromAnchorId : '',
      toAnchorId: typeof s.toAnchorId === 'string' ? s.toAnchorId : '',
    };
  });

  const routeOutput: PathRouteOutput = {
    schema: ROUTE_OUTPUT_SCHEMA,
    routeId,
    sourceAnchorId,
    targetAnchorId,
    routeGraphId,
    costProfileId,
    segments,
    routeGeometry: { status: ROUTE_GEOMETRY_STATUS, source: ROUTE_GEOMETRY_SOURCE, affectedChunks, segments: overlaySegments },
    determinism,
    validation: {
      status: typeof validation.status === 'string' ? validation.status : 'not_evaluated',
      warnings,
      errors,
      summary: {
        ...summary,
        segmentCount: num(summary.segmentCount),
        placeholderCrossingCount: num(summary.placeholderCrossingCount),
        forbiddenDecisionCount: num(summary.forbiddenDecisionCount),
      },
    },
  };
  const stem = formatPathWorkbenchFileStem(routeId);
  const anchor = (id: string, kind: string): PathAnchor => ({
    id,
    label: formatWorkbenchReason(id.replace(/^anchor_/, '')),
    kind,
    tags: ['imported'],
  });
  const visitedNodes =
    summary.visitedNodeCount !== undefined ? num(summary.visitedNodeCount) : num((planner as JsonObject).visitedNodes);
  return {
    schema: WORKBENCH_PROJECT_SCHEMA,
    projectId: `route-output-${stem}`,
    label: `Route Output: ${routeId}`,
    routeGraphId,
    terrainSource: typeof determinism.terrainFixtureId === 'string' ? determinism.terrainFixtureId : 'unknown-terrain-source',
    anchors: [anchor(sourceAnchorId, 'source'), anchor(targetAnchorId, 'target')],
    requiredPassThroughAnchorIds: [],
    lockedSegmentIds: segments.map((s) => s.segmentId),
    candidates: [
      {
        id: `candidate_${stem}`,
        label: routeId,
        status: errors.length > 0 ? 'blocked' : 'review_ready',
        costProfileId,
        routeOutputId: routeId,
        traceId: 'route-output-import',
        totalCost: num(summary.totalCost),
        visitedNodes,
        frontierPeak: 0,
        warnings: warnings.length,
      },
    ],
    acceptedEdges: segments.map((s) => ({ edgeId: s.segmentId, label: `${s.fromAnchorId} -> ${s.toAnchorId}`, total: s.order })),
    rejectedEdges: [],
    selectedExport: { routeOutputId: routeId, validationStatus: 'valid_planned_route', affectedChunks, warnings },
    overlay: { routeId, chunks: affectedChunks, segments: overlaySegments },
    routeOutput,
    runtimeApproved: false,
  };
}

export function buildPathWorkbenchPreviewFromProject(value: unknown): PathWorkbenchPreview {
  const doc = object(value, 'workbench project');
  if (doc.schema !== WORKBENCH_PROJECT_SCHEMA) throw new Error(`Expected ${WORKBENCH_PROJECT_SCHEMA}`);
  const metadata = object(doc.metadata, 'metadata');
  const selectedRoute = object(doc.selectedRoute, 'selectedRoute');
  const selectedId = text(selectedRoute.candidateId, 'selectedRoute.candidateId');
  const generated = array(doc.generatedCandidates, 'generatedCandidates');
  if (!generated.some((c) => object(c, 'candidate').id === selectedId)) {
    throw new Error('Workbench project selectedRoute.candidateId must reference a generated candidate');
  }
  const exports = array(doc.exports, 'exports').map((e) => object(e, 'export'));
  const selectedExport = exports.find((e) => e.candidateId === selectedId);
  if (!selectedExport) throw new Error('Workbench project must include an export for the selected candidate');
  if (selectedExport.writesWorld !== false) throw new Error('Workbench exports that write world data are not allowed in VRL preview');
  const anchors = array(doc.anchors, 'anchors').map((entry) => {
    const a = object(entry, 'anchor');
    const id = text(a.id, 'anchor.id');
    return {
      id,
      label: typeof a.label === 'string' ? a.label : id,
      kind: typeof a.kind === 'string' ? a.kind : 'anchor',
      tags: texts(a.tags),
    };
  });
  const projectId = text(metadata.id, 'metadata.id');
  const routeGraphId = text(metadata.routeGraphId, 'metadata.routeGraphId');
  const oracle = isObject(metadata.terrainOracle) ? metadata.terrainOracle : {};
  const constraints = object(doc.constraints, 'constraints');
  const candidates = generated.map((entry): PathCandidate => {
    const c = object(entry, 'candidate');
    const id = text(c.id, 'candidate.id');
    const score = isObject(c.score) ? c.score : {};
    return {
      id,
      label: id,
      status: c.status === 'blocked' || c.status === 'draft' ? c.status : 'review_ready',
      costProfileId: text(c.costProfileId, 'candidate.costProfileId'),
      routeOutputId: text(c.routeOutputId, 'candidate.routeOutputId'),
      traceId: text(c.traceId, 'candidate.traceId'),
      totalCost: num(score.totalCost),
      visitedNodes: num(score.visitedNodes),
      frontierPeak: num(score.frontierPeak),
      warnings: num(score.warnings),
    };
  });
  const routeOutputId = text(selectedExport.routeOutputId, 'export.routeOutputId');
  return {
    schema: WORKBENCH_PROJECT_SCHEMA,
    projectId,
    label: typeof metadata.label === 'string' ? metadata.label : projectId,
    routeGraphId,
    terrainSource: typeof oracle.sourceId === 'string' ? oracle.sourceId : 'unknown-terrain-source',
    anchors,
    requiredPassThroughAnchorIds: texts(constraints.requiredPassThroughAnchorIds),
    lockedSegmentIds: texts(selectedRoute.lockedSegmentIds),
    candidates,
    acceptedEdges: [],
    rejectedEdges: [],
    selectedExport: { routeOutputId, validationStatus: 'valid_planned_route', affectedChunks: [], warnings: [] },
    overlay: { routeId: routeOutputId, chunks: [], segments: [] },
    runtimeApproved: false,
  };
}

export function importPathWorkbench(kind: PathImportKind, value: unknown): PathWorkbenchPreview {
  return kind === 'workbench' ? buildPathWorkbenchPreviewFromProject(value) : buildPathWorkbenchPreviewFromRouteOutput(value);
}

// ---- writing ---------------------------------------------------------------------------------

export function buildWorkbenchProjectDocument(model: PathWorkbenchPreview) {
  const first = model.candidates[0];
  const firstAnchor = model.anchors[0];
  const lastAnchor = model.anchors[model.anchors.length - 1];
  return {
    schema: WORKBENCH_PROJECT_SCHEMA,
    metadata: {
      id: model.projectId,
      label: model.label,
      routeGraphId: model.routeGraphId,
      terrainOracle: { sourceSchema: MOCK_TERRAIN_FIXTURE_SCHEMA, sourceId: model.terrainSource },
    },
    anchors: model.anchors.map((a) => ({ id: a.id, label: a.label, kind: a.kind, tags: [...a.tags] })),
    constraints: { requiredPassThroughAnchorIds: [...model.requiredPassThroughAnchorIds] },
    manualEdits: model.lockedSegmentIds.map((segmentId) => ({
      id: `lock_${formatPathWorkbenchFileStem(segmentId)}`,
      type: 'lock_span',
      segmentId,
      reason: 'Locked in VRL Path Workbench preview.',
    })),
    generatedCandidates: model.candidates.map((c) => ({
      id: c.id,
      plannerId: 'vrl_next_preview',
      costProfileId: c.costProfileId,
      sourceAnchorId: firstAnchor?.id ?? 'source',
      targetAnchorId: lastAnchor?.id ?? 'target',
      routeGraphId: model.routeGraphId,
      routeOutputId: c.routeOutputId,
      traceId: c.traceId,
      score: { totalCost: c.totalCost, visitedNodes: c.visitedNodes, frontierPeak: c.frontierPeak, warnings: c.warnings },
      status: c.status,
    })),
    selectedRoute: {
      candidateId: first?.id ?? 'candidate',
      reviewStatus: 'reviewed',
      lockedSegmentIds: [...model.lockedSegmentIds],
      unresolvedNotes: [...model.selectedExport.warnings],
    },
    exports: [
      {
        id: `export_${formatPathWorkbenchFileStem(model.selectedExport.routeOutputId)}`,
        candidateId: first?.id ?? 'candidate',
        routeOutputId: model.selectedExport.routeOutputId,
        schema: ROUTE_OUTPUT_SCHEMA,
        validationStatus: model.selectedExport.validationStatus,
        writesWorld: false,
      },
    ],
    runtimeIntegration: {
      approved: false,
      mode: 'offline_authoring_only',
      forbidden: ['worldgen_hooks', 'live_entity_pathfinding', 'block_placement', 'saved_data', 'deploy'],
    },
  };
}

export const NO_ROUTE_OUTPUT_MESSAGE = 'No route-output JSON is loaded for export';

export function buildPathWorkbenchDownload(model: PathWorkbenchPreview, kind: PathImportKind): { fileName: string; value: unknown } {
  if (kind === 'workbench') {
    return { fileName: `${formatPathWorkbenchFileStem(model.projectId)}.workbench-project.json`, value: buildWorkbenchProjectDocument(model) };
  }
  if (!model.routeOutput) throw new Error(NO_ROUTE_OUTPUT_MESSAGE);
  return { fileName: `${formatPathWorkbenchFileStem(model.routeOutput.routeId)}.route-output.json`, value: model.routeOutput };
}
