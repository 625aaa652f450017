import { afterEach, describe, expect, it } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import {
  deleteLearningHint,
  finishLearningRun,
  forgetLearningProfile,
  loadLearningKnowledge,
  recordLearningObservation,
  recordLearningRun,
  setLearningInvoke,
  upsertLearningHint,
} from './learningClient';
import type { LearningHint, LearningObservation, LearningProfileIdentity, LearningRunCompletion, LearningRunContext } from './learningRecords';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';
const profile = { profileKey: 'learning:p' } as LearningProfileIdentity;
const run = { runId: 'mix-1' } as LearningRunContext;
const completion = { runId: 'mix-1', status: 'completed' } as LearningRunCompletion;
const observation = { observationId: 'mix-1:observation:1' } as LearningObservation;
const hint = { hintId: 'hint-1' } as LearningHint;

afterEach(() => setLearningInvoke());

describe('learning client', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['loadLearningKnowledge', () => loadLearningKnowledge(profile), 'load_learning_knowledge', { request: profile }],
    ['recordLearningRun', () => recordLearningRun(profile, run), 'record_learning_run', { request: { profile, run } }],
    ['finishLearningRun', () => finishLearningRun(completion), 'finish_learning_run', { request: completion }],
    ['recordLearningObservation', () => recordLearningObservation(observation), 'record_learning_observation', { request: observation }],
    ['upsertLearningHint', () => upsertLearningHint(hint), 'upsert_learning_hint', { request: hint }],
    ['deleteLearningHint', () => deleteLearningHint('learning:p', 'hint-1'), 'delete_learning_hint', { profileKey: 'learning:p', hintId: 'hint-1' }],
    ['forgetLearningProfile', () => forgetLearningProfile(''), 'forget_learning_profile', { profileKey: '' }],
  ])('%s sends its arguments under their keys and rejects with the command text', async (_name, callIt, command, args) => {
    const calls: Array<[string, unknown]> = [];
    setLearningInvoke(async (name, sent) => {
      calls.push([name, sent]);
      throw new NativeCommandError(DISABLED);
    });
    await expect(callIt()).rejects.toThrow(DISABLED);
    expect(calls).toEqual([[command, args]]);
  });

  it('resolves the snapshot, and nothing for the others', async () => {
    const snapshot = { profile, observations: [], hints: [], controls: [], interactions: [] };
    setLearningInvoke(async (name) => (name === 'load_learning_knowledge' ? snapshot : null));
    await expect(loadLearningKnowledge(profile)).resolves.toEqual(snapshot);
    await expect(forgetLearningProfile('k')).resolves.toBeUndefined();
  });
});
