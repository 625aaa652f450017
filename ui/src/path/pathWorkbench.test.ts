import { describe, expect, it } from 'vitest';
import {
  buildPathWorkbenchDownload,
  buildPathWorkbenchPreviewFromProject,
  buildPathWorkbenchPreviewFromRouteOutput,
  createSamplePathWorkbench,
  formatChunkBlockRange,
  formatPathWorkbenchFileStem,
  formatWorkbenchReason,
  formatWorldBounds,
} from './pathWorkbench';

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe('the sample project', () => {
  it('exports its route output verbatim and its workbench project in key order', () => {
    const sample = createSamplePathWorkbench();
    const route = buildPathWorkbenchDownload(sample, 'route-output');
    expect(route.fileName).toBe('planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path.route-output.json');
    expect(route.value).toBe(sample.routeOutput);

    const project = buildPathWorkbenchDownload(sample, 'workbench');
    expect(project.fileName).toBe('ridge-valley-workbench.workbench-project.json');
    const doc = project.value as Record<string, unknown>;
    expect(Object.keys(doc)).toEqual([
      'schema', 'metadata', 'anchors', 'constraints', 'manualEdits', 'generatedCandidates', 'selectedRoute', 'exports', 'runtimeIntegration',
    ]);
    expect(doc.manualEdits).toEqual([
      { id: 'lock_segment_ford_to_east_ridge', type: 'lock_span', segmentId: 'segment_ford_to_east_ridge', reason: 'Locked in VRL Path Workbench preview.' },
    ]);
    expect(doc.exports).toEqual([
      {
        id: 'export_planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path',
        candidateId: 'candidate_walking_path',
        routeOutputId: 'planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path',
        schema: 'veyra.path.route-output.v1',
        validationStatus: 'valid_planned_route',
        writesWorld: false,
      },
    ]);
    expect((doc.generatedCandidates as Record<string, unknown>[])[0]).toMatchObject({
      sourceAnchorId: 'anchor_west_gate',
      targetAnchorId: 'anchor_east_ridge',
      score: { totalCost: 368.4, visitedNodes: 4, frontierPeak: 2, warnings: 2 },
    });
  });

  it('round-trips through its workbench export without trace rows, chunks, segments or route output', () => {
    const sample = createSamplePathWorkbench();
    const again = buildPathWorkbenchPreviewFromProject(clone(buildPathWorkbenchDownload(sample, 'workbench').value));
    expect([again.projectId, again.label, again.anchors, again.lockedSegmentIds]).toEqual([
      sample.projectId,
      sample.label,
      sample.anchors,
      sample.lockedSegmentIds,
    ]);
    expect(again.candidates.map(({ label: _label, ...rest }) => rest)).toEqual(sample.candidates.map(({ label: _label, ...rest }) => rest));
    expect([again.acceptedEdges, again.rejectedEdges, again.overlay.chunks, again.overlay.segments, again.routeOutput]).toEqual([[], [], [], [], undefined]);
    expect(again.terrainSource).toBe('ridge-valley mock oracle');
  });

  it('re-reads its own route output into the same document', () => {
    const sample = createSamplePathWorkbench();
    const model = buildPathWorkbenchPreviewFromRouteOutput(clone(sample.routeOutput));
    expect(model.routeOutput).toEqual(sample.routeOutput);
    expect(model).toMatchObject({
      projectId: 'route-output-planned_anchor_west_gate_to_anchor_east_ridge_debug_walking_path',
      terrainSource: 'ridge-valley',
      lockedSegmentIds: ['segment_west_to_ford', 'segment_ford_to_east_ridge'],
    });
    expect(model.anchors.map((a) => [a.label, a.kind, a.tags])).toEqual([
      ['West Gate', 'source', ['imported']],
      ['East Ridge', 'target', ['imported']],
    ]);
    expect(model.candidates[0]).toMatchObject({ status: 'review_ready', totalCost: 368.4, visitedNodes: 4, warnings: 2, traceId: 'route-output-import' });
    expect(model.acceptedEdges[1]).toEqual({ edgeId: 'segment_ford_to_east_ridge', label: 'anchor_ford -> anchor_east_ridge', total: 1 });
  });
});

describe('route output import', () => {
  const routeOutput = () => clone(createSamplePathWorkbench().routeOutput!) as unknown as Record<string, any>;
  it.each<[string, (doc: Record<string, any>) => unknown, string]>([
    ['a wrong schema', (d) => ((d.schema = 'x'), d), 'Expected veyra.path.route-output.v1'],
    ['an empty route id', (d) => ((d.routeId = ''), d), 'routeId must be a non-empty string'],
    ['another geometry status', (d) => ((d.routeGeometry.status = 'polyline_v2'), d), 'routeGeometry.status must be chunk_hints_v1'],
    ['a chunk that is no object', (d) => ((d.routeGeometry.affectedChunks = [3]), d), 'chunk must be an object'],
    ['a segment without id', (d) => (delete d.routeGeometry.segments[0].segmentId, d), 'segmentId must be a non-empty string'],
    ['no validation summary', (d) => (delete d.validation.summary, d), 'validation.summary must be an object'],
    ['no determinism', (d) => (delete d.determinism, d), 'determinism must be an object'],
    ['an array', () => [], 'route output must be an object'],
  ])('refuses %s', (_name, change, message) => {
    expect(() => buildPathWorkbenchPreviewFromRouteOutput(change(routeOutput()))).toThrow(message);
  });

  it('blocks a route with validation errors and counts points where pointCount is 0', () => {
    const doc = routeOutput();
    doc.validation.errors = ['slope too steep'];
    doc.routeGeometry.segments[0].pointCount = 0;
    const model = buildPathWorkbenchPreviewFromRouteOutput(doc);
    expect(model.candidates[0]!.status).toBe('blocked');
    expect(model.overlay.segments[0]!.pointCount).toBe(3);
  });

  it.each([
    ['Route A/B', 'route-a-b.route-output.json'],
    ['!!!', 'path-workbench.route-output.json'],
  ])('names the export of route %s %s', (routeId, fileName) => {
    const doc = routeOutput();
    doc.routeId = routeId;
    expect(buildPathWorkbenchDownload(buildPathWorkbenchPreviewFromRouteOutput(doc), 'route-output').fileName).toBe(fileName);
  });
});

describe('workbench project import', () => {
  const project = () => clone(buildPathWorkbenchDownload(createSamplePathWorkbench(), 'workbench').value) as Record<string, any>;
  it.each<[string, (doc: Record<string, any>) => void, string]>([
    ['an export that writes the world', (d) => (d.exports[0].writesWorld = true), 'Workbench exports that write world data are not allowed in VRL preview'],
    ['an export without writesWorld', (d) => delete d.exports[0].writesWorld, 'Workbench exports that write world data are not allowed in VRL preview'],
    ['a selected candidate that does not exist', (d) => (d.selectedRoute.candidateId = 'nope'), 'Workbench project selectedRoute.candidateId must reference a generated candidate'],
    ['no export for the selected candidate', (d) => (d.exports[0].candidateId = 'other'), 'Workbench project must include an export for the selected candidate'],
    ['an anchor without id', (d) => delete d.anchors[1].id, 'anchor.id must be a non-empty string'],
    ['a wrong schema', (d) => (d.schema = 'veyra.path.route-output.v1'), 'Expected veyra.path.workbench-project.v1'],
  ])('refuses %s', (_name, change, message) => {
    const doc = project();
    change(doc);
    expect(() => buildPathWorkbenchPreviewFromProject(doc)).toThrow(message);
  });

  it('refuses export of a route output it does not have', () => {
    const model = buildPathWorkbenchPreviewFromProject(project());
    expect(() => buildPathWorkbenchDownload(model, 'route-output')).toThrow('No route-output JSON is loaded for export');
  });
});

describe('formatting', () => {
  it('formats ranges, bounds, reasons and stems', () => {
    expect(formatChunkBlockRange({ chunkX: -1, chunkZ: 2 })).toBe('X -16--1 | Z 32-47');
    expect(formatWorldBounds({ minX: 108, minY: 68, minZ: 208, maxX: 124, maxY: 71, maxZ: 216 })).toBe('X 108-124 | Y 68-71 | Z 208-216');
    expect(formatWorkbenchReason('water__gap_policy_forbidden')).toBe('Water Gap Policy Forbidden');
    expect(formatPathWorkbenchFileStem('Route A/B')).toBe('route-a-b');
  });
});
