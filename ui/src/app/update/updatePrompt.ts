/**
 * The update prompt's state: at start the pending start-up is confirmed, the progress event
 * followed and the channel asked once; "Download and install" runs one installation at a time.
 */
import { computed, ref, type ComputedRef, type Ref } from 'vue';
import type { NativeUpdateClient, UpdateManifestDto, UpdateProgressDto } from '../../bridge/nativeUpdateClient';
import { errorText } from '../../shared/errorText';

export const PREPARING_UPDATE_MESSAGE = 'Preparing update...';
export const EMPTY_RELEASE_NOTES = 'A signed beta update is ready.';

/** Whole percent of the bytes done, halves upwards, at most 100; 0 before any bytes are expected. */
export function progressPercent(progress: UpdateProgressDto | null): number {
  if (!progress || progress.total <= 0) return 0;
  return Math.min(100, Math.round((progress.received / progress.total) * 100));
}

export interface UpdateConsole {
  error(message: string, error: unknown): void;
}

export interface UpdatePrompt {
  manifest: Ref<UpdateManifestDto | null>;
  progress: Ref<UpdateProgressDto | null>;
  installing: Ref<boolean>;
  dismissed: Ref<boolean>;
  errorMessage: Ref<string>;
  percent: ComputedRef<number>;
  visible: ComputedRef<boolean>;
  start(): Promise<void>;
  stop(): void;
  install(): Promise<void>;
  later(): void;
}

export function createUpdatePrompt(client: NativeUpdateClient, log: UpdateConsole = console): UpdatePrompt {
  const manifest = ref<UpdateManifestDto | null>(null);
  const progress = ref<UpdateProgressDto | null>(null);
  const installing = ref(false);
  const dismissed = ref(false);
  const errorMessage = ref('');
  let unsubscribe: (() => void) | null = null;
  let stopped = false;

  async function start(): Promise<void> {
    try {
      await client.confirmPendingVrlUpdate();
    } catch (error) {
      log.error('Update startup confirmation failed', error);
    }
    if (stopped) return;
    unsubscribe = client.listenForVrlUpdateProgress((event) => {
      progress.value = event;
    });
    try {
      manifest.value = await client.checkForVrlUpdate();
    } catch (error) {
      log.error('Update check unavailable', error);
    }
  }

  function stop(): void {
    stopped = true;
    unsubscribe?.();
    unsubscribe = null;
  }

  async function install(): Promise<void> {
    if (!manifest.value || installing.value) return;
    installing.value = true;
    errorMessage.value = '';
    try {
      await client.installVrlUpdate(manifest.value.version);
    } catch (error) {
      installing.value = false;
      errorMessage.value = errorText(error);
    }
  }

  return {
    manifest,
    progress,
    installing,
    dismissed,
    errorMessage,
    percent: computed(() => progressPercent(progress.value)),
    visible: computed(() => manifest.value !== null && !dismissed.value),
    start,
    stop,
    install,
    later: () => {
      dismissed.value = true;
    },
  };
}
