// Run from ui/: npx vitest run --root .. --config bench/wiki-data/vitest.config.mjs
export default {
  test: {
    include: ['bench/wiki-data/**/*.bench.ts'],
    environment: 'node',
    globals: true,
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
};
