/**
 * The Pregen workspace's state and the context its actions share: the state, the native calls,
 * the controller store, the busy guard and the status line.
 */
import { markRaw, reactive } from 'vue';
import type { ChunkPresence, NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { createBusyGuard, type BusyGuard } from './busyGuard';
import type { PregenControllerSnapshot, PregenControllerStore } from './controllerStore';
import { blankPregenForm, type PregenFormState } from './workspaceForm';
import { UNKNOWN_SERVER, type WorldServerState } from './worldServer';

export type PregenTab = 'plan' | 'queue' | 'live' | 'chunks';
export const PREGEN_TABS: readonly PregenTab[] = ['plan', 'queue', 'live', 'chunks'];

export interface PregenConsent {
  eulaAccepted: boolean;
}

export interface PregenConfirmationRequest {
  kind: 'start' | 'reset' | 'cancel' | 'large-area' | 'restore';
  title: string;
  message: string;
  phrase?: string;
  confirmLabel: string;
  danger?: boolean;
  requireEula?: boolean;
  action(consent: PregenConsent): Promise<void> | void;
}

export interface PregenWorkspaceState {
  tab: PregenTab;
  message: string;
  busy: boolean;
  worldSetupOpen: boolean;
  worldVerified: boolean;
  runtimeVerified: boolean;
  areaSelected: boolean;
  confirmation: PregenConfirmationRequest | null;
  telemetry: Record<string, unknown>;
  presence: ChunkPresence[];
  lastTelemetryError: string;
  /** What runs the watched world (the active job's, else the selected one) as last seen. */
  server: WorldServerState;
  snapshot: PregenControllerSnapshot;
  form: PregenFormState;
}

export const READY_MESSAGE = 'Pregen planner ready.';

/** What every part of the workspace works on. */
export interface PregenWorkspaceContext {
  readonly state: PregenWorkspaceState;
  readonly client: NativePregenControllerClient;
  readonly store: PregenControllerStore;
  readonly guard: BusyGuard;
  /** Unix milliseconds: job ids and creation times. */
  readonly now: () => number;
  setMessage(text: string): void;
  takeSnapshot(): void;
}

export function createPregenWorkspaceContext(client: NativePregenControllerClient, store: PregenControllerStore, now: () => number): PregenWorkspaceContext {
  const state: PregenWorkspaceState = reactive({
    tab: 'plan',
    message: READY_MESSAGE,
    busy: false,
    worldSetupOpen: false,
    worldVerified: false,
    runtimeVerified: false,
    areaSelected: false,
    confirmation: null,
    telemetry: {},
    presence: [],
    lastTelemetryError: '',
    server: UNKNOWN_SERVER,
    snapshot: markRaw(store.snapshot()),
    form: blankPregenForm(),
  }) as PregenWorkspaceState;

  function setMessage(text: string) {
    state.message = text;
  }

  /** Replaced whole, never changed in place: not made deeply reactive (a queue may hold thousands of jobs). */
  function takeSnapshot() {
    state.snapshot = markRaw(store.snapshot());
  }

  const guard = createBusyGuard((busy) => (state.busy = busy), setMessage);
  return { state, client, store, guard, now, setMessage, takeSnapshot };
}
