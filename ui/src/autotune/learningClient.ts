/**
 * The page's calls of the seven learning commands, one function per command. The desktop program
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

const platformInvoke: CommandInvoker = (command, args) => getNativeBridge().invoke(command, args);
let replacedInvoke: CommandInvoker | undefined;

/** Replaces the invoke function of all seven calls; none restores the platform's. */
export function setLearningInvoke(invoke?: CommandInvoker): void {
  replacedInvoke = invoke;
}

// The platform's bridge is looked up only when a call is made.
const call: CommandInvoker = (command, args) => (replacedInvoke ?? platformInvoke)(command, args);

export async function loadLearningKnowledge(profile: LearningProfileIdentity): Promise<LearningKnowledgeSnapshot> {
  return (await invokeNativeCommand(call, 'load_learning_knowledge', { request: profile })) as LearningKnowledgeSnapshot;
}

export async function recordLearningRun(profile: LearningProfileIdentity, run: LearningRunContext): Promise<void> {
  await invokeNativeCommand(call, 'record_learning_run', { request: { profile, run } });
}

export async function finishLearningRun(completion: LearningRunCompletion): Promise<void> {
  await invokeNativeCommand(call, 'finish_learning_run', { request: completion });
}

export async function recordLearningObservation(observation: LearningObservation): Promise<void> {
  await invokeNativeCommand(call, 'record_learning_observation', { request: observation });
}

export async function upsertLearningHint(hint: LearningHint): Promise<void> {
  await invokeNativeCommand(call, 'upsert_learning_hint', { request: hint });
}

export async function deleteLearningHint(profileKey: string, hintId: string): Promise<void> {
  await invokeNativeCommand(call, 'delete_learning_hint', { profileKey, hintId });
}

export async function forgetLearningProfile(profileKey: string): Promise<void> {
  await invokeNativeCommand(call, 'forget_learning_profile', { profileKey });
}
