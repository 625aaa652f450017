// The dock and its workspaces: which one is open, the dock's height, the settings status line.
import type { VrlWorkspaceId } from '../../settings/vrlSettings';
import { DOCK_RESET_HEIGHT, clampDockHeight } from './dock';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export function createDockActions(live: VrlSettingsLiveState, ui: ShellUiState) {
  function setSettingsMessage(message: string) {
    ui.settingsMessage = message;
  }

  function openWorkspace(id: VrlWorkspaceId) {
    live.activeWorkspace = id;
    live.dockCollapsed = false;
  }

  function toggleDockCollapsed() {
    live.dockCollapsed = !live.dockCollapsed;
  }

  function setDockHeight(height: number) {
    live.dockHeight = clampDockHeight(height);
  }

  function resetWorkspaceMenu() {
    live.dockCollapsed = false;
    live.dockHeight = DOCK_RESET_HEIGHT;
    setSettingsMessage('Footer dock reset to workbench height.');
  }

  function openHelp() {
    window.dispatchEvent(new CustomEvent('veyra-relief-lab-help'));
    setSettingsMessage('Intro/help event dispatched.');
  }

  return { setSettingsMessage, openWorkspace, toggleDockCollapsed, setDockHeight, resetWorkspaceMenu, openHelp };
}
