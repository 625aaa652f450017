// The tables of cases in contract/cases/ for the rules both sides compute; the native tests iterate
// the same files.
import { readFileSync } from 'node:fs';

export function readContractCases<T>(file: 'seed_text.json' | 'revision.json'): T {
  return JSON.parse(readFileSync(new URL(`../../../contract/cases/${file}`, import.meta.url), 'utf8')) as T;
}
