/**
 * The page's calls of the seven learning commands, one function per command, over one invoker. The desktop program
 * answers every well-formed call with its disabled text, which rejects the promise unchanged; the
 * workspace reads any rejection as learning being unavailable.
 */
import { type CommandInvoker, getNativeBridge } from '../bridge/nativeBridge';
import { invokeNativeCommand } from '../bridge/nativeCommands.generated';
import type {
  LearningHint,
  LearningKnowledgeSnapshot,
  LearningObservation,
  LearningProfileIdentity,
  LearningRunCompletion,
  LearningRunContext,
} from './learningRecords';

// The platform's bridge is looked up only when a call is made.
const platformInvoke: CommandInvoker = (command, args) => getNativeBridge().invoke(command, args);

/** The seven calls over the invoker given; the platform's bridge by default. */
export function createLearningClient(invoke: CommandInvoker = platformInvoke) {
  async function loadLearningKnowledge(profile: LearningProfileIdentity): Promise<LearningKnowledgeSnapshot> {
    return (await invokeNativeCommand(invoke, 'load_learning_knowledge', { request: profile })) as LearningKnowledgeSnapshot;
  }

  async function recordLearningRun(profile: LearningProfileIdentity, run: LearningRunContext): Promise<void> {
    await invokeNativeCommand(invoke, 'record_learning_run', { request: { profile, run } });
  }

  async function finishLearningRun(completion: LearningRunCompletion): Promise<void> {
    await invokeNativeCommand(invoke, 'finish_learning_run', { request: completion });
  }

  async function recordLearningObservation(observation: LearningObservation): Promise<void> {
    await invokeNativeCommand(invoke, 'record_learning_observation', { request: observation });
  }

  async function upsertLearningHint(hint: LearningHint): Promise<void> {
    await invokeNativeCommand(invoke, 'upsert_learning_hint', { request: hint });
  }

  async function deleteLearningHint(profileKey: string, hintId: string): Promise<void> {
    await invokeNativeCommand(invoke, 'delete_learning_hint', { profileKey, hintId });
  }

  async function forgetLearningProfile(profileKey: string): Promise<void> {
    await invokeNativeCommand(invoke, 'forget_learning_profile', { profileKey });
  }

  return { loadLearningKnowledge, recordLearningRun, finishLearningRun, recordLearningObservation, upsertLearningHint, deleteLearningHint, forgetLearningProfile };
}

export type LearningClient = ReturnType<typeof createLearningClient>;
