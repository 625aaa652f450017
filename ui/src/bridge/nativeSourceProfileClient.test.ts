import { describe, expect, it, vi } from 'vitest';
import type { CommandInvoker } from './nativeBridge';
import { createNativeSourceProfileClient } from './nativeSourceProfileClient';

function clientAnswering(reply: unknown) {
  const invoke = vi.fn<CommandInvoker>(async () => reply);
  return { invoke, client: createNativeSourceProfileClient(() => invoke) };
}

describe('source profile client', () => {
  it('trims the summary path, and refuses blanks without invoking', async () => {
    const { invoke, client } = clientAnswering({ profileName: 'p' });
    await client.loadNativeSourceProfileSummary('  /packs/p \n');
    expect(invoke).toHaveBeenCalledWith('load_source_profile_summary', { profilePath: '/packs/p' });
    await expect(client.loadNativeSourceProfileSummary('   ')).rejects.toThrow('source profile path must not be empty');
    expect(invoke).toHaveBeenCalledOnce();
  });

  it.each([
    [undefined, null],
    ['', null],
    ['/packs/p', '/packs/p'],
  ])('stages with current profile %j sent as %j', async (current, sent) => {
    const { invoke, client } = clientAnswering('/data/imported-sources');
    await expect(client.stageNativeSourceArchiveCollection(current, ['k'], '/a.jar')).resolves.toBe('/data/imported-sources');
    expect(invoke).toHaveBeenCalledWith('stage_source_archive_collection', { currentProfilePath: sent, selectedSourceKeys: ['k'], addedArchivePath: '/a.jar' });
  });

  it.each([
    ['selectNativeModpackProfile', 'select_modpack_profile'],
    ['selectNativeSourceJar', 'select_source_jar'],
    ['selectNativeSourceDatapack', 'select_source_datapack'],
  ] as const)('%s answers the path, or null for a cancelled dialog', async (call, command) => {
    const picked = clientAnswering('/x/é.jar');
    await expect(picked.client[call]()).resolves.toBe('/x/é.jar');
    expect(picked.invoke).toHaveBeenCalledWith(command, {});
    await expect(clientAnswering(null).client[call]()).resolves.toBeNull();
  });

  it('passes native failures on unchanged', async () => {
    const invoke = vi.fn<CommandInvoker>(async () => Promise.reject(new Error('Could not open native JAR picker: not found')));
    await expect(createNativeSourceProfileClient(() => invoke).selectNativeSourceJar()).rejects.toThrow('Could not open native JAR picker: not found');
  });

  it('looks the invoker up once, on first use', async () => {
    const load = vi.fn(() => vi.fn<CommandInvoker>(async () => null));
    const client = createNativeSourceProfileClient(load);
    expect(load).not.toHaveBeenCalled();
    await client.clearNativeSourceArchiveCollection();
    await client.selectNativeSourceJar();
    expect(load).toHaveBeenCalledOnce();
  });
});
