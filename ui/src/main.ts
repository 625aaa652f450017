import { createApp, type App as VueApp } from 'vue';
import App from './App.vue';
import VrlIcon from './app/shell/VrlIcon.vue';
import PageInactiveNotice from './app/PageInactiveNotice.vue';
import { claimActivePage } from './app/activePage';
import { getNativeBridge } from './bridge/nativeBridge';
import { openPageSampleTileStore } from './map/persistentSampleTileCache';
import './styles/theme.css';

// The page is a desktop tool: the web view's own context menu has no place in it.
document.addEventListener('contextmenu', (event) => event.preventDefault());

let shell: VueApp | undefined;

// Claimed before the page is built or sends anything: the page it takes over from stops first,
// so this one reads what that one last stored.
const page = claimActivePage({
  locks: 'locks' in navigator ? navigator.locks : undefined,
  reload: () => location.reload(),
  goQuiet: () => {
    // The bridge first: whatever the shell still runs while it is taken down sends nothing.
    getNativeBridge().goQuiet();
    shell?.unmount();
    createApp(PageInactiveNotice, { onUseHere: () => void page.useHere() }).mount('#app');
  },
});

void page.active.then(() => {
  // The stored tiles' database opens while the page is built.
  void openPageSampleTileStore();
  shell = createApp(App).component('VrlIcon', VrlIcon);
  shell.mount('#app');
});
