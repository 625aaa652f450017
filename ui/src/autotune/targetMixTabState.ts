/**
 * What the Biome Tuner and Terrain Tuner tabs hold (goal rows, intents, run settings, the last
 * report and the run history) and the ports they work through.
 */
import type { TuningStack } from '../tuning/tuningCatalog';
import type { TuningFailureContext } from '../tuning/tuningRuntime';
import type { AutoTuneLearning, LearningCommands } from './autoTuneLearning';
import type { AutoTuneRuntime, AutoTuneShellContext, JobClock } from './autoTuneShellContext';
import type { TargetMixGoalRow, TerrainIntentRow } from './goalRows';
import type { LearningObservation, LearningProfileIdentity, LearningRunCompletion, LearningRunContext } from './learningRecords';
import type { NumericOverride } from './numericOverrides';
import type { ParameterDiscoveryReport } from './parameterDiscovery';
import type { TargetMixTuneProgress, TargetMixTuneReport } from './targetMixReport';

export const TARGET_MIX_INITIAL_MESSAGE =
  'Reaches a custom biome mix on the CURRENT seed by moving only discovery-cleared safe controls plus goal-biome climate bands. Run Parameter Discovery first.';

export interface TargetMixHistoryEntry {
  id: string;
  timeLabel: string;
  bestScore: number;
  goalsText: string;
  overrides: NumericOverride[];
}

export interface TargetMixTabState {
  goals: TargetMixGoalRow[];
  intents: TerrainIntentRow[];
  budget: number;
  rounds: number;
  granularity: number;
  scanSize: number;
  sourcePriority: string[];
  running: boolean;
  report: TargetMixTuneReport | undefined;
  runBase: TuningStack | undefined;
  progress: TargetMixTuneProgress | undefined;
  message: string;
  expandedRank: number | undefined;
  baseOverrides: NumericOverride[];
  baseLabel: string;
  history: TargetMixHistoryEntry[];
  appliedOverrides: NumericOverride[];
  dimensionOverride: boolean;
  forceBands: boolean;
  showExpertRows: boolean;
  failure: TuningFailureContext;
}

export function createTargetMixTabState(): TargetMixTabState {
  return {
    goals: [
      { matcher: 'desert', matcherKind: 'group', targetPercent: 80, weight: 3 },
      { matcher: 'swamp', matcherKind: 'group', targetPercent: 10, weight: 1 },
      { matcher: 'tropical', matcherKind: 'group', targetPercent: 5, weight: 1 },
    ],
    intents: [],
    budget: 30,
    rounds: 2,
    granularity: 50,
    scanSize: 1024,
    sourcePriority: ['still_life', 'lithosphere'],
    running: false,
    report: undefined,
    runBase: undefined,
    progress: undefined,
    message: TARGET_MIX_INITIAL_MESSAGE,
    expandedRank: undefined,
    baseOverrides: [],
    baseLabel: '',
    history: [],
    appliedOverrides: [],
    dimensionOverride: false,
    forceBands: false,
    showExpertRows: false,
    failure: { phase: 'starting' },
  };
}

/** The commands a learning run stores through: the workspace's learning commands and the run's three. */
export interface TargetMixLearningCommands extends Pick<LearningCommands, 'loadLearningKnowledge'> {
  recordLearningRun(profile: LearningProfileIdentity, run: LearningRunContext): Promise<void>;
  recordLearningObservation(observation: LearningObservation): Promise<void>;
  finishLearningRun(completion: LearningRunCompletion): Promise<void>;
}

export interface TargetMixTabPorts {
  context: AutoTuneShellContext;
  runtime: AutoTuneRuntime;
  clock: JobClock;
  learning: AutoTuneLearning;
  commands: TargetMixLearningCommands;
  discoveryReport(): ParameterDiscoveryReport | undefined;
  downloadBlob(fileName: string, blob: Blob): void;
}

/** A score in 0..1 as a whole percentage, as the tabs show it. */
export const scorePercent = (score: number) => Math.round(score * 100);
