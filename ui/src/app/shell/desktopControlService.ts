/**
 * The command service of the desktop page: attached commands answered from the loaded source
 * profile, the Tuning workspace, the map's render revision and the AutoTune workspace.
 */
import type { RegionMetricsRequest, RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import { createTuningCatalogFromPreviewStack, tuningResourceKey, withTuningResourceJson, type TuningResource } from '../../tuning/tuningCatalog';
import { applyTuningNumber, collectTuningPayloadChanges, loadTuningResourceWithBaseline } from '../../tuning/tuningEdits';
import { jsonCopy } from '../../shared/jsonCopy';
import type { TuningWorkbench } from '../../tuning/tuningWorkbench';
import { createVrlCommandService, explainVrlEvidence, type VrlCommandService, type VrlRegionRequest, type VrlTuningMutation } from '../../control/vrlCommandService';

export interface DesktopControlPorts {
  /** The page's own render session; the bridge answers with the control session instead. */
  sessionId: string;
  sourceProfile(): SourceProfileState;
  renderRevision(): string;
  tuning: TuningWorkbench;
  scanRegionMetrics(request: RegionMetricsRequest): Promise<RegionMetricsResponse>;
  /** The AutoTune workspace's last target-mix report and its status; none before a tuner ran. */
  lastTargetMixReport?: () => { status: string; report: unknown } | undefined;
}

/** "resourceId#jsonPointer" at its first "#"; no "#", or one in first place, gives an empty id. */
function splitControl(control: string): { resourceId: string; pointer: string } {
  const hash = control.indexOf('#');
  if (hash < 0) return { resourceId: '', pointer: control };
  return { resourceId: control.slice(0, hash), pointer: control.slice(hash + 1) };
}

export function createDesktopControlService(ports: DesktopControlPorts): VrlCommandService {
  const { tuning } = ports;

  /** As the workspace's Refresh; without a loaded profile both stacks stay empty. */
  async function ensureTuningLoaded(): Promise<void> {
    if (!tuning.state.working || !tuning.state.baseline) await tuning.load();
  }

  /** The first resource of the working stack's catalogue with this id, whatever its kind. */
  function resourceById(id: string): TuningResource | undefined {
    const working = tuning.state.working;
    if (!working) return undefined;
    const catalog = tuning.state.catalog ?? createTuningCatalogFromPreviewStack(working);
    return catalog.resources.find((resource) => resource.id === id);
  }

  function findSetting(resource: TuningResource, pointer: string) {
    const { working, baseline } = tuning.state;
    if (!working || !baseline) return undefined;
    const loaded = loadTuningResourceWithBaseline(working, baseline, tuningResourceKey(resource));
    const setting = loaded?.settings.find((s) => s.jsonPointer === pointer);
    return loaded && setting ? { loaded, setting } : undefined;
  }

  async function getTuning(control: string | undefined): Promise<unknown> {
    await ensureTuningLoaded();
    const { working, baseline } = tuning.state;
    if (control && working && baseline) {
      const { resourceId, pointer } = splitControl(control);
      const resource = resourceById(resourceId);
      const found = resource ? findSetting(resource, pointer) : undefined;
      if (!resource || !found) throw new Error(`Control ${control} was not found.`);
      return { control, value: found.setting.value, resourceKind: resource.kind, previewRevision: ports.renderRevision() };
    }
    return {
      selectedResource: tuning.state.selectedKey || null,
      changes: working && baseline ? tuning.stackChanges() : [],
      previewRevision: ports.renderRevision(),
    };
  }

  async function setTuning(mutation: VrlTuningMutation): Promise<unknown> {
    await ensureTuningLoaded();
    const { working, baseline } = tuning.state;
    if (!working || !baseline) throw new Error('Tuning profile is not loaded.');
    const control = String(mutation.control);
    if (control.indexOf('#') < 1) throw new Error('Control must use resourceId#jsonPointer.');
    const { resourceId, pointer } = splitControl(control);
    const resource = resourceById(resourceId);
    if (!resource) throw new Error(`Control resource ${resourceId} was not found.`);
    const found = findSetting(resource, pointer);
    if (!found) throw new Error(`Control pointer ${pointer} was not found in ${resourceId}.`);
    // A value that is no finite number (a text like "0.5" is one) leaves the setting as it was.
    const next = applyTuningNumber(found.loaded, found.setting.key, mutation.value as number | string);
    const edited = withTuningResourceJson(working, resource.kind, resource.id, jsonCopy(next.working));
    // Applied at once, whatever Auto Apply, the kind switches or suspended resources say.
    tuning.applyTuningChangesToLive(edited, collectTuningPayloadChanges(baseline, edited));
    tuning.selectResource(tuningResourceKey(resource));
    return { control: mutation.control, value: mutation.value, previewRevision: ports.renderRevision() };
  }

  function scanRegion(region: VrlRegionRequest): Promise<RegionMetricsResponse> {
    return ports.scanRegionMetrics({
      revision: ports.renderRevision(),
      minBlockX: region.minX,
      minBlockZ: region.minZ,
      maxBlockX: region.maxX,
      maxBlockZ: region.maxZ,
      gridSize: region.gridSize,
      topN: region.topN,
      seaLevel: region.seaLevel,
      levelMinY: -64,
      levelMaxY: region.levelMaxY,
    });
  }

  return createVrlCommandService({
    sessionId: ports.sessionId,
    inspectProfile: () => {
      const profile = ports.sourceProfile();
      return { snapshot: profile.snapshot, nativeSummary: profile.nativeSummary ?? null, renderRevision: ports.renderRevision() };
    },
    getTuning,
    setTuning,
    scanRegion,
    explainAutoTune: () => {
      const last = ports.lastTargetMixReport?.();
      return explainVrlEvidence('autotune', last?.status ?? 'idle', last?.report ?? null);
    },
  });
}
