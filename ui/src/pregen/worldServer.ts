/**
 * What runs a managed world: the server this program started (the runner's answer), another
 * process that holds the world's session.lock (a server started before this run of the program,
 * or a game with the world open), or nothing. The Live panel, the Runner card and the failures of
 * the steps that need the world free say it from this.
 */
import type { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { errorText } from '../shared/errorText';

export type WorldServer =
  /** Not asked yet, or the answer could not be read. */
  | { kind: 'unknown' }
  /** Nothing runs on the world and nothing holds it. */
  | { kind: 'none' }
  /** The server this program started, still running. */
  | { kind: 'ours'; pid: number }
  /** Another process holds the world; the system names it only for a lock held as the game holds it. */
  | { kind: 'outside'; pid: number | null };

/** The server of one managed world as last seen, and when this page started it (Unix ms), if it did. */
export interface WorldServerState {
  profileId: string;
  server: WorldServer;
  startedAt?: number;
}

export const UNKNOWN_SERVER: WorldServerState = { profileId: '', server: { kind: 'unknown' } };

/** The runner first; only a world it does not run is tested for another holder. A failed call fails. */
export async function observeWorldServer(client: NativePregenControllerClient, profileId: string): Promise<WorldServer> {
  const status = await client.managedPregenRunnerStatus(profileId);
  if (status.running) return { kind: 'ours', pid: status.pid ?? 0 };
  const lock = await client.inspectManagedWorldLock(profileId);
  return lock.held ? { kind: 'outside', pid: lock.pid ?? null } : { kind: 'none' };
}

/** What holds the world when this page did not start it, and the way out. */
export function outsideHolderText(pid: number | null): string {
  if (pid === null) {
    return 'Another program holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server\'s console, or close the game.';
  }
  return `Process ${pid} holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process ${pid}), or close the game.`;
}

/** The server this page started, still holding the world. */
export function ownServerText(pid: number): string {
  return `Its server (PID ${pid}) still runs and holds the world. Stop it with Graceful Stop before resetting chunks or starting another job of this world.`;
}

/** Said after a step that needs the world free failed while something holds it; nothing when nothing does. */
export function worldHeldText(server: WorldServer): string | undefined {
  switch (server.kind) {
    case 'ours':
      return `Its server (PID ${server.pid}) still runs: stop it with Graceful Stop in the Live tab, then try again.`;
    case 'outside':
      return server.pid === null
        ? 'Another program holds it: a server started before this run of VRL, or a game that has the world open. Stop that server (type stop in its console) or close the game, then try again.'
        : `Process ${server.pid} holds it: a server started before this run of VRL, or a game that has the world open. Stop that server (type stop in its console, or end process ${server.pid}) or close the game, then try again.`;
    case 'none':
    case 'unknown':
      return undefined;
  }
}

/**
 * A step on the world failed: when something holds the world, its failure also says what holds it
 * and what to do. The world is asked after the failure, so the words fit the world as it is.
 */
async function explainWorldHeld(client: NativePregenControllerClient, profileId: string, failure: unknown): Promise<Error> {
  const message = errorText(failure);
  let server: WorldServer = { kind: 'unknown' };
  try {
    server = await observeWorldServer(client, profileId);
  } catch {
    // Only the failure itself is known then.
  }
  const held = worldHeldText(server);
  if (held === undefined) return new Error(message);
  return new Error(`${message}${message.endsWith('.') ? '' : '.'} ${held}`);
}

/** Runs a step that needs the world free (a reset, a restore, staging, a launch); see explainWorldHeld. */
export async function onManagedWorld<T>(client: NativePregenControllerClient, profileId: string, step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (failure) {
    throw await explainWorldHeld(client, profileId, failure);
  }
}
