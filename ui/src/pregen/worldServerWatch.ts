/**
 * What runs the watched world (the active job's, else the selected one): asking about it, the
 * server this page launched, and the graceful stop.
 */
import type { ComputedRef } from 'vue';
import type { PregenJobV2 } from './job';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { observeWorldServer, UNKNOWN_SERVER, type WorldServer } from './worldServer';

/** Two answers about a server are the same when their kind and process are. */
export function serverKey(server: WorldServer): string {
  return server.kind === 'ours' || server.kind === 'outside' ? `${server.kind}:${server.pid}` : server.kind;
}

export function createWorldServerWatch({ state, client, guard, setMessage }: PregenWorkspaceContext, activeJob: ComputedRef<PregenJobV2 | undefined>) {
  /** Counts the launches of this page, so an answer about the server from before one is dropped. */
  let serverLaunches = 0;

  /** The active job's world, else the selected one. */
  function watchedProfileId(): string {
    return activeJob.value?.profileId ?? state.form.profileId;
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

  /** "stop" to the server this page started for the watched world, whether or not a job is active. */
  function stopRunner() {
    const profileId = watchedProfileId();
    if (profileId === '') return Promise.resolve();
    return guard.run(async () => {
      await client.stopManagedPregenRunner(profileId);
      setMessage('Graceful server stop requested.');
    });
  }

  return { watchedProfileId, noteLaunch, observeServer, stopRunner };
}

export type WorldServerWatch = ReturnType<typeof createWorldServerWatch>;
