import { describe, expect, it } from 'vitest';
import { createSourceProfileService } from '../../core/sourceProfileService';
import { defaultVrlSettings } from '../../core/vrlSettings';
import { liveStateFromSettings } from '../../core/vrlSettingsCompose';
import { createShellStore } from './shellStore';

function store() {
  const service = createSourceProfileService({
    loadNativeSummary: async () => Promise.reject(new Error('no profiles here')),
    now: () => 1000,
  });
  return createShellStore({ service, now: () => 1_765_000_000_000 });
}

const generationOf = (s: ReturnType<typeof store>) => Number(s.revision.value.split(':').pop());

describe('shell store', () => {
  it('opens a workspace and expands the dock; the reset brings a collapsed dock back at 380 px', () => {
    const s = store();
    s.toggleDockCollapsed();
    s.openWorkspace('diagnostics');
    expect(s.live).toMatchObject({ activeWorkspace: 'diagnostics', dockCollapsed: false });
    s.toggleDockCollapsed();
    s.resetWorkspaceMenu();
    expect(s.live).toMatchObject({ dockCollapsed: false, dockHeight: 380 });
    expect(s.ui.settingsMessage).toBe('Footer dock reset to workbench height.');
  });

  it('clamps the Y level into a lower height limit, re-applies the target and raises the generation once', () => {
    const s = store();
    s.live.mapTarget.viewMode = 'cave-full';
    s.live.mapTarget.yLevel = 1500;
    s.live.render.previewHeightLimit = 2032;
    const before = generationOf(s);
    s.setPreviewHeightLimit(512);
    expect(s.live.mapTarget.yLevel).toBe(511);
    expect(s.app.value.sourceProfile.snapshot.yLevel).toBe(511);
    expect(s.app.value.session.sourceStackFingerprint).toMatch(/:view:cave-full:y:511$/);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('switches the Minecraft version into the session and keeps only a dimension the version lists', () => {
    const s = store();
    s.live.mapTarget.dimension = 'lithosphere:deep';
    const before = generationOf(s);
    s.setMinecraftVersion('1_20_6');
    expect(s.app.value.session.minecraftVersion).toBe('1_20_6');
    expect(s.live.mapTarget.dimension).toBe('minecraft:overworld');
    expect(s.app.value.session.sourceStackFingerprint.startsWith('profile:1.20.6:minecraft:overworld:')).toBe(true);
    expect(generationOf(s)).toBe(before + 1);
  });

  it('turns the structure filter on only when both stored flags say so, and writes it back into both', () => {
    const doc = defaultVrlSettings();
    doc.settings.search.structure.enabled = true;
    doc.settings.overlays.structurePins = false;
    const s = store();
    s.applySettingsToLive(liveStateFromSettings(doc));
    expect(s.live.structureFilter).toBe(false);
    s.live.structureFilter = true;
    const composed = s.composedSettings.value.settings;
    expect(composed.search.structure.enabled).toBe(true);
    expect(composed.overlays.structurePins).toBe(true);
  });

  it('ignores render progress of an older revision', () => {
    const s = store();
    const old = s.revision.value;
    s.softRefresh();
    s.onRenderProgress({ ...s.ui.mapProgress, revision: old, phase: 'complete' });
    expect(s.ui.mapProgress.phase).toBe('idle');
  });
});
