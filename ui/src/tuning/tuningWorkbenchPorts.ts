// What the Tuning workbench needs from the page: the profile, the map, downloads and AutoTune.
import type { TuningCatalog, TuningStack } from './tuningCatalog';
import type { CompleteResetState } from './tuningEdits';

export interface TuningWorkbenchPorts {
  /** A restored profile's source path; none without one. */
  profileSourcePath(): string | undefined;
  loadProfileStack(): Promise<TuningStack>;
  autoApply(): boolean;
  /** The applied stack goes to the map: new session fingerprint and creation time, new render generation. */
  showOnMap(applied: TuningStack): void;
  downloadJson(fileName: string, value: unknown): void;
  /** A complete reset reaches the AutoTune workspace: its applied overrides and stacked-run base go. */
  applyCompleteResetState(reset: CompleteResetState): void;
  buildCatalog?(stack: TuningStack): TuningCatalog;
  now?(): string;
}
