/**
 * One measurement of a candidate stack: upload it under its revision, then scan the region on that
 * same revision. A report that names another revision answers someone else's request; the caller
 * records the candidate as failed with its own message.
 */
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import type { PreviewStackPayload } from '../render/previewStackPayload';
import { type AutoTuneMetricVector, createMetricVectorFromRegionMetrics, type MetricVectorOptions } from './metricVector';
import { type AutoTuneScanRegion, scanRegionMetricsRequest, type ScanRegionLevels } from './scanRegion';

export interface CandidateMeasurementPorts {
  upload(revision: string, stack: PreviewStackPayload): Promise<unknown>;
  scan(request: RegionMetricsRequest): Promise<RegionMetricsResponse>;
}

export type CandidateMeasurement =
  | { kind: 'measured'; revision: string; report: RegionMetricsResponse; vector: AutoTuneMetricVector }
  | { kind: 'stale'; revision: string; receivedRevision: string };

export interface CandidateMeasurementInput {
  stack: PreviewStackPayload;
  revision: string;
  region: AutoTuneScanRegion;
  levels?: ScanRegionLevels;
  vectorOptions?: MetricVectorOptions;
}

export async function measureCandidateStack(ports: CandidateMeasurementPorts, input: CandidateMeasurementInput): Promise<CandidateMeasurement> {
  await ports.upload(input.revision, input.stack);
  const report = await ports.scan(scanRegionMetricsRequest(input.revision, input.region, input.levels));
  if (report.revision !== input.revision) {
    return { kind: 'stale', revision: input.revision, receivedRevision: String(report.revision) };
  }
  return {
    kind: 'measured',
    revision: input.revision,
    report,
    vector: createMetricVectorFromRegionMetrics(report, input.vectorOptions),
  };
}
