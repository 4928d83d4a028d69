// Run from ui/: npx vitest run --root .. --config bench/sync/vitest.config.mjs
export default {
  test: {
    include: ['bench/sync/**/*.bench.ts'],
    environment: 'node',
    globals: true,
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
  },
};
