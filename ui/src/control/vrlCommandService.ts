/**
 * The page's command service for attached control: it executes the five commands the page serves
 * against the page's live state and answers each with a response envelope that also carries the
 * control session id and the tuning state revision. The revision counts successful attached
 * `tuning.set` calls since the page loaded; commands run one at a time, so a `tuning.set` checks
 * and raises it with no other command in between.
 */
import { errorText } from '../shared/errorText';

export const VRL_RESPONSE_SCHEMA = 'veyra.vrl.cli-response.v1';

export interface VrlTuningMutation {
  /** "resourceId#jsonPointer" */
  control: string;
  value: number;
}

/** Blocks; levelMinY is always -64. */
export interface VrlRegionRequest {
  minX: number;
  minZ: number;
  maxX: number;
  maxZ: number;
  gridSize: number;
  topN: number;
  seaLevel: number;
  levelMaxY: number;
}

export type VrlCommandRequest =
  | { command: 'profile.inspect'; requestId: string }
  | { command: 'tuning.get'; requestId: string; control?: string }
  | { command: 'tuning.set'; requestId: string; stateRevision: number; mutation: VrlTuningMutation }
  | { command: 'analytics.region'; requestId: string; region: VrlRegionRequest }
  | { command: 'autotune.explain'; requestId: string }
  /** Any other attached command: answered as unsupported. */
  | { command: string; requestId: string };

export type VrlCommandErrorCode = 'COMMAND_UNSUPPORTED' | 'COMMAND_FAILED' | 'STATE_REVISION_CONFLICT';

export interface VrlCommandError {
  code: VrlCommandErrorCode;
  message: string;
}

export type VrlCommandResponse = {
  schema: typeof VRL_RESPONSE_SCHEMA;
  requestId: string;
  sessionId: string;
  stateRevision: number;
} & ({ ok: true; result: unknown } | { ok: false; error: VrlCommandError });

export interface VrlCommandServiceOptions {
  sessionId: string;
  inspectProfile(): unknown | Promise<unknown>;
  getTuning?(control: string | undefined): unknown | Promise<unknown>;
  setTuning?(mutation: VrlTuningMutation): unknown | Promise<unknown>;
  scanRegion?(region: VrlRegionRequest): unknown | Promise<unknown>;
  explainAutoTune?(): unknown | Promise<unknown>;
}

export interface VrlCommandService {
  /** Always resolves, never rejects. */
  execute(request: VrlCommandRequest): Promise<VrlCommandResponse>;
}

export type VrlEvidenceJobKind = 'discovery' | 'autotune' | null;

export interface VrlEvidence {
  jobKind: VrlEvidenceJobKind;
  status: string;
  summary: string;
  result: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** What a job found, in one sentence: its best candidate when it is an AutoTune job with one. */
export function explainVrlEvidence(jobKind: VrlEvidenceJobKind, status: string, result: unknown): VrlEvidence {
  const candidates = isObject(result) && Array.isArray(result.candidates) ? (result.candidates as unknown[]) : [];
  const first = candidates[0];
  const best = isObject(first) ? first : isObject(result) && isObject(result.best) ? result.best : undefined;
  const summary =
    jobKind === 'autotune' && best
      ? `Best score ${String(best.score)} with ${Array.isArray(best.overrides) ? best.overrides.length : 0} overrides.`
      : `${jobKind ?? 'headless'} job is ${status}.`;
  return { jobKind, status, summary, result };
}

function required<T>(handler: T | undefined, command: string): T {
  if (!handler) throw new Error(`${command} handler is unavailable`);
  return handler;
}

export function createVrlCommandService(options: VrlCommandServiceOptions): VrlCommandService {
  let stateRevision = 0;
  let previous: Promise<unknown> = Promise.resolve();

  const base = (requestId: string): Omit<VrlCommandResponse, 'ok' | 'result' | 'error'> => ({
    schema: VRL_RESPONSE_SCHEMA,
    requestId,
    sessionId: options.sessionId,
    stateRevision,
  });
  const success = (requestId: string, result: unknown): VrlCommandResponse => ({ ...base(requestId), ok: true, result });
  const failure = (requestId: string, code: VrlCommandErrorCode, message: string): VrlCommandResponse => ({
    ...base(requestId),
    ok: false,
    error: { code, message },
  });

  async function run(request: VrlCommandRequest): Promise<VrlCommandResponse> {
    const { requestId } = request;
    try {
      switch (request.command) {
        case 'profile.inspect':
          return success(requestId, await options.inspectProfile());
        case 'tuning.get': {
          const { control } = request as { control?: string };
          return success(requestId, await required(options.getTuning, 'tuning.get')(control));
        }
        case 'analytics.region': {
          const { region } = request as { region: VrlRegionRequest };
          return success(requestId, await required(options.scanRegion, 'analytics.region')(region));
        }
        case 'autotune.explain':
          return success(requestId, await required(options.explainAutoTune, 'autotune.explain')());
        case 'tuning.set': {
          const { stateRevision: expected, mutation } = request as { stateRevision: number; mutation: VrlTuningMutation };
          if (expected !== stateRevision) {
            return failure(requestId, 'STATE_REVISION_CONFLICT', `Expected state revision ${stateRevision}, received ${expected}`);
          }
          const result = await required(options.setTuning, 'tuning.set')(mutation);
          stateRevision += 1;
          return success(requestId, result);
        }
        default:
          return failure(requestId, 'COMMAND_UNSUPPORTED', `Unsupported VRL command: ${request.command}`);
      }
    } catch (error) {
      return failure(requestId, 'COMMAND_FAILED', errorText(error));
    }
  }

  return {
    execute(request) {
      const answer = previous.then(() => run(request));
      previous = answer.catch(() => undefined);
      return answer;
    },
  };
}
