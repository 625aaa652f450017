/**
 * The AutoTune workspace's exact-profile learning: the identity of the loaded stack, the knowledge
 * a learning store holds for it, operator interval hints, and "Forget this profile" with its
 * five-second arm. Any failure of the learning commands reads as learning being unavailable.
 */
import type { NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import type { TuningStack } from '../tuning/tuningCatalog';
import { errorText } from '../shared/errorText';
import { type AutoTuneRuntime } from './autoTuneShellContext';
import type { TargetMixGoalRow } from './goalRows';
import { buildLearningModels } from './learningModel';
import {
  HINT_PROVENANCE,
  MISSING_RUNTIME_IDENTITY_MESSAGE,
  buildLearningProfileIdentity,
  learningGoalKey,
  learningHintGoalKey,
  type LearningHint,
  type LearningKnowledgeSnapshot,
  type LearningProfileIdentity,
} from './learningRecords';

export const LEARNING_INITIAL_MESSAGE = 'Load a source profile to initialize local learning.';
export const FORGET_ARM_MS = 5000;

export interface AutoTuneLearningState {
  profile: LearningProfileIdentity | undefined;
  knowledge: LearningKnowledgeSnapshot | undefined;
  busy: boolean;
  message: string;
  hintResource: string;
  hintMin: number;
  hintMax: number;
  forgetArmed: boolean;
}

export function createAutoTuneLearningState(): AutoTuneLearningState {
  return {
    profile: undefined,
    knowledge: undefined,
    busy: false,
    message: LEARNING_INITIAL_MESSAGE,
    hintResource: 'still_life:temperature',
    hintMin: 0.35,
    hintMax: 0.8,
    forgetArmed: false,
  };
}

/** The learning commands as the workspace calls them; replaceable as a whole in tests. */
export interface LearningCommands {
  loadLearningKnowledge(profile: LearningProfileIdentity): Promise<LearningKnowledgeSnapshot>;
  upsertLearningHint(hint: LearningHint): Promise<void>;
  deleteLearningHint(profileKey: string, hintId: string): Promise<void>;
  forgetLearningProfile(profileKey: string): Promise<void>;
}

export interface AutoTuneLearningPorts {
  sourceProfileSummary(): NativeSourceProfileSummary | undefined;
  /** The goal rows of the biome tuner; the models are built for their goal key. */
  goalRows(): readonly TargetMixGoalRow[];
  /** A tuner run is under way: forgetting waits for it. */
  tunerRunning(): boolean;
  randomUuid(): string;
}

function sourcesText(profile: LearningProfileIdentity): string {
  return profile.sources.map((source) => `${source.displayName} ${source.version}`).join(' + ');
}

export function createAutoTuneLearning(
  ports: AutoTuneLearningPorts,
  runtime: Pick<AutoTuneRuntime, 'setTimeout' | 'clearTimeout'>,
  state: AutoTuneLearningState,
  commands: LearningCommands,
) {
  let forgetTimer: unknown;

  function withModels(snapshot: LearningKnowledgeSnapshot): LearningKnowledgeSnapshot {
    const models = buildLearningModels(snapshot.observations ?? [], learningGoalKey(ports.goalRows()));
    return { ...snapshot, controls: models.controls, interactions: models.interactions };
  }

  function unavailable(error: unknown) {
    state.profile = undefined;
    state.knowledge = undefined;
    state.message = `Learning unavailable: ${errorText(error)}`;
  }

  async function initializeLearningForPayload(stack: TuningStack): Promise<void> {
    const summary = ports.sourceProfileSummary();
    if (!summary?.runtimeIdentity) {
      state.profile = undefined;
      state.knowledge = undefined;
      state.message = MISSING_RUNTIME_IDENTITY_MESSAGE;
      return;
    }
    state.busy = true;
    state.knowledge = undefined;
    try {
      const profile = buildLearningProfileIdentity(stack, { runtimeIdentity: summary.runtimeIdentity, previewSources: summary.previewSources ?? [] });
      const knowledge = withModels(await commands.loadLearningKnowledge(profile));
      state.profile = profile;
      state.knowledge = knowledge;
      state.message = `${knowledge.observations.length} reusable observations loaded for ${profile.minecraftVersion} / NeoForge ${profile.loaderVersion} / ${sourcesText(profile)}.`;
    } catch (error) {
      unavailable(error);
    } finally {
      state.busy = false;
    }
  }

  function resetLearningState(): void {
    state.profile = undefined;
    state.knowledge = undefined;
    state.message = LEARNING_INITIAL_MESSAGE;
  }

  async function refresh(): Promise<void> {
    const profile = state.profile;
    if (!profile) return;
    state.busy = true;
    try {
      const knowledge = withModels(await commands.loadLearningKnowledge(profile));
      state.knowledge = knowledge;
      state.message = `${knowledge.observations.length} reusable observations available for this exact profile.`;
    } catch (error) {
      unavailable(error);
    } finally {
      state.busy = false;
    }
  }

  function disarmForget() {
    if (forgetTimer !== undefined) runtime.clearTimeout(forgetTimer);
    forgetTimer = undefined;
    state.forgetArmed = false;
  }

  function forgetDisabled(): boolean {
    return state.busy || ports.tunerRunning() || !state.profile;
  }

  /** The first click arms the button for five seconds; a second click within them forgets. */
  async function forgetProfile(): Promise<void> {
    const profile = state.profile;
    if (forgetDisabled() || !profile) return;
    if (!state.forgetArmed) {
      state.forgetArmed = true;
      forgetTimer = runtime.setTimeout(() => {
        forgetTimer = undefined;
        state.forgetArmed = false;
      }, FORGET_ARM_MS);
      return;
    }
    disarmForget();
    try {
      await commands.forgetLearningProfile(profile.profileKey);
      await refresh();
      if (state.profile) state.message = 'Forgot observations and hints for this exact profile only.';
    } catch (error) {
      unavailable(error);
    }
  }

  async function addHint(): Promise<void> {
    const profile = state.profile;
    const knowledge = state.knowledge;
    if (!profile || !knowledge) {
      state.message = 'Load exact-profile learning before adding an interval hint.';
      return;
    }
    const resource = state.hintResource.trim();
    if (resource === '') {
      state.message = 'Choose a resource family for the interval hint.';
      return;
    }
    const minValue = Math.min(state.hintMin, state.hintMax);
    const maxValue = Math.max(state.hintMin, state.hintMax);
    const hint: LearningHint = {
      hintId: `hint-${ports.randomUuid()}`,
      profileKey: profile.profileKey,
      goalKey: learningHintGoalKey(ports.goalRows()),
      scope: { kind: 'resource_family', resourceId: resource },
      minValue,
      maxValue,
      confidence: 'operator',
      provenance: HINT_PROVENANCE,
    };
    try {
      await commands.upsertLearningHint(hint);
      const current = state.knowledge ?? knowledge;
      state.knowledge = { ...current, hints: [...current.hints.filter((h) => h.hintId !== hint.hintId), hint] };
      state.message = `Saved exact-profile interval ${minValue}..${maxValue} for ${resource}. Guard samples outside the interval remain enabled.`;
    } catch (error) {
      unavailable(error);
    }
  }

  async function removeHint(hint: LearningHint): Promise<void> {
    try {
      await commands.deleteLearningHint(hint.profileKey, hint.hintId);
      if (state.knowledge) state.knowledge = { ...state.knowledge, hints: state.knowledge.hints.filter((h) => h.hintId !== hint.hintId) };
      state.message = 'Interval hint removed from this exact profile.';
    } catch (error) {
      unavailable(error);
    }
  }

  return { state, initializeLearningForPayload, resetLearningState, refresh, forgetDisabled, forgetProfile, addHint, removeHint, dispose: disarmForget };
}

export type AutoTuneLearning = ReturnType<typeof createAutoTuneLearning>;
