/**
 * What runs the watched world (the active job's, else the selected one, else the one whose server
 * this page started and last saw running): asking about it, the server this page launched, and
 * the graceful stop.
 */
import type { ComputedRef } from 'vue';
import type { PregenJobV2 } from './job';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { gracefulStopWorld } from './serverView';
import { observeWorldServer, UNKNOWN_SERVER, type WorldServer } from './worldServer';

const NOTHING_TO_STOP = 'No server started by this run of VRL is shown, so nothing was stopped.';

/** Two answers about a server are the same when their kind and process are. */
export function serverKey(server: WorldServer): string {
  return server.kind === 'ours' || server.kind === 'outside' ? `${server.kind}:${server.pid}` : server.kind;
}

export function createWorldServerWatch({ state, client, guard, setMessage }: PregenWorkspaceContext, activeJob: ComputedRef<PregenJobV2 | undefined>) {
  /** Counts the launches of this page, so an answer about the server from before one is dropped. */
  let serverLaunches = 0;

  /**
   * The active job's world, else the selected one. With neither (a job started from the Queue
   * after a restart left the form empty, then completed), the world of the server this page
   * started stays watched while it runs, so its card follows it until it stops.
   */
  function watchedProfileId(): string {
    const profileId = activeJob.value?.profileId ?? state.form.profileId;
    if (profileId !== '') return profileId;
    return state.server.server.kind === 'ours' ? state.server.profileId : '';
  }

  /** Records the server this page just launched for a world. */
  function noteLaunch(profileId: string, pid: number, startedAt: number) {
    serverLaunches += 1;
    state.server = { profileId, server: { kind: 'ours', pid }, startedAt };
  }

  /** Asks what runs the watched world; an answer that cannot be read leaves it unknown. */
  async function observeServer() {
    const profileId = watchedProfileId();
    if (profileId === '') {
      state.server = UNKNOWN_SERVER;
      return;
    }
    const launches = serverLaunches;
    let server;
    try {
      server = await observeWorldServer(client, profileId);
    } catch {
      server = { kind: 'unknown' as const };
    }
    // An answer asked for before a launch of this page is older than the server it launched.
    if (launches !== serverLaunches) return;
    const known = state.server;
    // The same answer changes nothing; the same server keeps the time this page started it.
    if (known.profileId === profileId && serverKey(known.server) === serverKey(server)) return;
    state.server = { profileId, server };
  }

  /** "stop" to the server the cards offer it for; the runner's refusal reaches the status line. */
  function stopRunner() {
    const profileId = gracefulStopWorld(activeJob.value, state.server);
    if (profileId === '') {
      setMessage(NOTHING_TO_STOP);
      return Promise.resolve();
    }
    return guard.run(async () => {
      await client.stopManagedPregenRunner(profileId);
      setMessage('Graceful server stop requested.');
    });
  }

  return { watchedProfileId, noteLaunch, observeServer, stopRunner };
}

export type WorldServerWatch = ReturnType<typeof createWorldServerWatch>;
