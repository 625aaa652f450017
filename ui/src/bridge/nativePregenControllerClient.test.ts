import { afterEach, describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from './nativeBridge';
import { selectPregenPath, setNativePregenControllerInvoker } from './nativePregenControllerClient';

afterEach(() => setNativePregenControllerInvoker(null));

describe('selectPregenPath', () => {
  it.each([
    ['a chosen path', '/srv/server.jar', '/srv/server.jar'],
    ['a cancelled dialog', null, undefined],
  ])('answers %s', async (_case, reply, expected) => {
    const invoke = vi.fn().mockResolvedValue(reply);
    setNativePregenControllerInvoker(invoke);
    await expect(selectPregenPath('server-jar')).resolves.toBe(expected);
    expect(invoke).toHaveBeenCalledWith('select_pregen_path', { kind: 'server-jar' });
  });

  it('passes a native failure on unchanged', async () => {
    setNativePregenControllerInvoker(() => Promise.reject(new NativeCommandError('Could not open native pregen path picker: x')));
    await expect(selectPregenPath('world-folder')).rejects.toThrow('Could not open native pregen path picker: x');
  });
});
