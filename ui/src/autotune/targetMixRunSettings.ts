/** The tuner's run settings as typed by the user, held to the ranges a run accepts. */

export const GRANULARITY_CHOICES: readonly number[] = [5, 2, 1, 0.5, 0.1, 0.05, 0.01, 0.005];

const limited = (value: number, min: number, max: number, fallback: number) =>
  !Number.isFinite(value) || value === 0 ? fallback : Math.min(max, Math.max(min, value));

export function runBudget(value: number): number {
  return limited(Math.round(value), 3, 5000, 30);
}

export function runRounds(value: number): number {
  return limited(Math.round(value), 1, 20, 2);
}

export function runGranularity(value: number): number {
  return limited(value, 0.005, 400, 50);
}

export function runScanSize(value: number): number {
  return limited(Math.round(value), 256, 8192, 1024);
}

/** The fixed choices, with the current value added and sorted when it is none of them. */
export function granularityChoices(current: number): number[] {
  return GRANULARITY_CHOICES.includes(current) ? [...GRANULARITY_CHOICES] : [...GRANULARITY_CHOICES, current].sort((a, b) => b - a);
}
