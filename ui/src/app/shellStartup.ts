// The page's start-up run from the shell: settings, the attached control bridge, the native core's
// readiness and the configured profile.
import { getNativeBridge } from '../bridge/nativeBridge';
import { scanRegionMetrics } from '../bridge/nativeRenderClient';
import { startAttachedControlBridge } from '../control/attachedControlBridge';
import type { VrlSettingsPersistence } from '../settings/vrlSettingsPersistence';
import { createDesktopControlService } from './shell/desktopControlService';
import type { ShellStore } from './shell/shellStore';
import { liveStateFromSettings } from './shell/vrlSettingsCompose';
import { restoreConfiguredProfile } from './startup/restoreConfiguredProfile';
import { runStartup } from './startup/startupSequence';

/**
 * Started while the page is still being built rather than once it is mounted: the settings round
 * trip and the native core's ready timer run beside the first mount. The shell is still shown in
 * its first phase before the start-up's own: a phase entered while it is being built waits for it.
 * Call `shellMounted` once the shell is mounted, `stop` when it goes.
 */
export function startShell(store: ShellStore, persistence: VrlSettingsPersistence) {
  let stopAttachedControl: (() => void) | null = null;
  let mounted = false;
  let stopped = false;
  const afterShellMounted: (() => void)[] = [];
  const onceShellShown = (step: () => void) => (mounted ? step() : afterShellMounted.push(step));

  void runStartup({
    loadSettings: () => persistence.load(),
    applySettings: (loaded) => {
      store.applySettingsToLive(liveStateFromSettings(loaded.document));
      persistence.markHydrated();
    },
    startAttachedControl: () =>
      startAttachedControlBridge({
        service: createDesktopControlService({
          sessionId: store.app.value.session.id,
          sourceProfile: () => store.app.value.sourceProfile,
          renderRevision: () => store.revision.value,
          tuning: store.tuning,
          scanRegionMetrics,
          lastTargetMixReport: () => {
            const report = store.autotune.states.targetMix?.report;
            return report ? { status: report.status, report } : undefined;
          },
        }),
      }),
    setAttachedControlStop: (stop) => {
      stopAttachedControl = stop;
    },
    setSettingsMessage: store.setSettingsMessage,
    markNativeCoreLoading: () => onceShellShown(store.markCoreLoading),
    markNativeCoreReady: store.markCoreReady,
    markDegraded: store.markAppDegraded,
    nativeAnswered: () => getNativeBridge().hasAnswered(),
    initialSavePending: () => persistence.initialSavePending,
    saveSettingsNow: () => persistence.saveNow(store.composedSettings.value),
    restoreConfiguredProfile: (document) =>
      restoreConfiguredProfile(document, {
        service: store.service,
        currentProfile: () => store.app.value.sourceProfile,
        setProfilePathField: (path) => {
          store.ui.profilePathField = path;
        },
        applySourceProfileState: (state) => store.applySourceProfileState(state),
        setSettingsMessage: store.setSettingsMessage,
      }),
    setProfileBootstrapped: () => {
      store.ui.profileBootstrapped = true;
    },
    stopped: () => stopped,
  });

  return {
    shellMounted() {
      mounted = true;
      for (const step of afterShellMounted.splice(0)) step();
    },
    stop() {
      stopped = true;
      stopAttachedControl?.();
    },
  };
}
