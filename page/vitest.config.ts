import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    // The frame's tests mount the whole application in jsdom; on a loaded two-core machine one
    // can take several seconds, and the default 5 s bound failed them there.
    testTimeout: 30_000,
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'phone/**/*.test.ts', 'phone/**/*.test.tsx'],
  },
});
