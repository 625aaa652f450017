import { describe, expect, it, vi } from 'vitest';
import { invokeNativeCommand, type NativeCommandTransport } from './nativeCommands.generated';

describe('invokeNativeCommand', () => {
  it('sends the command and its arguments as they are, and resolves with the reply', async () => {
    const transport = vi.fn<NativeCommandTransport>(async () => ({ path: '/home/u/Downloads/map.png' }));
    await expect(invokeNativeCommand(transport, 'save_map_png', { fileName: 'map.png', pngBase64: '' })).resolves.toEqual({
      path: '/home/u/Downloads/map.png',
    });
    expect(transport).toHaveBeenCalledWith('save_map_png', { fileName: 'map.png', pngBase64: '' });
  });

  it('takes only the arguments the contract gives a command (checked by the type check)', () => {
    const transport = vi.fn<NativeCommandTransport>(async () => null);
    // @ts-expect-error a required argument is missing
    void invokeNativeCommand(transport, 'set_preview_stack', { revision: 'r:1' });
    // @ts-expect-error an argument of the wrong type
    void invokeNativeCommand(transport, 'sample_preview_tile', { revision: 'r:1', minX: '0', minZ: 0, maxX: 16, tileSize: 4 });
    // @ts-expect-error a pregen document kind outside the contract's set
    void invokeNativeCommand(transport, 'list_pregen_controller_documents', { kind: 'world' });
    // @ts-expect-error a command the program does not serve
    void invokeNativeCommand(transport, 'load_settings', {});
    // An optional argument may be left out or null.
    void invokeNativeCommand(transport, 'set_current_viewport_render_run', { renderLayer: 'main', renderRunId: 1 });
    void invokeNativeCommand(transport, 'set_current_viewport_render_run', { renderLayer: 'main', renderRunId: 1, revision: null });
    expect(transport).toHaveBeenCalledTimes(6);
  });
});
