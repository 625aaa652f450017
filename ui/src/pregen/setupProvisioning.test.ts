import { describe, expect, it } from 'vitest';
import type { ModCandidate } from '../bridge/nativePregenControllerClient';
import {
  instanceScanStatus,
  instanceSummaryLine,
  modsToCopy,
  provisioningBlocker,
  provisioningButtonLabel,
  provisioningNote,
  provisioningOutcomeText,
  provisioningRequestText,
  provisioningStartText,
} from './setupProvisioning';

const ready = { busy: false, instanceRoot: '/i', neoforgeVersion: '21.1.77', worldRoot: '/i/saves/w', serverRoot: '/s', javaExecutable: '/j' };
const fresh = { serverReady: false, serverInstalled: false, repairSuggested: false };

describe('provisioningBlocker', () => {
  it.each([
    [{ busy: true, instanceRoot: '' }, 'Working — wait for the current step to finish.'],
    [{ instanceRoot: ' ', neoforgeVersion: '' }, 'Select your Minecraft instance first.'],
    [{ neoforgeVersion: '', worldRoot: '' }, 'No loader version was detected. Enter the NeoForge version manually.'],
    [{ worldRoot: '', serverRoot: '' }, 'Choose the world you want to pregenerate.'],
    [{ serverRoot: '', javaExecutable: '' }, 'Choose a folder for the pregen server.'],
    [{ javaExecutable: '' }, 'Select the Java executable that runs the server.'],
    [{}, undefined],
  ])('%j -> %j (the first that applies)', (change, expected) => {
    expect(provisioningBlocker({ ...ready, ...change })).toBe(expected);
  });
});

describe('the provisioning button, its note and its confirmation', () => {
  it.each([
    [fresh, '21.1.77', 'Install NeoForge 21.1.77 server', 'Install a NeoForge 21.1.77 server?', 'Install server', 'Downloading and installing NeoForge 21.1.77…'],
    [fresh, '', 'Install NeoForge … server', 'Install a NeoForge  server?', 'Install server', 'Downloading and installing NeoForge …'],
    [{ ...fresh, serverInstalled: true }, '21.1.77', 'Sync mods and check NeoForge 21.1.77 server', 'Sync and check the existing NeoForge 21.1.77 server?', 'Sync and check', 'Checking the existing NeoForge 21.1.77 server…'],
    [{ ...fresh, serverInstalled: true, repairSuggested: true }, '21.1.77', 'Repair and re-check server', 'Repair the NeoForge 21.1.77 server?', 'Repair server', 'Repairing NeoForge 21.1.77…'],
  ])('%j %j', (state, version, label, title, confirmLabel, start) => {
    expect(provisioningButtonLabel(state, version)).toBe(label);
    const request = provisioningRequestText(state, version, '/s');
    expect([request.title, request.confirmLabel]).toEqual([title, confirmLabel]);
    expect(request.message).toContain('sets the server up in /s,');
    if (version !== '') expect(provisioningStartText(state, version)).toBe(start);
  });

  it.each([
    [{ ...fresh, serverReady: true, serverInstalled: true }, 'blocked', /^The server is installed and its mods were verified\./, false],
    [{ ...fresh, serverInstalled: true }, 'blocked', /^Existing NeoForge 21\.1\.77 server found\. It will be reused;/, false],
    [fresh, 'blocked', /^blocked$/, true],
    [fresh, undefined, /^Downloads the official NeoForge installer/, false],
  ])('note for %j with blocker %j', (state, blocker, text, warning) => {
    const note = provisioningNote(state, '21.1.77', blocker);
    expect(note.text).toMatch(text);
    expect(note.warning).toBe(warning);
  });
});

describe('modsToCopy', () => {
  const mod = (fileName: string, serverSide: boolean): ModCandidate => ({ fileName, serverSide, reason: '' });
  it.each([
    [[mod('a.jar', true), mod('sodium.jar', false), mod('b.jar', true)], ['a.jar', 'b.jar']],
    // The companion jar goes along even when classified as not server-side, once, at its first place.
    [[mod('veyra_pregen-neoforge-0.1.0.jar', false), mod('a.jar', true)], ['a.jar', 'veyra_pregen-neoforge-0.1.0.jar']],
    [[mod('veyra_pregen-neoforge-0.1.0.jar', true), mod('a.jar', true)], ['veyra_pregen-neoforge-0.1.0.jar', 'a.jar']],
    [[mod('a.jar', true)], ['a.jar']],
  ])('%j -> %j', (candidates, expected) => {
    expect(modsToCopy(candidates, 'mods/veyra_pregen-neoforge-0.1.0.jar')).toEqual(expected);
  });
});

describe('provisioningOutcomeText', () => {
  const sync = (copied: number, preservedDisabled: number) => ({ copied, preservedDisabled, removedActiveDuplicates: 0, removedStale: 0 });
  it('counts 40 copied, 2 disabled by the boot, 3 skipped up front and 1 kept disabled', () => {
    const validation = { ok: true, disabled: ['x.jar', 'y.jar'], message: 'ok' };
    expect(provisioningOutcomeText(validation, sync(40, 1), 43, 40)).toBe(
      'Server ready: 38 mods synchronized (6 client-only skipped). Continue to the runtime step.',
    );
  });
  it('shows the boot check’s own message when it failed', () => {
    expect(provisioningOutcomeText({ ok: false, disabled: [], message: 'server did not start' }, sync(4, 0), 4, 4)).toBe('server did not start');
  });
});

describe('the instance scan lines', () => {
  const info = (neoforgeVersion: string | null) => ({
    neoforgeVersion,
    minecraftVersion: '1.21.1',
    clientInstance: true,
    worldCandidates: [{ name: 'a', path: '/i/saves/a' }, { name: 'b', path: '/i/saves/b' }],
    modCount: 4,
  });
  const mods: ModCandidate[] = [
    { fileName: 'a.jar', serverSide: true, reason: '' },
    { fileName: 'sodium.jar', serverSide: false, reason: 'client-only' },
  ];
  it.each([
    ['21.1.77', 'NeoForge 21.1.77 · 4 mods (1 client-only) · 2 worlds found.', 'NeoForge 21.1.77 · 4 mods · 2 worlds'],
    [null, 'No NeoForge version could be read from this instance. Enter it manually to continue.', 'No loader version found in this folder — pick the instance root, not .minecraft.'],
  ])('version %j', (version, status, line) => {
    expect(instanceScanStatus(info(version), mods)).toBe(status);
    expect(instanceSummaryLine(info(version))).toBe(line);
  });
});
