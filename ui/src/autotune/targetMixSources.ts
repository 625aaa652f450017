/**
 * Which sources a target-mix run may move and in what order: the workbench's source groups, the
 * biome source's owner, and whether climate bands reach the game at all.
 */
import type { TuningStack } from '../tuning/tuningCatalog';
import type { AutoTuneShellContext } from './autoTuneShellContext';
import { biomeSourceOwnerNamespace, collectBiomeSourceBiomes } from './biomeSourceOwner';
import type { TargetMixTabState } from './targetMixTabState';

export const BAND_MOD_PATTERN = /terrablender|biolith/i;

export function createTargetMixSources(context: AutoTuneShellContext, state: TargetMixTabState) {
  function workingStack(): TuningStack | undefined {
    return context.tuningPayload() ?? context.baselineTuningPayload();
  }

  function stackBiomes(): string[] {
    return collectBiomeSourceBiomes(workingStack()?.biomeSourceJson ?? null);
  }

  /** TerraBlender or Biolith replace the biome source in-game: band edits only reach the preview. */
  function bandMods(): string[] {
    const sources = context.sourceProfileSummary()?.previewSources ?? [];
    return sources
      .filter((source) => (source.kind === 'mod_jar' || source.key.startsWith('mod_jar:')) && BAND_MOD_PATTERN.test(`${source.name ?? ''} ${source.key}`))
      .map((source) => source.name ?? source.key);
  }

  function bandsDisabled(): boolean {
    return bandMods().length > 0 && !state.forceBands;
  }

  function owner(): string {
    const stack = context.appliedTuningPayload() ?? context.baselineTuningPayload() ?? context.tuningPayload();
    return stack ? biomeSourceOwnerNamespace(stack.biomeSourceJson) : 'minecraft';
  }

  function sourceTokens(): string[] {
    const groups = context.tuningWorkbench()?.groups ?? [];
    const tokens = groups.map((group) => group.id).filter((id) => id !== 'minecraft' && id !== 'biome_source' && id !== 'noise_settings');
    tokens.sort();
    return owner() === 'minecraft' ? ['biome_source', ...tokens, 'minecraft'] : tokens;
  }

  function sourceLabel(token: string): string {
    if (token === 'biome_source') return 'Climate bands (vanilla biome source)';
    return token === owner() ? `${token} (incl. its climate bands)` : token;
  }

  function sourceToggleDisabled(token: string): boolean {
    return token === 'minecraft' && owner() !== 'minecraft';
  }

  function toggleSource(token: string): void {
    if (sourceToggleDisabled(token)) return;
    const index = state.sourcePriority.indexOf(token);
    state.sourcePriority = index >= 0 ? state.sourcePriority.filter((t) => t !== token) : [...state.sourcePriority, token];
  }

  function moveSource(token: string, direction: -1 | 1): void {
    const list = [...state.sourcePriority];
    const index = list.indexOf(token);
    const other = index + direction;
    if (index < 0 || other < 0 || other >= list.length) return;
    [list[index], list[other]] = [list[other]!, list[index]!];
    state.sourcePriority = list;
  }

  return { stackBiomes, bandMods, bandsDisabled, owner, sourceTokens, sourceLabel, sourceToggleDisabled, toggleSource, moveSource };
}
