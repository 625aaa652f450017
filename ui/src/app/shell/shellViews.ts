// What the shell derives from its state for the quick strip and the status line.
import { computed, type ShallowRef } from 'vue';
import { canStartMapRender, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { createUnifiedProgressView } from '../startup/veyraStartupPhase';
import { formatMapRenderProgressLabel, idleMapRenderProgress, mapRenderProgressPercent } from '../../map/mapRenderProgress';
import { revisionText } from '../../render/revision';
import { renderFeatureSummary } from '../../render/surfaceStyleOptions';
import { mapErrorLine, warningCount } from '../workspaces/workspaceViews';
import type { ShellUiState } from './shellUiState';
import { composeVrlSettings, type VrlSettingsLiveState } from './vrlSettingsCompose';

export function createShellViews(app: ShallowRef<VeyraApplicationState>, live: VrlSettingsLiveState, ui: ShellUiState) {
  const revision = computed(() => revisionText(app.value.session.id, ui.generation));
  const nativeReady = computed(() => canStartMapRender(app.value, ui.profileBootstrapped));
  const progressView = computed(() => {
    const current = ui.mapProgress.revision === revision.value ? ui.mapProgress : idleMapRenderProgress(revision.value, ui.generation);
    return createUnifiedProgressView(app.value.phase, formatMapRenderProgressLabel(current), mapRenderProgressPercent(current));
  });
  const warnings = computed(() => warningCount(app.value, ui.stackFallbackReason, ui.stackWarnings));
  const errorLine = computed(() => mapErrorLine(app.value, ui.stackFallbackReason));
  const renderSummary = computed(() => renderFeatureSummary(ui.renderFeatures));
  const composedSettings = computed(() => composeVrlSettings(live, app.value.sourceProfile));

  return { revision, nativeReady, progressView, warnings, errorLine, renderSummary, composedSettings };
}
