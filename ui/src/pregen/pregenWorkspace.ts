/**
 * The Pregen workspace's state and operations: start-up, the managed world and its verification,
 * the planned area, the enqueueing of jobs and the confirmation dialog. The panels only show this
 * state and call these operations; the run control (runControl.ts) works on the same context.
 * Create it inside a component's setup (or an effect scope): its watchers live as long as that.
 */
import { computed, markRaw, reactive, watch } from 'vue';
import { type ChunkPresence, NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { formatChunkCount } from './chunkSelection';
import { createNativePregenControllerPersistence, PregenControllerStore, type PregenControllerSnapshot } from './controllerStore';
import { createBusyGuard } from './busyGuard';
import { orderedJobs } from './jobQueue';
import type { BeginPregenMapSelectionRequest, PregenSelectionDelivery, UseCurrentViewportRequest } from './selectionDelivery';
import type { PregenReturnTab, PregenSelectionShape } from './selectionDraft';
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
import { applySelectionToForm, blankPregenForm, formArea, formFromProfile, formRuntimeLimits, type PregenFormState } from './workspaceForm';
import { observeWorldServer, outsideHolderText, UNKNOWN_SERVER, type WorldServer, type WorldServerState } from './worldServer';
import { errorText } from '../shared/errorText';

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

/** What the workspace raises to the shell. */
export interface PregenWorkspaceEvents {
  beginMapSelection(request: BeginPregenMapSelectionRequest): void;
  useCurrentViewport(request: UseCurrentViewportRequest): void;
  syncMapWorld(worldSeed: string, dimensionId: string): void;
}

export interface PregenWorkspaceOptions {
  events: PregenWorkspaceEvents;
  /** The native calls; the page's bridge unless given. */
  client?: NativePregenControllerClient;
  store?: PregenControllerStore;
  /** Unix milliseconds: job ids and creation times. */
  now?: () => number;
}

export const READY_MESSAGE = 'Pregen planner ready.';

function worldCountMessage(count: number): string {
  if (count === 0) return 'No managed world configured. Add one to start planning.';
  return `${count} managed ${count === 1 ? 'world' : 'worlds'} available. Select one to begin.`;
}

export function createPregenWorkspace(options: PregenWorkspaceOptions) {
  const client = options.client ?? new NativePregenControllerClient();
  const store = options.store ?? new PregenControllerStore(createNativePregenControllerPersistence(client));
  const now = options.now ?? (() => Date.now());
  const events = options.events;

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

  const guard = createBusyGuard((busy) => (state.busy = busy), setMessage);

  /** Replaced whole, never changed in place: not made deeply reactive (a queue may hold thousands of jobs). */
  function takeSnapshot() {
    state.snapshot = markRaw(store.snapshot());
  }

  // ---- derived ----------------------------------------------------------------------------------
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

  // ---- area ----------------------------------------------------------------------------------------
  function clearArea(text = 'Target area cleared.') {
    state.areaSelected = false;
    state.presence = [];
    setMessage(text);
  }

  function markAreaEdited() {
    if (state.form.profileId === '') return;
    state.areaSelected = true;
    state.presence = [];
  }

  function setShape(shape: PregenSelectionShape) {
    if (state.form.shape === shape) return;
    state.form.shape = shape;
    if (state.areaSelected) state.presence = [];
  }

  // ---- form watchers: synchronous, so they run before anything an action awaits -------------------
  watch(
    () => state.form.worldRoot,
    (next, previous) => {
      if (previous === '' || next === previous) return;
      state.worldVerified = false;
      state.form.fingerprint = '';
      clearArea('World folder changed. Verify the world and review the target area again.');
    },
    { flush: 'sync' },
  );
  watch(
    () => [state.form.serverRoot, state.form.runtimeArtifact],
    () => {
      state.runtimeVerified = false;
      state.form.runtimeSha256 = '';
    },
    { flush: 'sync' },
  );

  // ---- start-up -----------------------------------------------------------------------------------
  /** What runs a world's server now; a failed question counts as nothing running. */
  async function serverAtStartUp(profileId: string): Promise<WorldServer> {
    try {
      return await observeWorldServer(client, profileId);
    } catch {
      return { kind: 'none' };
    }
  }

  /**
   * An active job whose server is gone is paused. One whose world is still held by a server this
   * run of the program did not start stays active, so its progress and the way to stop it show;
   * the world of the first active job left is selected again.
   */
  async function startUp() {
    try {
      const ids = await client.listPregenControllerDocuments('managed_world');
      await store.hydrate(ids, []);
      const first = store.snapshot();
      const references = Object.values(first.profiles).flatMap((p) =>
        p.dimensions.map((dimension) => ({ profileId: p.profileId, dimensionId: dimension.dimensionId })),
      );
      await store.hydrate(ids, references);
      takeSnapshot();
      setMessage(worldCountMessage(ids.length));
      let startUpMessage: string | undefined;
      for (const job of state.snapshot.queue.jobs) {
        if (job.status !== 'active') continue;
        const server = await serverAtStartUp(job.profileId);
        if (server.kind === 'ours') continue;
        if (server.kind === 'outside') {
          startUpMessage = `${job.jobId} stays active because its world is still held. ${outsideHolderText(server.pid)}`;
          continue;
        }
        await store.setJobStatus(job.jobId, 'paused');
        startUpMessage = `${job.jobId} was interrupted by a previous shutdown and is now paused. Resume it from the Queue.`;
      }
      takeSnapshot();
      if (startUpMessage !== undefined) setMessage(startUpMessage);
      const active = activeJob.value;
      if (active && Object.hasOwn(state.snapshot.profiles, active.profileId)) {
        await selectProfile(active.profileId);
        if (startUpMessage !== undefined) setMessage(startUpMessage);
      }
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  // ---- the managed world --------------------------------------------------------------------------
  /** Raised by every selection; a verification of an earlier one sees it and drops its replies. */
  let selectionToken = 0;

  /** The selection does not wait for the verification; the returned promise is its end. */
  function selectProfile(profileId: string): Promise<void> {
    if (profileId === '') {
      selectionToken += 1;
      state.form = blankPregenForm();
      clearArea('Select a managed world before choosing an area.');
      return Promise.resolve();
    }
    const stored = Object.hasOwn(state.snapshot.profiles, profileId) ? state.snapshot.profiles[profileId] : undefined;
    if (!stored) return Promise.resolve();
    selectionToken += 1;
    state.form = formFromProfile(stored);
    state.worldVerified = false;
    state.runtimeVerified = false;
    clearArea(`${stored.displayName} selected. Checking world and runtime…`);
    return verifySelected(selectionToken);
  }

  function syncMapToForm() {
    if (state.form.worldSeed !== '' && state.form.dimensionId !== '') events.syncMapWorld(state.form.worldSeed, state.form.dimensionId);
  }

  async function verifySelected(token: number) {
    const current = () => token === selectionToken;
    await guard.run(async () => {
      try {
        await verifyInto(current);
      } catch (error) {
        // A failure of an earlier world's check is not this world's news.
        if (current()) throw error;
      }
    });
  }

  async function verifyInto(current: () => boolean) {
    {
      const identity = await client.inspectManagedWorldRoot(state.form.worldRoot);
      if (!current()) return;
      state.form.fingerprint = identity.fingerprint;
      state.form.worldSeed = identity.seed ?? '';
      state.worldVerified = true;
      syncMapToForm();
      const stored = state.snapshot.profiles[state.form.profileId];
      const seed = identity.seed ?? '';
      if (stored && seed !== '' && seed !== (stored.worldSeed ?? '') && identity.fingerprint === stored.fingerprint) {
        await store.registerProfile({ ...stored, worldSeed: seed });
        takeSnapshot();
        if (!current()) return;
      }
      const digest = await client.inspectRuntimeArtifact(state.form.serverRoot, state.form.runtimeArtifact);
      if (!current()) return;
      state.form.runtimeSha256 = digest.sha256;
      state.runtimeVerified = true;
      const name = state.form.displayName;
      if (stored && identity.fingerprint === stored.fingerprint) {
        const seedText = state.form.worldSeed !== '' ? ` (seed ${state.form.worldSeed})` : '';
        setMessage(`${name} is ready${seedText}. Choose a target area.`);
      } else {
        setMessage(`${name}: the world changed since setup. Open World setup and save it again.`);
      }
    }
  }

  function selectDimension(dimensionId: string) {
    state.form.dimensionId = dimensionId;
    const dimension = profile.value?.dimensions.find((candidate) => candidate.dimensionId === dimensionId);
    if (dimension) {
      state.form.regionRoot = dimension.regionRoot;
      state.form.entityRoot = dimension.entityRoot;
      state.form.poiRoot = dimension.poiRoot;
    }
    clearArea(`Area cleared for ${dimensionId}.`);
    if (state.worldVerified) syncMapToForm();
  }

  // ---- the map ------------------------------------------------------------------------------------
  function beginMapSelection(returnTab: PregenReturnTab) {
    if (!state.worldVerified) {
      setMessage('Verify the managed world before drawing an area.');
      return;
    }
    events.beginMapSelection({
      profileId: state.form.profileId,
      profileFingerprint: state.form.fingerprint,
      dimensionId: state.form.dimensionId,
      selection: state.areaSelected ? formArea(state.form) : null,
      shape: state.form.shape,
      returnTab,
      worldSeed: state.form.worldSeed,
    });
  }

  function useCurrentViewport() {
    if (!state.worldVerified) {
      setMessage('Verify the managed world before using the map viewport.');
      return;
    }
    events.useCurrentViewport({
      profileId: state.form.profileId,
      profileFingerprint: state.form.fingerprint,
      dimensionId: state.form.dimensionId,
      shape: state.form.shape,
      returnTab: 'plan',
      worldSeed: state.form.worldSeed,
    });
  }

  function receiveDelivery(delivery: PregenSelectionDelivery | null) {
    if (!delivery) return;
    const form = state.form;
    if (delivery.profileId !== form.profileId || delivery.profileFingerprint !== form.fingerprint || delivery.dimensionId !== form.dimensionId) {
      setMessage('Map area was not applied because the managed world or dimension changed.');
      return;
    }
    let applied = 0;
    if (delivery.selection) {
      applySelectionToForm(form, delivery.selection);
      state.areaSelected = true;
      state.presence = [];
      applied = selectedCount(form, true);
    }
    state.tab = delivery.returnTab;
    if (delivery.note !== undefined) setMessage(delivery.note);
    else setMessage(delivery.selection ? `${formatChunkCount(applied)} chunks selected on the map.` : 'Map area selection cancelled.');
  }

  // ---- the queue ----------------------------------------------------------------------------------
  function enqueue() {
    if (!canQueue.value || !state.areaSelected) return Promise.resolve();
    return guard.run(async () => {
      const form = state.form;
      const jobId = `job-${now()}`;
      const area = formArea(form);
      await store.enqueue({
        jobId,
        profileId: form.profileId,
        profileFingerprint: form.fingerprint,
        dimensionId: form.dimensionId,
        operation: 'generate',
        selection: area,
        priority: Number(form.priority),
        createdAt: now(),
        resourceProfile: form.resources,
        resourceLimits: formRuntimeLimits(form),
      });
      takeSnapshot();
      setMessage(`${jobId} added to the queue (${formatChunkCount(selectedCount(form, true))} chunks).`);
      state.tab = 'queue';
    });
  }

  // ---- the confirmation dialog and the world setup ------------------------------------------------
  function openConfirmation(request: PregenConfirmationRequest) {
    state.confirmation = request;
  }

  function closeConfirmation() {
    state.confirmation = null;
  }

  function confirmAction(consent: PregenConsent) {
    const request = state.confirmation;
    if (!request) return Promise.resolve();
    state.confirmation = null;
    return guard.run(() => request.action(consent));
  }

  /** The world setup dialog's own state and steps come with it; this only shows it. */
  function openWorldSetup() {
    state.worldSetupOpen = true;
  }

  /** Starts a new managed world in the setup dialog. */
  function addManagedWorld() {
    openWorldSetup();
  }

  function closeWorldSetup() {
    state.worldSetupOpen = false;
  }

  function selectTab(tab: PregenTab) {
    state.tab = tab;
  }

  return {
    state,
    client,
    store,
    guard,
    now,
    setMessage,
    takeSnapshot,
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
    startUp,
    selectTab,
    selectProfile,
    selectDimension,
    clearArea,
    markAreaEdited,
    setShape,
    beginMapSelection,
    useCurrentViewport,
    receiveDelivery,
    enqueue,
    openConfirmation,
    closeConfirmation,
    confirmAction,
    openWorldSetup,
    addManagedWorld,
    closeWorldSetup,
  };
}

export type PregenWorkspace = ReturnType<typeof createPregenWorkspace>;
