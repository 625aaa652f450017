import { defineConfig, type Plugin } from 'vitest/config';
import vue from '@vitejs/plugin-vue';
import { HANG_GUARD_MS, TEST_GUARD_MS } from './src/testing/hangGuard';

/**
 * Single-file components compiled as the page runs them: Vitest transforms for the server, which
 * would give components server-rendering code. Their tests mount them with a small node renderer.
 */
function vueAsInPage(): Plugin {
  const plugin = vue() as Plugin & {
    load: { handler: (this: unknown, id: string, opt?: { ssr?: boolean }) => unknown };
    transform: { handler: (this: unknown, code: string, id: string, opt?: { ssr?: boolean }) => unknown };
  };
  const load = plugin.load.handler;
  const transform = plugin.transform.handler;
  plugin.load.handler = function (id, opt) {
    return load.call(this, id, { ...opt, ssr: false });
  };
  plugin.transform.handler = function (code, id, opt) {
    return transform.call(this, code, id, { ...opt, ssr: false });
  };
  return plugin;
}

export default defineConfig({
  plugins: [vueAsInPage()],
  // A test waits for what it needs; only a hang meets this limit (src/testing/hangGuard.ts).
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    testTimeout: TEST_GUARD_MS,
    hookTimeout: TEST_GUARD_MS,
    expect: { poll: { timeout: HANG_GUARD_MS } },
  },
});
