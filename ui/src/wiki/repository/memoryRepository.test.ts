// @vitest-environment node
import { MemoryRepository } from './memoryRepository';
import { repositorySuite } from '../testing/repositorySuite';

repositorySuite('MemoryRepository', async () => ({ repo: new MemoryRepository(), dispose() {} }));
