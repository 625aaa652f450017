import type { VeyraStartupPhase } from './veyraStartupPhase';
import { createInitialRenderSession, type RenderSession } from '../../render/renderSession';
import { applySourceProfileToSession, createDefaultSourceProfileState, type SourceProfileState } from '../../sources/sourceProfileState';

export interface VeyraApplicationState {
  phase: VeyraStartupPhase;
  session: RenderSession;
  sourceProfile: SourceProfileState;
  nativeCoreReady: boolean;
  lastError?: string;
}

export function createInitialApplicationState(now: number = Date.now()): VeyraApplicationState {
  return {
    phase: 'shell-visible',
    session: createInitialRenderSession(now),
    sourceProfile: createDefaultSourceProfileState(0),
    nativeCoreReady: false,
  };
}

export function markNativeCoreLoading(state: VeyraApplicationState): VeyraApplicationState {
  return { ...state, phase: 'native-core-loading' };
}

export function markNativeCoreReady(state: VeyraApplicationState): VeyraApplicationState {
  return { ...clearLastError(state), phase: 'profile-restoring', nativeCoreReady: true };
}

export function clearLastError(state: VeyraApplicationState): VeyraApplicationState {
  const { lastError: _cleared, ...rest } = state;
  return rest;
}

export function markSourceProfileRestored(
  state: VeyraApplicationState,
  profile: SourceProfileState,
  now: number = Date.now(),
): VeyraApplicationState {
  return {
    ...state,
    phase: 'source-index-ready',
    sourceProfile: profile,
    session: applySourceProfileToSession(state.session, profile.snapshot, now),
  };
}

export function markFirstMapVisible(state: VeyraApplicationState): VeyraApplicationState {
  return { ...state, phase: 'first-map-visible' };
}

export function markReady(state: VeyraApplicationState): VeyraApplicationState {
  return { ...state, phase: 'ready' };
}

/** The error line: "Error: " and the message for any error (whatever its class), other values as text. */
export function degradedErrorText(error: unknown): string {
  return error instanceof Error ? `Error: ${error.message}` : String(error);
}

export function markDegraded(state: VeyraApplicationState, error: unknown): VeyraApplicationState {
  return { ...state, phase: 'degraded', lastError: degradedErrorText(error) };
}

/** The map's first tile or a completed visible render: any phase other than ready goes to ready. */
export function markMapVisible(state: VeyraApplicationState): VeyraApplicationState {
  return state.phase === 'ready' ? state : markReady(markFirstMapVisible(state));
}

/** The map may render only when the native core is ready and the start-up profile is decided. */
export function canStartMapRender(state: Pick<VeyraApplicationState, 'nativeCoreReady'>, profileBootstrapped: boolean) {
  return state.nativeCoreReady && profileBootstrapped;
}
