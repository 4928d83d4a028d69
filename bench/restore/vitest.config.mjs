// Run from ui/: npx vitest run --root .. --config bench/restore/vitest.config.mjs
export default {
  test: {
    include: ['bench/restore/**/*.bench.ts'],
    environment: 'node',
    globals: true,
    testTimeout: 900_000,
    hookTimeout: 900_000,
  },
};
