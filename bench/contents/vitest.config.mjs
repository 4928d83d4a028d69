// Run from ui/: npx vitest run --root .. --config bench/contents/vitest.config.mjs
export default {
  test: {
    include: ['bench/contents/**/*.bench.tsx'],
    environment: 'happy-dom',
    testTimeout: 900_000,
    hookTimeout: 900_000,
  },
  esbuild: { jsx: 'automatic' },
};
