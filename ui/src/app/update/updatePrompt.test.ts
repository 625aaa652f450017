import { describe, expect, it, vi } from 'vitest';
import type { NativeUpdateClient, UpdateManifestDto, UpdateProgressDto } from '../../bridge/nativeUpdateClient';
import { createUpdatePrompt, progressPercent } from './updatePrompt';

const manifest: UpdateManifestDto = {
  schema: 'nxo.vrl.update-manifest.v1',
  product: 'veyra-relief-lab',
  channel: 'beta',
  version: '1.0.0-beta.4',
  publishedAt: '2026-12-15T09:00:00Z',
  minimumUpdaterVersion: '1.0.0',
  releaseNotes: 'Smoother map panning.',
  package: { url: 'https://u/vrl/releases/p', size: 10, sha256: 'c'.repeat(64), signatureUrl: 'https://u/vrl/releases/p.minisig' },
};

function progress(received: number, total: number): UpdateProgressDto {
  return { phase: 'downloading', received, total, message: 'Downloading update' };
}

/** A client whose answers the test sets; every call is recorded in order. */
function fakeClient(answers: Partial<{ check: () => Promise<UpdateManifestDto | null>; install: () => Promise<void> }> = {}) {
  const calls: string[] = [];
  let emit: (event: UpdateProgressDto) => void = () => {};
  const client: NativeUpdateClient = {
    confirmPendingVrlUpdate: async () => {
      calls.push('confirm');
      return null;
    },
    listenForVrlUpdateProgress: (handler) => {
      calls.push('listen');
      emit = handler;
      return () => calls.push('unlisten');
    },
    checkForVrlUpdate: async () => {
      calls.push('check');
      return answers.check ? answers.check() : manifest;
    },
    installVrlUpdate: async (version) => {
      calls.push(`install ${version}`);
      return answers.install ? answers.install() : new Promise<void>(() => {});
    },
  };
  return { client, calls, emit: (event: UpdateProgressDto) => emit(event) };
}

describe('progressPercent', () => {
  it.each([
    ['no event yet', null, 0],
    ['total 0', progress(0, 0), 0],
    ['nothing received', progress(0, 200), 0],
    ['a half rounds upwards', progress(1, 200), 1],
    ['below a half rounds down', progress(2, 1000), 0],
    ['all of it', progress(200, 200), 100],
    ['more than the total is capped', progress(300, 200), 100],
  ])('%s', (_name, event, expected) => {
    expect(progressPercent(event)).toBe(expected);
  });
});

describe('update prompt', () => {
  it('confirms, listens and checks once, in that order, and unsubscribes when stopped', async () => {
    const { client, calls } = fakeClient();
    const prompt = createUpdatePrompt(client);
    await prompt.start();
    expect(calls).toEqual(['confirm', 'listen', 'check']);
    expect(prompt.visible.value).toBe(true);
    prompt.stop();
    expect(calls).toEqual(['confirm', 'listen', 'check', 'unlisten']);
  });

  it('shows nothing and logs nothing when the channel offers nothing', async () => {
    const log = { error: vi.fn() };
    const prompt = createUpdatePrompt(fakeClient({ check: async () => null }).client, log);
    await prompt.start();
    expect(prompt.visible.value).toBe(false);
    expect(log.error).not.toHaveBeenCalled();
  });

  it('writes a failed check to the console only', async () => {
    const log = { error: vi.fn() };
    const failure = new Error('This update requires a newer bootstrap updater');
    const prompt = createUpdatePrompt(fakeClient({ check: () => Promise.reject(failure) }).client, log);
    await prompt.start();
    expect(prompt.visible.value).toBe(false);
    expect(prompt.errorMessage.value).toBe('');
    expect(log.error).toHaveBeenCalledWith('Update check unavailable', failure);
  });

  it('goes on to check when the start-up confirmation fails', async () => {
    const log = { error: vi.fn() };
    const { client, calls } = fakeClient();
    const failure = new Error('Update startup identity does not match this VRL build');
    client.confirmPendingVrlUpdate = () => Promise.reject(failure);
    const prompt = createUpdatePrompt(client, log);
    await prompt.start();
    expect(log.error).toHaveBeenCalledWith('Update startup confirmation failed', failure);
    expect(calls).toEqual(['listen', 'check']);
    expect(prompt.visible.value).toBe(true);
  });

  it.each([
    ['an error', new Error('The update channel changed; check again before installing'), 'The update channel changed; check again before installing'],
    ['not an error object', 'bridge gone', 'bridge gone'],
  ])('a failed installation shows its text and gives the buttons back (%s)', async (_name, failure, shown) => {
    const prompt = createUpdatePrompt(fakeClient({ install: () => Promise.reject(failure) }).client);
    await prompt.start();
    await prompt.install();
    expect(prompt.installing.value).toBe(false);
    expect(prompt.errorMessage.value).toBe(shown);
  });

  it('runs one installation at a time and follows its progress', async () => {
    const { client, calls, emit } = fakeClient();
    const prompt = createUpdatePrompt(client);
    await prompt.start();
    void prompt.install();
    void prompt.install();
    expect(calls.filter((call) => call.startsWith('install'))).toEqual(['install 1.0.0-beta.4']);
    expect(prompt.installing.value).toBe(true);
    expect(prompt.percent.value).toBe(0);
    emit(progress(512, 1024));
    expect(prompt.percent.value).toBe(50);
    emit({ phase: 'handoff', received: 1024, total: 1024, message: 'Closing VRL and starting updater' });
    expect(prompt.progress.value?.message).toBe('Closing VRL and starting updater');
    expect(prompt.percent.value).toBe(100);
  });

  it('does nothing on install before a release is offered', async () => {
    const { client, calls } = fakeClient({ check: async () => null });
    const prompt = createUpdatePrompt(client);
    await prompt.start();
    await prompt.install();
    expect(calls).not.toContain('install 1.0.0-beta.4');
    expect(prompt.installing.value).toBe(false);
  });

  it('"Later" hides the card for the rest of the page', async () => {
    const prompt = createUpdatePrompt(fakeClient().client);
    await prompt.start();
    prompt.later();
    expect(prompt.visible.value).toBe(false);
    expect(prompt.manifest.value).toEqual(manifest);
  });
});
