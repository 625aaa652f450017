// The shell store over the page's native clients, the browser's storage and its clipboard.
import { nativeRenderClient, scanRegionMetrics } from '../bridge/nativeRenderClient';
import { nativeSourceProfileClient } from '../bridge/nativeSourceProfileClient';
import { createLearningClient } from '../autotune/learningClient';
import { createSourceProfileService } from '../sources/sourceProfileService';
import {
  DEVELOPMENT_PREVIEW_SOURCE_FILTERS,
  createMemorySourceProfileStorage,
  startupFallbackProfilePath,
} from '../sources/sourceProfileState';
import { createShellStore } from './shell/shellStore';

export function createAppShellStore() {
  const { deleteLearningHint, finishLearningRun, forgetLearningProfile, loadLearningKnowledge, recordLearningObservation, recordLearningRun, upsertLearningHint } =
    createLearningClient();
  return createShellStore({
    scanRegionMetrics,
    service: createSourceProfileService({
      storage: createMemorySourceProfileStorage(),
      loadNativeSummary: nativeSourceProfileClient.loadNativeSourceProfileSummary,
      // Release builds never look into the development folder.
      defaultProfilePath: startupFallbackProfilePath(import.meta.env.DEV),
      defaultPreviewSourceNameIncludes: DEVELOPMENT_PREVIEW_SOURCE_FILTERS,
    }),
    sourceClient: nativeSourceProfileClient,
    loadProfileStack: (input) => nativeRenderClient.loadSourceProfilePreviewStack(input),
    autoTune: {
      uploadPreviewStackPayload: (revision, stack) => nativeRenderClient.uploadPreviewStackPayload(revision, stack),
      scanRegionMetrics,
      storage: window.localStorage,
      writeClipboard: (text) => navigator.clipboard.writeText(text),
      learningCommands: { loadLearningKnowledge, upsertLearningHint, deleteLearningHint, forgetLearningProfile },
      learningRunCommands: { recordLearningRun, recordLearningObservation, finishLearningRun },
    },
  });
}
