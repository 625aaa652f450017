/**
 * What the Pregen workspace derives from its form, flags and snapshot for the panels: the area's
 * summary, the readiness checklist, whether a job may be queued, the runtime and queue summaries.
 */
import { countChunkSelection, formatSelectionSummary, isSelectionLarge, type SelectionSummary } from './chunkSelection';
import type { PregenControllerSnapshot } from './controllerStore';
import type { PregenJobV2 } from './job';
import type { PregenQueueV2 } from './jobQueue';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import { formArea, type PregenFormState } from './workspaceForm';

export type PregenReadinessState = 'pass' | 'warning' | 'error';

export interface PregenReadinessItem {
  label: string;
  state: PregenReadinessState;
  detail?: string;
}

export type PregenRuntimeStatus = 'Needs setup' | 'Needs verification' | 'Ready';

export interface PregenVerification {
  worldVerified: boolean;
  runtimeVerified: boolean;
  areaSelected: boolean;
}

export const NO_AREA_SUMMARY: SelectionSummary = {
  title: 'No target area selected',
  detail: 'Draw an area on the map or use the current viewport.',
  blocks: '',
  count: 0,
};

export function selectedCount(form: PregenFormState, areaSelected: boolean): number {
  return areaSelected ? countChunkSelection(formArea(form)) : 0;
}

export function selectionSummaryOf(form: PregenFormState, areaSelected: boolean): SelectionSummary {
  return areaSelected ? formatSelectionSummary(formArea(form)) : NO_AREA_SUMMARY;
}

export function isLargeSelection(form: PregenFormState, areaSelected: boolean): boolean {
  return areaSelected && isSelectionLarge(formArea(form));
}

const collator = new Intl.Collator();

export function sortedProfiles(snapshot: PregenControllerSnapshot): ManagedWorldProfileV2[] {
  return Object.values(snapshot.profiles).sort((a, b) => collator.compare(a.displayName, b.displayName));
}

export function selectedProfile(snapshot: PregenControllerSnapshot, form: PregenFormState): ManagedWorldProfileV2 | undefined {
  return Object.hasOwn(snapshot.profiles, form.profileId) ? snapshot.profiles[form.profileId] : undefined;
}

export function dimensionsOffered(profile: ManagedWorldProfileV2 | undefined, form: PregenFormState): string[] {
  if (profile) return profile.dimensions.map((dimension) => dimension.dimensionId);
  return form.dimensionId !== '' ? [form.dimensionId] : [];
}

/** The first active job in document order. */
export function activeJobOf(queue: PregenQueueV2): PregenJobV2 | undefined {
  return queue.jobs.find((job) => job.status === 'active');
}

export function runtimeStatusOf(form: PregenFormState, flags: PregenVerification): PregenRuntimeStatus {
  if (form.profileId === '') return 'Needs setup';
  return flags.worldVerified && flags.runtimeVerified ? 'Ready' : 'Needs verification';
}

/** "<n> waiting" for the queued jobs, and " · <n> paused" when some are paused: those wait for Resume, not for Start. */
export function queueSummaryOf(jobs: readonly PregenJobV2[]): string {
  const waiting = jobs.filter((job) => job.status === 'queued').length;
  const paused = jobs.filter((job) => job.status === 'paused').length;
  return paused === 0 ? `${waiting} waiting` : `${waiting} waiting · ${paused} paused`;
}

export function readinessOf(
  profile: ManagedWorldProfileV2 | undefined,
  flags: PregenVerification,
  count: number,
  large: boolean,
): PregenReadinessItem[] {
  const world: PregenReadinessItem = profile
    ? { label: 'Managed world selected', state: 'pass', detail: profile.displayName }
    : { label: 'Managed world selected', state: 'error', detail: 'Select or add a managed world' };
  let area: PregenReadinessItem = { label: 'Area selected and valid', state: 'pass' };
  if (count === 0) area = { label: 'Area selected and valid', state: 'error' };
  else if (large) area = { label: 'Area selected and valid', state: 'warning', detail: 'Large operation requires confirmation when started' };
  return [
    world,
    { label: 'World verified', state: flags.worldVerified ? 'pass' : 'error' },
    { label: 'Runtime verified', state: flags.runtimeVerified ? 'pass' : 'error' },
    area,
  ];
}

/** A warning does not block; a world whose identity changed since it was saved does. */
export function canQueueWith(readiness: readonly PregenReadinessItem[], form: PregenFormState, profile: ManagedWorldProfileV2 | undefined): boolean {
  return (
    readiness.every((item) => item.state !== 'error') &&
    form.fingerprint !== '' &&
    profile !== undefined &&
    form.fingerprint === profile.fingerprint
  );
}

export function areaToolsReadyFor(form: PregenFormState, worldVerified: boolean): boolean {
  return worldVerified && form.profileId !== '' && form.dimensionId !== '' && form.fingerprint !== '';
}
