// The Sources workspace's actions and the MDF search, framework-free: each runs the profile
// service and the native calls, installs the result through the shell, and on a failure marks
// the application degraded while the previous profile stays. The shell supplies the ports.
import type { NativeSourceProfileClient } from '../../bridge/nativeSourceProfileClient';
import { isSupersededProfileOperation, type SourceProfileService } from '../../sources/sourceProfileService';
import type { SourceProfileState } from '../../sources/sourceProfileState';

export const MDF_ENABLED_MESSAGE = 'MDF Mode enabled with the selected More Density Functions JAR.';

export type SourcePickerClient = Pick<
  NativeSourceProfileClient,
  | 'selectNativeModpackProfile'
  | 'selectNativeSourceJar'
  | 'selectNativeSourceDatapack'
  | 'stageNativeSourceArchiveCollection'
  | 'clearNativeSourceArchiveCollection'
>;

export interface SourceActionPorts {
  service: SourceProfileService;
  client: SourcePickerClient;
  profile(): SourceProfileState;
  /** The shell's one way to install a profile state (raises the render generation). */
  install(state: SourceProfileState): void;
  pathField(): string;
  setPathField(path: string): void;
  busy(): boolean;
  setBusy(busy: boolean): void;
  markDegraded(error: unknown): void;
  /** An action succeeded: a failure an earlier one left on show is over. */
  clearFailure(): void;
  setMdfMode(enabled: boolean): void;
  setTuningMessage(message: string): void;
}

export function createSourceProfileActions(ports: SourceActionPorts) {
  const { service, client } = ports;

  /** One busy action at a time; a failure degrades the app, a superseded result is dropped quietly. */
  async function busyAction(work: () => Promise<void>): Promise<void> {
    if (ports.busy()) return;
    ports.setBusy(true);
    try {
      await work();
    } catch (error) {
      if (!isSupersededProfileOperation(error)) ports.markDegraded(error);
    } finally {
      ports.setBusy(false);
    }
  }

  /** Installs what an action loaded; its success ends a failure shown before. */
  function installLoaded(state: SourceProfileState): void {
    ports.install(state);
    ports.clearFailure();
  }

  async function loadAndInstall(path: string): Promise<void> {
    installLoaded(await service.loadProfile(path));
  }

  /** Stages the picked archive with the current profile's selected sources and loads the collection. */
  async function stageAndLoad(archivePath: string): Promise<void> {
    const snapshot = ports.profile().snapshot;
    const collection = await client.stageNativeSourceArchiveCollection(
      snapshot.sourcePath ?? null,
      snapshot.selectedPreviewSourceKeys,
      archivePath,
    );
    ports.setPathField(collection);
    await loadAndInstall(collection);
  }

  const load = () => busyAction(() => loadAndInstall(ports.pathField()));

  const reload = () =>
    busyAction(async () => {
      const current = ports.profile();
      if (current.snapshot.sourcePath) installLoaded(await service.reloadProfile(current));
      else await loadAndInstall(ports.pathField());
    });

  const importModpack = () =>
    busyAction(async () => {
      const picked = await client.selectNativeModpackProfile();
      if (picked === null) return;
      ports.setPathField(picked);
      await loadAndInstall(picked);
    });

  const importArchive = (pick: () => Promise<string | null>) =>
    busyAction(async () => {
      const picked = await pick();
      if (picked !== null) await stageAndLoad(picked);
    });

  const importJar = () => importArchive(client.selectNativeSourceJar);
  const importDatapack = () => importArchive(client.selectNativeSourceDatapack);

  const resetSources = () =>
    busyAction(async () => {
      await client.clearNativeSourceArchiveCollection();
      installLoaded(service.resetProfile());
    });

  function toggleSource(key: string, enabled: boolean): void {
    ports.install(service.setPreviewSourceEnabled(ports.profile(), key, enabled));
  }

  /** The MDF dialog's "Search": true when MDF Mode is on and the dialog may close. */
  async function searchMdfJar(): Promise<boolean> {
    let enabled = false;
    await busyAction(async () => {
      const jar = await client.selectNativeSourceJar();
      if (jar === null) return;
      await stageAndLoad(jar);
      ports.setMdfMode(true);
      ports.setTuningMessage(MDF_ENABLED_MESSAGE);
      enabled = true;
    });
    return enabled;
  }

  return { load, reload, importModpack, importJar, importDatapack, resetSources, toggleSource, searchMdfJar };
}
