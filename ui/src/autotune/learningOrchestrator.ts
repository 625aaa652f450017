/**
 * Wraps one learning tuner run in the learning store's protocol: load the knowledge, record the
 * run, record each observation as it is measured, finish the run. Whatever fails after the run
 * is recorded closes it as failed before the error is passed on.
 */
import { errorText } from '../shared/errorText';
import {
  buildLearningRunCompletion,
  type LearningHint,
  type LearningKnowledgeSnapshot,
  type LearningObservation,
  type LearningProfileIdentity,
  type LearningRunCompletion,
  type LearningRunContext,
} from './learningRecords';
import type { TargetMixTuneReport } from './targetMixReport';

export interface LearningStorePort {
  loadKnowledge(profile: LearningProfileIdentity): Promise<LearningKnowledgeSnapshot>;
  recordRun(profile: LearningProfileIdentity, run: LearningRunContext): Promise<void>;
  recordObservation(observation: LearningObservation): Promise<void>;
  finishRun(completion: LearningRunCompletion): Promise<void>;
}

export interface OrchestratedTuneInput {
  profile: LearningProfileIdentity;
  knowledge: LearningKnowledgeSnapshot;
  hints: LearningHint[];
  onObservation(observation: LearningObservation): Promise<void>;
}

export interface OrchestratedTuneOptions {
  profile: LearningProfileIdentity;
  run: LearningRunContext;
  store: LearningStorePort;
  tune(input: OrchestratedTuneInput): Promise<TargetMixTuneReport>;
  /** Unix milliseconds. */
  now?: () => number;
  isReusable?: (observation: LearningObservation) => boolean;
}

export interface OrchestratedTuneResult {
  report: TargetMixTuneReport;
  knowledge: LearningKnowledgeSnapshot;
  reusableObservations: number;
  newObservations: number;
}

function failureOf(error: unknown): { message: string; code?: string } {
  const message = errorText(error);
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? { message, code } : { message };
}

export async function runLearningOrchestratedTune(options: OrchestratedTuneOptions): Promise<OrchestratedTuneResult> {
  const now = options.now ?? Date.now;
  const knowledge = await options.store.loadKnowledge(options.profile);
  await options.store.recordRun(options.profile, options.run);
  let newObservations = 0;
  try {
    const report = await options.tune({
      profile: options.profile,
      knowledge,
      hints: knowledge.hints,
      onObservation: async (observation) => {
        await options.store.recordObservation(observation);
        newObservations += 1;
      },
    });
    await options.store.finishRun(buildLearningRunCompletion(options.run, now(), { status: report.status === 'cancelled' ? 'cancelled' : 'completed' }));
    const reusable = options.isReusable ? knowledge.observations.filter(options.isReusable).length : knowledge.observations.length;
    return { report, knowledge, reusableObservations: reusable, newObservations };
  } catch (error) {
    await options.store.finishRun(buildLearningRunCompletion(options.run, now(), { status: 'failed', ...failureOf(error) }));
    throw error;
  }
}
