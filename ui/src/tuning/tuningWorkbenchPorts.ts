// What the Tuning workbench needs from the page: the profile, the map and downloads.
import type { TuningCatalog, TuningStack } from './tuningCatalog';

export interface TuningWorkbenchPorts {
  /** A restored profile's source path; none without one. */
  profileSourcePath(): string | undefined;
  loadProfileStack(): Promise<TuningStack>;
  autoApply(): boolean;
  /** The applied stack goes to the map: new session fingerprint and creation time, new render generation. */
  showOnMap(applied: TuningStack): void;
  downloadJson(fileName: string, value: unknown): void;
  buildCatalog?(stack: TuningStack): TuningCatalog;
  now?(): string;
}
