import type VrlIcon from './app/shell/VrlIcon.vue';

declare module 'vue' {
  interface GlobalComponents {
    VrlIcon: typeof VrlIcon;
  }
}

export {};
