// @vitest-environment node
import { repositorySuite } from '../testing/repositorySuite';
import { createDesktopHarness } from '../testing/desktopHarness';

repositorySuite('DesktopRepository', async () => {
  const h = await createDesktopHarness();
  return { repo: h.window(), dispose: () => h.dispose() };
});
