import { defineConfig } from 'vitest/config';
import { HANG_GUARD_MS, TEST_GUARD_MS } from './src/testing/hangGuard';

// End-to-end tests: the desktop program with a temporary home, driven through headless Chromium.
// A test waits for what it needs; only a hang meets these limits (src/testing/hangGuard.ts).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    setupFiles: ['e2e/removeHomes.setup.ts'],
    environment: 'node',
    testTimeout: TEST_GUARD_MS,
    hookTimeout: TEST_GUARD_MS,
    expect: { poll: { timeout: HANG_GUARD_MS } },
    fileParallelism: false,
  },
});
