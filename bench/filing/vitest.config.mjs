// Run from ui/: npx vitest run --root .. --config bench/filing/vitest.config.mjs
export default {
  test: {
    include: ['bench/filing/**/*.bench.ts'],
    environment: 'node',
    globals: true,
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
};
