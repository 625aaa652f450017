/**
 * The Pregen workspace: its state and views, start-up, the managed world and its verification,
 * the planned area, the enqueueing of jobs and the dialogs, each from its own module. The panels
 * only show this state and call these operations; the run control (runControl.ts) works on the
 * same context. Create it inside a component's setup (or an effect scope): its watchers live as
 * long as that.
 */
import { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { createNativePregenControllerPersistence, PregenControllerStore } from './controllerStore';
import { createManagedWorldSelection } from './managedWorldSelection';
import { createMapAreaRequests } from './mapAreaRequests';
import { createPlanEnqueue } from './planEnqueue';
import { createPregenWorkspaceContext } from './pregenWorkspaceState';
import { createPregenWorkspaceViews } from './pregenWorkspaceViews';
import type { BeginPregenMapSelectionRequest, UseCurrentViewportRequest } from './selectionDelivery';
import { createTargetAreaActions, watchVerifiedPaths } from './targetAreaActions';
import { createWorkspaceDialogs } from './workspaceDialogs';
import { createWorkspaceStartUp } from './workspaceStartUp';

export {
  PREGEN_TABS,
  READY_MESSAGE,
  type PregenConfirmationRequest,
  type PregenConsent,
  type PregenTab,
  type PregenWorkspaceState,
} from './pregenWorkspaceState';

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

export function createPregenWorkspace(options: PregenWorkspaceOptions) {
  const client = options.client ?? new NativePregenControllerClient();
  const store = options.store ?? new PregenControllerStore(createNativePregenControllerPersistence(client));
  const context = createPregenWorkspaceContext(client, store, options.now ?? (() => Date.now()));
  const events = options.events;

  const views = createPregenWorkspaceViews(context.state);
  const area = createTargetAreaActions(context);
  watchVerifiedPaths(context, area.clearArea);
  const selection = createManagedWorldSelection(context, {
    profile: views.profile,
    clearArea: area.clearArea,
    syncMapWorld: (worldSeed, dimensionId) => events.syncMapWorld(worldSeed, dimensionId),
  });
  const { startUp } = createWorkspaceStartUp(context, { activeJob: views.activeJob, selectProfile: selection.selectProfile });

  return {
    ...context,
    ...views,
    startUp,
    ...selection,
    ...area,
    ...createMapAreaRequests(context, events),
    ...createPlanEnqueue(context, views.canQueue),
    ...createWorkspaceDialogs(context),
  };
}

export type PregenWorkspace = ReturnType<typeof createPregenWorkspace>;
