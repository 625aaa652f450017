import type { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import type { PregenConfirmationRequest } from './pregenWorkspaceState';
import type { PregenSetupForm, PregenSetupState } from './worldSetupState';

/** What the world setup's steps need of the Pregen workspace. */
export interface WorldSetupHost {
  readonly client: NativePregenControllerClient;
  /** The workspace's form, changed in place; read anew each time, as the workspace replaces it. */
  readonly form: PregenSetupForm;
  /** The setup's own state, changed in place. */
  setup: PregenSetupState;
  profiles(): Record<string, ManagedWorldProfileV2>;
  /** Saves the document through the store and takes a fresh snapshot. */
  registerProfile(profile: ManagedWorldProfileV2): Promise<void>;
  /** Runs the action inside the workspace's guard (busy, failures to the status line). */
  guard(action: () => Promise<void>): Promise<void>;
  say(text: string): void;
  setWorldVerified(verified: boolean): void;
  setRuntimeVerified(verified: boolean): void;
  /** The workspace's clearArea with this status text. */
  clearArea(text: string): void;
  /** Starts a new world: the blank form for the id, nothing verified, no area. */
  startBlankWorld(profileId: string): void;
  setDialogOpen(open: boolean): void;
  confirm(request: PregenConfirmationRequest): void;
}
