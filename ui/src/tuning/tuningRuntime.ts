/** Small helpers the Tuning workspace shares with AutoTune's tuner tabs. */
import { isPlainObject } from './tuningText';

export interface TuningFailureContext {
  phase: string;
  control?: string;
  value?: unknown;
  revision?: string;
}

export interface TuningFailure extends TuningFailureContext {
  message: string;
  code?: string;
}

export function describeTuningFailure(error: unknown, context: TuningFailureContext): TuningFailure {
  if (error instanceof Error) return { ...context, message: error.message || error.name };
  if (isPlainObject(error)) {
    const message = typeof error.message === 'string' && error.message.trim() !== '' ? error.message.trim() : JSON.stringify(error);
    return typeof error.code === 'string' ? { ...context, message, code: error.code } : { ...context, message };
  }
  return { ...context, message: error === undefined || error === null ? 'Unknown tuning failure' : String(error) };
}

/** What a slider shows: its text while dragged, when that is a number, else the committed value. */
export function sliderDraftNumber(text: string | undefined, committed: number): number {
  if (text === undefined) return committed;
  const number = Number(text);
  return Number.isFinite(number) ? number : committed;
}
