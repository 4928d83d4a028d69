export default { test: { include: ['bench/sync/profile.bench.ts'], environment: 'node', globals: true, testTimeout: 1800000, hookTimeout: 600000 } };
