import { describe, expect, it } from 'vitest';
import { report } from '../testing/regionMetricsReport';
import type { RegionMetricsRequest } from '../bridge/nativeRenderClient';
import { measureCandidateStack } from './candidateMeasurement';
import { tuningTestStack } from '../testing/testStacks';

const region = { id: 'discovery', label: 'Discovery', centerX: 0, centerZ: 0, size: 256, gridSize: 16 };

describe('measuring a candidate', () => {
  it('uploads, then scans the same revision, and reduces the report to a vector', async () => {
    const steps: string[] = [];
    const measured = await measureCandidateStack(
      {
        upload: async (revision) => steps.push(`upload ${revision}`),
        scan: async (request: RegionMetricsRequest) => {
          steps.push(`scan ${request.revision} ${request.minBlockX}..${request.maxBlockX}`);
          return report({ revision: request.revision });
        },
      },
      { stack: tuningTestStack(), revision: 'autotune-discovery:j:0:1', region, levels: { levelMinY: -64, levelMaxY: 320 } },
    );
    expect(steps).toEqual(['upload autotune-discovery:j:0:1', 'scan autotune-discovery:j:0:1 -128..128']);
    expect(measured.kind).toBe('measured');
    expect(measured.kind === 'measured' && measured.vector.landOcean.landPercent).toBe(78.1);
  });

  it('counts a report of another revision as stale', async () => {
    const measured = await measureCandidateStack(
      { upload: async () => undefined, scan: async () => report({ revision: 'vrl-map:3' }) },
      { stack: tuningTestStack(), revision: 'autotune-seed:j:0', region },
    );
    expect(measured).toEqual({ kind: 'stale', revision: 'autotune-seed:j:0', receivedRevision: 'vrl-map:3' });
  });
});
