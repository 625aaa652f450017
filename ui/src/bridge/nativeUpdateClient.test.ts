import { describe, expect, it } from 'vitest';
import { DESKTOP_ONLY_UPDATE_MESSAGE, createNativeUpdateClient } from './nativeUpdateClient';

function recordingBridge(replies: Record<string, unknown>) {
  const calls: [string, unknown][] = [];
  const listened: string[] = [];
  const bridge = {
    invoke: async (command: string, args?: unknown) => {
      calls.push([command, args]);
      return replies[command] ?? null;
    },
    listen: (event: string) => {
      listened.push(event);
      return () => {};
    },
  };
  return { bridge, calls, listened };
}

describe('native update client', () => {
  it('outside the desktop program calls nothing', async () => {
    let asked = 0;
    const client = createNativeUpdateClient(() => {
      asked += 1;
      return null;
    });
    expect(await client.checkForVrlUpdate()).toBeNull();
    expect(await client.confirmPendingVrlUpdate()).toBeNull();
    await expect(client.installVrlUpdate('1.0.0-beta.4')).rejects.toThrow(DESKTOP_ONLY_UPDATE_MESSAGE);
    expect(() => client.listenForVrlUpdateProgress(() => {})()).not.toThrow();
    expect(asked).toBe(4);
  });

  it('waits for the bridge before any call', async () => {
    let ready: (bridge: ReturnType<typeof recordingBridge>['bridge']) => void = () => {};
    const { bridge, calls } = recordingBridge({});
    const client = createNativeUpdateClient(() => new Promise((resolve) => (ready = resolve)));
    const checked = client.checkForVrlUpdate();
    await new Promise((settled) => setTimeout(settled, 0));
    expect(calls).toEqual([]);
    ready(bridge);
    expect(await checked).toBeNull();
    expect(calls).toEqual([['check_for_update', {}]]);
  });

  it('confirms a pending start-up with its session', async () => {
    const pending = { sessionId: '4242-1765843200000', targetVersion: '1.0.0-beta.3' };
    const { bridge, calls } = recordingBridge({ pending_update_startup: pending });
    const client = createNativeUpdateClient(() => bridge);
    expect(await client.confirmPendingVrlUpdate()).toEqual(pending);
    expect(calls).toEqual([
      ['pending_update_startup', {}],
      ['confirm_update_startup', { sessionId: '4242-1765843200000' }],
    ]);
  });

  it('confirms nothing when the process was not started by an update', async () => {
    const { bridge, calls } = recordingBridge({});
    const client = createNativeUpdateClient(() => bridge);
    expect(await client.confirmPendingVrlUpdate()).toBeNull();
    expect(calls).toEqual([['pending_update_startup', {}]]);
  });

  it('installs the version shown and listens to the progress event', async () => {
    const { bridge, calls, listened } = recordingBridge({});
    const client = createNativeUpdateClient(() => bridge);
    await client.installVrlUpdate('1.0.0-beta.4');
    client.listenForVrlUpdateProgress(() => {});
    await new Promise((settled) => setTimeout(settled, 0));
    expect(calls).toEqual([['download_and_install_update', { expectedVersion: '1.0.0-beta.4' }]]);
    expect(listened).toEqual(['vrl-update-progress']);
  });
});
