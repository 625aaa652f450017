import { describe, expect, it } from 'vitest';
import type { NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import { LEARNING_INITIAL_MESSAGE, type LearningCommands } from './autoTuneLearning';
import { createTestWorkspace, testStack } from '../testing/autoTuneTesting';
import type { LearningHint, LearningKnowledgeSnapshot } from './learningRecords';
import { createLearningClient } from './learningClient';

const DISABLED = 'AutoTune is being reworked and is temporarily disabled.';

const SUMMARY = {
  runtimeIdentity: { minecraftVersion: '1.21.1', loaderId: 'neoforge', loaderVersion: '21.1.77' },
  previewSources: [{ key: 'datapack:deeper-oceans.zip', name: 'Deeper Oceans', namespaces: ['deeper_oceans'], version: '1.2', contentFingerprint: 'c1' }],
} as unknown as NativeSourceProfileSummary;

/** A learning store in memory, reached the way the workspace reaches the program. */
function memoryLearning() {
  const calls: string[] = [];
  let hints: LearningHint[] = [];
  const commands: LearningCommands = {
    loadLearningKnowledge: async (profile) => {
      calls.push('load');
      return { profile, observations: [], hints: [...hints], controls: [], interactions: [] } satisfies LearningKnowledgeSnapshot;
    },
    upsertLearningHint: async (hint) => {
      calls.push(`upsert ${hint.hintId}`);
      hints = [...hints.filter((h) => h.hintId !== hint.hintId), hint];
    },
    deleteLearningHint: async (profileKey, hintId) => {
      calls.push(`delete ${profileKey.slice(0, 9)} ${hintId}`);
      hints = hints.filter((h) => h.hintId !== hintId);
    },
    forgetLearningProfile: async (profileKey) => {
      calls.push(`forget ${profileKey.slice(0, 9)}`);
      hints = [];
    },
  };
  return { calls, commands };
}

describe('learning set-up for a loaded stack', () => {
  it('without a runtime identity learning stays unavailable with the rebuild message', async () => {
    const { workspace } = createTestWorkspace({ summary: () => ({ ...SUMMARY, runtimeIdentity: undefined }) });
    await workspace.learning.initializeLearningForPayload(testStack());
    expect(workspace.states.learning).toMatchObject({
      profile: undefined,
      message: 'Local learning requires the current desktop runtime identity; rebuild/restart VRL.',
    });
  });

  it('the disabled commands leave no active profile and the forget button disabled', async () => {
    const { workspace } = createTestWorkspace({ summary: () => SUMMARY });
    await workspace.learning.initializeLearningForPayload(testStack());
    expect(workspace.states.learning).toMatchObject({ profile: undefined, knowledge: undefined, busy: false, message: `Learning unavailable: ${DISABLED}` });
    expect(workspace.learning.forgetDisabled()).toBe(true);
    await workspace.learning.addHint();
    expect(workspace.states.learning.message).toBe('Load exact-profile learning before adding an interval hint.');
  });

  it('a store that answers loads the exact profile, and a reset restores the first message', async () => {
    const learning = memoryLearning();
    const { workspace } = createTestWorkspace({ summary: () => SUMMARY, learningCommands: learning.commands });
    await workspace.learning.initializeLearningForPayload(testStack());
    expect(workspace.states.learning.message).toBe('0 reusable observations loaded for 1.21.1 / NeoForge 21.1.77 / Deeper Oceans 1.2.');
    expect(workspace.states.learning.profile!.profileKey).toMatch(/^learning:/);
    workspace.learning.resetLearningState();
    expect(workspace.states.learning).toMatchObject({ profile: undefined, knowledge: undefined, message: LEARNING_INITIAL_MESSAGE });
  });
});

describe('interval hints', () => {
  it('adds an ordered hint for a resource family and removes it again', async () => {
    const learning = memoryLearning();
    const { workspace } = createTestWorkspace({ summary: () => SUMMARY, learningCommands: learning.commands });
    await workspace.learning.initializeLearningForPayload(testStack());
    const state = workspace.states.learning;
    state.hintResource = '  ';
    await workspace.learning.addHint();
    expect(state.message).toBe('Choose a resource family for the interval hint.');
    Object.assign(state, { hintResource: 'deeper_oceans:offset', hintMin: 0.9, hintMax: 0.2 });
    await workspace.learning.addHint();
    expect(state.message).toBe('Saved exact-profile interval 0.2..0.9 for deeper_oceans:offset. Guard samples outside the interval remain enabled.');
    const hint = state.knowledge!.hints[0]!;
    expect(hint).toMatchObject({
      hintId: 'hint-00000000-0000-4000-8000-000000000001',
      scope: { kind: 'resource_family', resourceId: 'deeper_oceans:offset' },
      minValue: 0.2,
      maxValue: 0.9,
      confidence: 'operator',
      provenance: 'Ardo operator hint',
    });
    await workspace.learning.removeHint(hint);
    expect(state.knowledge!.hints).toEqual([]);
    expect(state.message).toBe('Interval hint removed from this exact profile.');
    expect(learning.calls).toEqual(['load', 'upsert hint-00000000-0000-4000-8000-000000000001', 'delete learning: hint-00000000-0000-4000-8000-000000000001']);
  });
});

describe('"Forget this profile"', () => {
  async function loaded() {
    const learning = memoryLearning();
    const test = createTestWorkspace({ summary: () => SUMMARY, learningCommands: learning.commands });
    await test.workspace.learning.initializeLearningForPayload(testStack());
    return { ...test, learning };
  }

  it('a second click within five seconds forgets and reloads', async () => {
    const { workspace, timers, learning } = await loaded();
    await workspace.learning.forgetProfile();
    expect(workspace.states.learning.forgetArmed).toBe(true);
    timers.advance(4_999);
    await workspace.learning.forgetProfile();
    expect(learning.calls).toEqual(['load', 'forget learning:', 'load']);
    expect(workspace.states.learning).toMatchObject({ forgetArmed: false, message: 'Forgot observations and hints for this exact profile only.' });
  });

  it('a second click after five seconds only arms it again', async () => {
    const { workspace, timers, learning } = await loaded();
    await workspace.learning.forgetProfile();
    timers.advance(5_001);
    expect(workspace.states.learning.forgetArmed).toBe(false);
    await workspace.learning.forgetProfile();
    expect(workspace.states.learning.forgetArmed).toBe(true);
    expect(learning.calls).toEqual(['load']);
  });
});

describe('through the learning client with a replaced invoke', () => {
  it('shows what the commands answer: a snapshot, or the disabled text', async () => {
    const asked: string[] = [];
    const answeringClient: LearningCommands = createLearningClient(async (command, args) => {
      asked.push(command);
      const profile = (args as { request: unknown }).request;
      return { profile, observations: [], hints: [], controls: [], interactions: [] };
    });
    const answering = createTestWorkspace({ summary: () => SUMMARY, learningCommands: answeringClient });
    await answering.workspace.learning.initializeLearningForPayload(testStack());
    expect(answering.workspace.states.learning.message).toBe('0 reusable observations loaded for 1.21.1 / NeoForge 21.1.77 / Deeper Oceans 1.2.');
    const disabledClient: LearningCommands = createLearningClient(async () => Promise.reject(new Error(DISABLED)));
    const disabled = createTestWorkspace({ summary: () => SUMMARY, learningCommands: disabledClient });
    await disabled.workspace.learning.initializeLearningForPayload(testStack());
    expect(disabled.workspace.states.learning.message).toBe(`Learning unavailable: ${DISABLED}`);
    expect(asked).toEqual(['load_learning_knowledge']);
  });
});
