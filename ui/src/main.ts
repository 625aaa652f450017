import { createApp } from 'vue';
import App from './App.vue';
import VrlIcon from './app/shell/VrlIcon.vue';
import './styles/theme.css';

// The page is a desktop tool: the web view's own context menu has no place in it.
document.addEventListener('contextmenu', (event) => event.preventDefault());

createApp(App).component('VrlIcon', VrlIcon).mount('#app');
