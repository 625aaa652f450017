/** What the Pregen panels show that follows from the workspace's state. */
import { computed } from 'vue';
import { orderedJobs } from './jobQueue';
import type { PregenWorkspaceState } from './pregenWorkspaceState';
import {
  activeJobOf,
  areaToolsReadyFor,
  canQueueWith,
  dimensionsOffered,
  isLargeSelection,
  queueSummaryOf,
  readinessOf,
  runtimeStatusOf,
  selectedCount,
  selectedProfile,
  selectionSummaryOf,
  sortedProfiles,
} from './workspaceDerived';

export function createPregenWorkspaceViews(state: PregenWorkspaceState) {
  const profile = computed(() => selectedProfile(state.snapshot, state.form));
  const profiles = computed(() => sortedProfiles(state.snapshot));
  const dimensions = computed(() => dimensionsOffered(profile.value, state.form));
  const count = computed(() => selectedCount(state.form, state.areaSelected));
  const summary = computed(() => selectionSummaryOf(state.form, state.areaSelected));
  const large = computed(() => isLargeSelection(state.form, state.areaSelected));
  const activeJob = computed(() => activeJobOf(state.snapshot.queue));
  const orderedQueue = computed(() => orderedJobs(state.snapshot.queue));
  const runtimeStatus = computed(() => runtimeStatusOf(state.form, state));
  const queueSummary = computed(() => queueSummaryOf(state.snapshot.queue.jobs));
  const readiness = computed(() => readinessOf(profile.value, state, count.value, large.value));
  const canQueue = computed(() => canQueueWith(readiness.value, state.form, profile.value));
  const areaToolsReady = computed(() => areaToolsReadyFor(state.form, state.worldVerified));
  const worldName = computed(() => profile.value?.displayName ?? state.form.displayName);

  return {
    profile,
    profiles,
    dimensions,
    count,
    summary,
    large,
    activeJob,
    orderedJobs: orderedQueue,
    runtimeStatus,
    queueSummary,
    readiness,
    canQueue,
    areaToolsReady,
    worldName,
  };
}

export type PregenWorkspaceViews = ReturnType<typeof createPregenWorkspaceViews>;
