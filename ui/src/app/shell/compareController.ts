// The shell's side of the comparison: its workflow state, the isolated baseline stack, the
// message line and the statistics the map reports; what the Compare workspace, the quick strip
// and the map read of it. The rules themselves live in core/compareWorkflow.
import { computed, ref, shallowRef, toRaw } from 'vue';
import {
  baselineCaptureFailedMessage,
  captureCompareBaseline,
  COMPARE_MESSAGES,
  compareSnapshotDelta,
  compareSwitchTitle,
  createCompareSnapshot,
  createCompareVisualOverlay,
  createInitialCompareWorkflowState,
  resetCompareBaseline,
  setCompareClipWarningEnabled,
  setCompareDifferenceEnabled,
  setCompareDifferenceFilter,
  setCompareEnabled,
  setCompareMode,
  type CompareWorkflowState,
} from '../../compare/compareWorkflow';
import { type CompareDifferenceFilter, type CompareDifferenceStats, type CompareMode } from '../../map/compareOverlay';
import type { NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import type { RenderSession } from '../../render/renderSession';
import type { UploadSourceProfileState } from '../../render/previewStackUpload';

export interface CompareControllerInputs {
  session(): RenderSession;
  sourceProfile(): UploadSourceProfileState & { snapshot: { sourcePath?: string } };
  revision(): string;
  renderDetail(): string;
  previewHeightLimit(): number;
  /** The Tuning workbench's untouched base stack, when one is loaded. */
  tuningBaseStack?(): NativeSourceProfilePreviewStackPayload | undefined;
  appliedTuningChanges?(): number;
  loadProfileStack(input: {
    session: RenderSession;
    sourceProfile: UploadSourceProfileState;
    previewHeightLimit: number;
  }): Promise<NativeSourceProfilePreviewStackPayload>;
}

export function createCompareController(inputs: CompareControllerInputs) {
  const state = shallowRef<CompareWorkflowState>(createInitialCompareWorkflowState());
  const baselineStack = shallowRef<NativeSourceProfilePreviewStackPayload | null>(null);
  const message = ref<string>(COMPARE_MESSAGES.initial);
  const stats = shallowRef<CompareDifferenceStats | undefined>(undefined);
  /** Why the baseline has no picture: its capture ended without a stack to render; none otherwise. */
  const missingStackReason = ref<string | undefined>(undefined);
  let captureEpoch = 0;

  function captured(stack: NativeSourceProfilePreviewStackPayload | null, text: string) {
    baselineStack.value = stack;
    message.value = text;
    missingStackReason.value = stack ? undefined : text;
  }

  const current = computed(() =>
    createCompareSnapshot({
      session: inputs.session(),
      sourceProfile: inputs.sourceProfile(),
      revision: inputs.revision(),
      renderDetail: inputs.renderDetail(),
      previewHeightLimit: inputs.previewHeightLimit(),
      appliedTuningChanges: inputs.appliedTuningChanges?.() ?? 0,
    }),
  );
  const delta = computed(() => compareSnapshotDelta(state.value.baseline, current.value));
  const isolatedFingerprint = computed(() => baselineStack.value?.sourceStackFingerprint || undefined);
  const overlay = computed(() =>
    createCompareVisualOverlay({
      state: state.value,
      current: current.value,
      delta: delta.value,
      isolatedBaselineFingerprint: isolatedFingerprint.value,
    }),
  );
  const canCapture = computed(() => {
    const profile = inputs.sourceProfile();
    return inputs.tuningBaseStack?.() !== undefined || (profile.status === 'restored' && !!profile.snapshot.sourcePath);
  });
  const hasBaseline = computed(() => state.value.baseline !== undefined);
  const switchState = computed(() => compareSwitchTitle({ hasBaseline: hasBaseline.value, canCapture: canCapture.value }));

  async function capture(): Promise<void> {
    const epoch = ++captureEpoch;
    state.value = captureCompareBaseline(state.value, current.value);
    stats.value = undefined;
    message.value = COMPARE_MESSAGES.capturing;
    missingStackReason.value = undefined;
    const tuning = inputs.tuningBaseStack?.();
    if (tuning) {
      captured(structuredClone(toRaw(tuning)), COMPARE_MESSAGES.captured);
      return;
    }
    const profile = inputs.sourceProfile();
    if (profile.status !== 'restored' || !profile.snapshot.sourcePath) {
      captured(null, COMPARE_MESSAGES.metadataOnly);
      return;
    }
    try {
      const stack = await inputs.loadProfileStack({
        session: inputs.session(),
        sourceProfile: profile,
        previewHeightLimit: inputs.previewHeightLimit(),
      });
      if (epoch !== captureEpoch) return;
      captured(structuredClone(toRaw(stack)), COMPARE_MESSAGES.captured);
    } catch (error) {
      if (epoch !== captureEpoch) return;
      captured(null, baselineCaptureFailedMessage(error));
    }
  }

  function reset(): void {
    captureEpoch += 1;
    state.value = resetCompareBaseline(state.value);
    baselineStack.value = null;
    missingStackReason.value = undefined;
    stats.value = undefined;
    message.value = COMPARE_MESSAGES.cleared;
  }

  /** Enabling without a baseline captures one first. */
  function setEnabled(enabled: boolean): Promise<void> | void {
    if (enabled && !state.value.baseline) return capture();
    state.value = setCompareEnabled(state.value, enabled);
  }

  return {
    state,
    baselineStack,
    message,
    stats,
    missingStackReason,
    current,
    delta,
    overlay,
    isolatedFingerprint,
    canCapture,
    hasBaseline,
    switchState,
    capture,
    reset,
    setEnabled,
    setMode: (mode: CompareMode) => (state.value = setCompareMode(state.value, mode)),
    setDifference: (on: boolean) => (state.value = setCompareDifferenceEnabled(state.value, on)),
    setFilter: (filter: CompareDifferenceFilter) => (state.value = setCompareDifferenceFilter(state.value, filter)),
    setClipWarning: (on: boolean) => (state.value = setCompareClipWarningEnabled(state.value, on)),
    setStats: (next: CompareDifferenceStats | undefined) => (stats.value = next),
  };
}
