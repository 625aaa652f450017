import { describe, expect, it, vi } from 'vitest';
import { createDefaultSourceProfileState } from '../../sources/sourceProfileState';
import { MapPngExportCancelled, type MapPngExportControl, type MapPngExportResult } from '../../map/mapPngExport';
import { createExportHub, createExportHubState, EMPTY_TUNING_WORKBENCH, type ExportHubPorts } from './exportHub';
import { createTuningWorkbench, createTuningWorkbenchState } from '../../tuning/tuningWorkbench';
import { tuningTestStack } from '../../testing/testStacks';
import { tuningExportPort } from '../shell/tuningController';

const RESULT: MapPngExportResult = {
  blob: new Blob(['png']),
  fileName: 'veyra-vrl-map-minecraft_overworld-seed-0.png',
  width: 6144,
  height: 3840,
  quality: 'high',
  scale: 1,
};

function hub(overrides: Partial<ExportHubPorts> = {}) {
  const downloads: { name: string; value: unknown }[] = [];
  const ports: ExportHubPorts = {
    profileState: () => createDefaultSourceProfileState(0),
    mapExport: () => async () => RESULT,
    hasNativeSave: () => true,
    saveNative: async () => ({ path: '/home/u/Downloads/veyra-vrl-map-minecraft_overworld-seed-0.png' }),
    downloadBlob: (name, value) => downloads.push({ name, value }),
    downloadJson: (name, value) => downloads.push({ name, value }),
    clipboard: () => undefined,
    tuning: EMPTY_TUNING_WORKBENCH,
    minecraftVersion: () => '1_21_1',
    heightLimit: () => 320,
    now: () => 0,
    ...overrides,
  };
  const state = createExportHubState();
  return { h: createExportHub(ports, state), state, downloads };
}

describe('Save Map PNG', () => {
  it('saves through the desktop program and reports the path', async () => {
    const messages: string[] = [];
    const { h, state } = hub({
      saveNative: async () => {
        messages.push(state.message);
        return { path: '/home/u/Downloads/veyra-vrl-map-minecraft_overworld-seed-0.png' };
      },
    });
    expect(state.message).toBe('Export hub ready.');
    const running = h.saveMapPng(1);
    expect([state.busy, state.message]).toEqual([true, 'Rendering the visible map PNG...']);
    await running;
    expect(messages).toEqual(['Saving Resolution x1 (6144 x 3840) PNG to Downloads...']);
    expect(state.message).toBe('PNG saved to /home/u/Downloads/veyra-vrl-map-minecraft_overworld-seed-0.png (Resolution x1, 6144 x 3840, high LOD).');
    expect(state.busy).toBe(false);
  });

  it('lets the web view download the image without the desktop program', async () => {
    const { h, state, downloads } = hub({ hasNativeSave: () => false });
    await h.saveMapPng(1);
    expect(downloads).toEqual([{ name: RESULT.fileName, value: RESULT.blob }]);
    expect(state.message).toBe('PNG download started as veyra-vrl-map-minecraft_overworld-seed-0.png (Resolution x1, 6144 x 3840, high LOD).');
  });

  it.each<[string, Partial<ExportHubPorts>, string]>([
    ['no map view', { mapExport: () => undefined }, 'Map PNG export is unavailable until the map view is ready.'],
    ['a refused export', { mapExport: () => async () => Promise.reject(new Error('Wait for the current map to finish rendering before exporting PNG.')) }, 'Wait for the current map to finish rendering before exporting PNG.'],
    ['a refused save', { saveNative: () => Promise.reject(new Error('PNG export did not contain a valid PNG signature.')) }, 'PNG export did not contain a valid PNG signature.'],
  ])('shows %s as the status', async (_name, override, message) => {
    const { h, state } = hub(override);
    await h.saveMapPng(2);
    expect([state.message, state.busy]).toEqual([message, false]);
  });

  it('shows the export\'s progress with Cancel on the quick strip\'s line, then the saved path without it', async () => {
    const lines: string[] = [];
    const { h, state } = hub({
      mapExport: () => async (_scale, control: MapPngExportControl) => {
        lines.push(JSON.stringify(state.png));
        control.onProgress?.({ done: 1, total: 4 });
        lines.push(JSON.stringify(state.png));
        control.onProgress?.({ done: 9, total: 9 });
        lines.push(JSON.stringify(state.png));
        return RESULT;
      },
      saveNative: async () => {
        lines.push(JSON.stringify(state.png));
        return { path: '/home/u/Downloads/veyra-vrl-map-minecraft_overworld-seed-0.png' };
      },
    });
    await h.saveMapPng(1);
    expect(lines.map((line) => JSON.parse(line))).toEqual([
      { message: 'Rendering the visible map PNG...', percent: 0, cancellable: true },
      { message: 'Rendering the visible map PNG: 25%', percent: 25, cancellable: true },
      { message: 'Rendering the visible map PNG: 100%', percent: 100, cancellable: true },
      // Once the image goes to the save there is nothing left to cancel.
      { message: 'Saving Resolution x1 (6144 x 3840) PNG to Downloads...', percent: null, cancellable: false },
    ]);
    expect(state.png).toEqual({ message: state.message, percent: null, cancellable: false });
    // Closed, the notice is gone; the Export workspace's line keeps the path.
    h.dismissPngLine();
    expect([state.png.message, state.message.startsWith('PNG saved to ')]).toEqual(['', true]);
    expect(state.message).toBe('PNG saved to /home/u/Downloads/veyra-vrl-map-minecraft_overworld-seed-0.png (Resolution x1, 6144 x 3840, high LOD).');
  });

  it('cancels the running export: it is told through its signal, and nothing is saved', async () => {
    const saveNative = vi.fn(async () => ({ path: 'p' }));
    let signal: AbortSignal | undefined;
    const { h, state } = hub({
      saveNative,
      mapExport: () => (_scale, control) =>
        new Promise((_resolve, reject) => {
          signal = control.signal;
          control.signal?.addEventListener('abort', () => reject(new MapPngExportCancelled()));
        }),
    });
    const running = h.saveMapPng(2);
    h.cancelMapPng();
    await running;
    expect(signal?.aborted).toBe(true);
    expect(saveNative).not.toHaveBeenCalled();
    expect([state.message, state.png.message, state.png.cancellable, state.busy]).toEqual([
      'PNG export cancelled; nothing was saved.',
      'PNG export cancelled; nothing was saved.',
      false,
      false,
    ]);
  });

  it('ignores a click while an export runs', async () => {
    const exportMap = vi.fn(async () => RESULT);
    const { h } = hub({ mapExport: () => exportMap });
    const first = h.saveMapPng(1);
    await h.saveMapPng(3);
    await first;
    expect(exportMap).toHaveBeenCalledTimes(1);
  });
});

describe('review artifacts', () => {
  it('saves each document as JSON under its file name', () => {
    const { h, state, downloads } = hub();
    h.saveArtifact('pregen-job');
    expect(downloads[0]!.name).toBe('vanilla.pregen-job-draft.json');
    expect(downloads[0]!.value).toMatchObject({ schema: 'veyra-relief-lab.pregen-job.v1', jobId: 'vanilla-0' });
    expect(state.message).toBe('Pregen job JSON prepared.');
    h.saveStructurifyDraft();
    expect(downloads[1]!.name).toBe('vanilla.structurify-draft.json');
    expect(state.message).toBe('Structurify draft JSON prepared for review.');
  });

  it('refuses the tuning preset without an active change', () => {
    const { h, state, downloads } = hub();
    h.saveArtifact('tuning-preset');
    expect(state.message).toBe('Change tuning before exporting a preset.');
    expect(downloads).toEqual([]);
  });

  it('copies two-space JSON, or says the clipboard is unavailable', async () => {
    const none = hub();
    await none.h.copyArtifact('profile-manifest');
    expect(none.state.message).toBe('Clipboard unavailable; save the JSON instead.');
    const written: string[] = [];
    const { h, state } = hub({ clipboard: () => ({ writeText: async (text) => void written.push(text) }) });
    await h.copyArtifact('profile-manifest');
    expect(state.message).toBe('Profile manifest copied as review JSON.');
    expect(written[0]).toMatch(/^\{\n {2}"schema": "veyra-relief-lab-next.profile-manifest.v1",\n/);
  });
});

describe('tuned datapack', () => {
  it('asks for a source profile while the tuning workbench is empty', () => {
    const tuningMessages: string[] = [];
    const { h, state, downloads } = hub({ tuning: { ...EMPTY_TUNING_WORKBENCH, setTuningMessage: (m) => tuningMessages.push(m) } });
    h.exportTunedDatapack();
    expect([state.message, tuningMessages]).toEqual([
      'Load a source profile before exporting a tuned datapack.',
      ['Load a source profile before exporting a tuned datapack.'],
    ]);
    expect(downloads).toEqual([]);
    expect(h.tunedDatapackReady()).toBe(false);
  });

  it('follows the real workbench: ready once loaded, the ZIP under the profile name, and a failure downloads nothing', async () => {
    const bench = createTuningWorkbench(
      {
        profileSourcePath: () => '/instance',
        loadProfileStack: async () => tuningTestStack(),
        autoApply: () => true,
        showOnMap: () => undefined,
        downloadJson: () => undefined,
        applyCompleteResetState: () => undefined,
      },
      createTuningWorkbenchState(),
    );
    const { h, state, downloads } = hub({ tuning: tuningExportPort(bench) });
    expect(h.tunedDatapackReady()).toBe(false);
    await bench.load();
    expect(h.tunedDatapackReady()).toBe(true);
    h.exportTunedDatapack();
    expect(state.message).toBe(
      'Tuned datapack ZIP prepared with the 320 Y Height Limit. Enable it when creating a new world with the same mods installed.',
    );
    expect(bench.state.message).toBe(state.message);
    expect(downloads.map((d) => d.name)).toEqual(['vanilla.tuned-world.zip']);
    expect((downloads[0]!.value as Blob).type).toBe('application/zip');

    bench.state.working = { ...bench.state.working!, dimension: 'minecraft:the_nether' };
    h.exportTunedDatapack();
    expect(state.message).toBe('Datapack export failed: Height-system export is currently supported for minecraft:overworld only.');
    expect(downloads).toHaveLength(1);
  });
});
