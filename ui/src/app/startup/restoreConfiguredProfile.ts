import { isSupersededProfileOperation, type SourceProfileService } from '../../sources/sourceProfileService';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import type { VrlSettingsV1 } from '../../settings/vrlSettings';
import { errorText } from '../../shared/errorText';

export interface ProfileRestoreHost {
  service: SourceProfileService;
  currentProfile(): SourceProfileState;
  setProfilePathField(path: string): void;
  applySourceProfileState(state: SourceProfileState): void;
  setSettingsMessage(message: string): void;
}

/** Runs once at start-up, after the settings document is loaded. */
export async function restoreConfiguredProfile(document: VrlSettingsV1, host: ProfileRestoreHost): Promise<void> {
  const { sources, map } = document.settings;
  const configuredPath = sources.lastSafeLocation?.path;
  let state = host.currentProfile();
  try {
    if (configuredPath) {
      host.setProfilePathField(configuredPath);
      state = await host.service.loadProfile(configuredPath);
    } else {
      state = await host.service.restoreSavedProfile();
    }
  } catch (error) {
    // A profile the user loaded meanwhile is newer than the saved one: it stays.
    if (isSupersededProfileOperation(error)) return;
    host.setSettingsMessage(`Saved source location unavailable: ${errorText(error)}`);
  }

  if (state.nativeSummary && sources.selectedSourceKeys.length > 0) {
    const offered = new Set(state.nativeSummary.previewSources.map((s) => s.key));
    const kept = sources.selectedSourceKeys.filter((key) => offered.has(key));
    if (kept.length > 0) state = { ...state, snapshot: { ...state.snapshot, selectedPreviewSourceKeys: kept } };
  }

  state = host.service.setMapTarget(state, {
    seed: map.seed,
    dimension: map.dimension,
    mapViewMode: map.viewMode,
    yLevel: map.yLevel,
  });
  host.applySourceProfileState(state);

  if (configuredPath && !state.snapshot.sourcePath) host.setProfilePathField(configuredPath);
}
