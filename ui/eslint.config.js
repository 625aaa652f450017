// The page's lint: Vue's style guide (essential and strongly recommended) for the components, and the
// type-aware checks that catch an unhandled case of a closed set or a promise nobody waits for.
import { defineConfig } from 'eslint/config';
import pluginVue from 'eslint-plugin-vue';
import tseslint from 'typescript-eslint';

const typeAwareRules = {
  '@typescript-eslint/switch-exhaustiveness-check': 'error',
  '@typescript-eslint/no-floating-promises': 'error',
  '@typescript-eslint/no-misused-promises': 'error',
};

export default defineConfig(
  { ignores: ['node_modules/', 'dist/', 'bench/', 'src/components.d.ts'] },
  ...pluginVue.configs['flat/strongly-recommended'],
  {
    // Both would break an element's text onto lines of its own, and the template compiler turns those
    // line breaks into spaces: "<span>\n  text\n</span>" renders " text ". What the page shows stays.
    rules: {
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
    },
  },
  {
    files: ['src/**/*.ts', 'e2e/**/*.ts', '*.config.ts'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: typeAwareRules,
  },
  {
    files: ['src/**/*.vue'],
    languageOptions: {
      parserOptions: { parser: tseslint.parser, projectService: true, tsconfigRootDir: import.meta.dirname, extraFileExtensions: ['.vue'] },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: typeAwareRules,
  },
);
