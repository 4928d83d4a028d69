import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { BrowserRouter } from 'react-router';
import { initI18n } from './i18n';
import { isDesktop } from './desktop/transport';
import { installChunkReload } from './frame/chunkReload';
import { desktopExtension, services } from './frame/registry';
import { installLinkHandlers } from './frame/links/links';
import { Shell } from './frame/Shell';
import { applyTheme, readTheme } from './frame/theme/theme';
import { provideWiki } from './app/wiki';
import './frame/styles.css';

applyTheme(readTheme());
provideWiki();
installChunkReload();
const texts = initI18n();

const desktopReady = isDesktop()
  ? import('./app/install').then((m) => m.installDesktop()).catch((e) => console.error('[desktop] install failed', e))
  : Promise.resolve();

void Promise.resolve()
  .then(() => services.startup.noteSignupSource?.())
  .catch(() => {});
installLinkHandlers(() => desktopExtension() ?? {});

void desktopReady.then(() => {
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <BrowserRouter>
        <I18nextProvider i18n={texts}>
          <Shell />
        </I18nextProvider>
      </BrowserRouter>
    </StrictMode>,
  );
});

