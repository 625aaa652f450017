import { defineConfig } from 'vitest/config';

// End-to-end tests: the desktop program with a temporary home, driven through headless Chromium.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
