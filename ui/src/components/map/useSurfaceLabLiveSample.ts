// The Surface Lab's live panel: a native sample at spawn, taken again when the map's stack changes.
import { onMounted, ref, shallowRef, watch } from 'vue';
import { sampleNativeTile, uploadPreviewStack } from '../../bridge/nativeRenderClient';
import type { NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import type { RenderSession, TileResult } from '../../render/renderSession';
import { runLiveSample, type LiveSampleStatus } from '../../render/surfaceLabModel';
import type { SourceProfileState } from '../../sources/sourceProfileState';

export interface SurfaceLabLiveSampleProps {
  session: RenderSession;
  sourceProfile: SourceProfileState;
  revision: string;
  nativeReady: boolean;
  previewHeightLimit?: number;
  previewStackOverride?: NativeSourceProfilePreviewStackPayload | null;
}

export function useSurfaceLabLiveSample(props: Readonly<SurfaceLabLiveSampleProps>) {
  const liveTile = shallowRef<TileResult | undefined>();
  const liveStatus = ref<LiveSampleStatus>('waiting');
  const liveError = ref('');

  async function refreshLive() {
    await runLiveSample(
      { uploadPreviewStack, sampleNativeTile },
      {
        nativeReady: props.nativeReady,
        revision: props.revision,
        session: props.session,
        sourceProfile: props.sourceProfile,
        previewHeightLimit: props.previewHeightLimit,
        previewStackOverride: props.previewStackOverride,
      },
      (revision) => revision === props.revision,
      (state) => {
        liveStatus.value = state.status;
        liveError.value = state.error;
        if (state.status !== 'loading') liveTile.value = state.tile;
      },
    );
  }

  watch(
    () => [
      props.nativeReady,
      props.revision,
      props.sourceProfile.snapshot.sourcePath,
      props.sourceProfile.snapshot.selectedPreviewSourceKeys.join('\n'),
      props.sourceProfile.nativeSummary?.fingerprint,
    ],
    () => void refreshLive(),
  );
  onMounted(() => void refreshLive());

  return { liveTile, liveStatus, liveError, refreshLive };
}
