import { createApp } from 'vue';
import App from './App.vue';
import VrlIcon from './app/shell/VrlIcon.vue';
import { openPageSampleTileStore } from './map/persistentSampleTileCache';
import './styles/theme.css';

// The page is a desktop tool: the web view's own context menu has no place in it.
document.addEventListener('contextmenu', (event) => event.preventDefault());

// The stored tiles' database opens while the page is built.
void openPageSampleTileStore();

createApp(App).component('VrlIcon', VrlIcon).mount('#app');
