import { describe, expect, it } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import { createLearningClient } from './learningClient';
import type { LearningHint, LearningObservation, LearningProfileIdentity, LearningRunCompletion, LearningRunContext } from './learningRecords';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';
const profile = { profileKey: 'learning:p' } as LearningProfileIdentity;
const run = { runId: 'mix-1' } as LearningRunContext;
const completion = { runId: 'mix-1', status: 'completed' } as LearningRunCompletion;
const observation = { observationId: 'mix-1:observation:1' } as LearningObservation;
const hint = { hintId: 'hint-1' } as LearningHint;

let client = createLearningClient(() => Promise.reject(new Error('no invoker given')));

describe('learning client', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['loadLearningKnowledge', () => client.loadLearningKnowledge(profile), 'load_learning_knowledge', { request: profile }],
    ['recordLearningRun', () => client.recordLearningRun(profile, run), 'record_learning_run', { request: { profile, run } }],
    ['finishLearningRun', () => client.finishLearningRun(completion), 'finish_learning_run', { request: completion }],
    ['recordLearningObservation', () => client.recordLearningObservation(observation), 'record_learning_observation', { request: observation }],
    ['upsertLearningHint', () => client.upsertLearningHint(hint), 'upsert_learning_hint', { request: hint }],
    ['deleteLearningHint', () => client.deleteLearningHint('learning:p', 'hint-1'), 'delete_learning_hint', { profileKey: 'learning:p', hintId: 'hint-1' }],
    ['forgetLearningProfile', () => client.forgetLearningProfile(''), 'forget_learning_profile', { profileKey: '' }],
  ])('%s sends its arguments under their keys and rejects with the command text', async (_name, callIt, command, args) => {
    const calls: Array<[string, unknown]> = [];
    client = createLearningClient(async (name, sent) => {
      calls.push([name, sent]);
      throw new NativeCommandError(DISABLED);
    });
    await expect(callIt()).rejects.toThrow(DISABLED);
    expect(calls).toEqual([[command, args]]);
  });

  it('resolves the snapshot, and nothing for the others', async () => {
    const snapshot = { profile, observations: [], hints: [], controls: [], interactions: [] };
    client = createLearningClient(async (name) => (name === 'load_learning_knowledge' ? snapshot : null));
    await expect(client.loadLearningKnowledge(profile)).resolves.toEqual(snapshot);
    await expect(client.forgetLearningProfile('k')).resolves.toBeUndefined();
  });
});
