import { Suspense, lazy, useContext, useEffect, useMemo, useRef, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Route, Routes, useLocation } from 'react-router';
import { isLanguage } from '../i18n';
import { desktopExtension, services, type ViewLoader } from './registry';
import { FrameLocation } from './frameLocation';
import { useStore } from '../shared/store';

/** Route paths inside the layout; each view's code is loaded on first use. */
export const FRAME_ROUTES = ['/', '/toc', '/internalize', '/ingest', '/node/:id', '/settings', '/account', '/licenses'] as const;
export const CONSENT_ROUTE = 'oauth/consent';

const Missing: ComponentType = () => <div className="vz-view-empty" />;

const lazyCache = new Map<string, ComponentType>();
function viewFor(key: string, load: ViewLoader | undefined): ComponentType {
  if (!load) return Missing;
  let C = lazyCache.get(key);
  if (!C) lazyCache.set(key, (C = lazy(load)));
  return C;
}

export function LoadingPlaceholder() {
  return (
    <div className="vz-placeholder" data-boot-placeholder="">
      Varzo…
    </div>
  );
}

export function LoadFailed({ error }: { error: string }) {
  const { t } = useTranslation();
  return (
    <div className="vz-load-failed" role="alert">
      <h1>{t('app.loadFailedTitle')}</h1>
      <p>{t('app.loadFailedBody')}</p>
      <details>
        <summary>{t('app.loadFailedDetails')}</summary>
        <pre>{error}</pre>
      </details>
    </div>
  );
}

function WebLayout({ children }: { children?: ReactNode }) {
  return <main className="vz-web">{children}</main>;
}

function Routed({ C }: { C: ComponentType }) {
  return (
    <Suspense fallback={null}>
      <C />
    </Suspense>
  );
}

function FrameRoutes({ routes }: { routes: { path: string; C: ComponentType }[] }) {
  const here = useLocation();
  const location = useContext(FrameLocation) ?? here;
  return (
    <Routes location={location}>
      {routes.map(({ path, C }) => (
        <Route key={path} path={path} element={<Routed C={C} />} />
      ))}
      <Route path="*" element={<Missing />} />
    </Routes>
  );
}

function Slot({ name }: { name: keyof typeof services.slots }) {
  const C = services.slots[name];
  return C ? <C /> : null;
}

/** Draws the placeholder until the wiki has loaded, then the failure screen or the routes. */
export function Shell() {
  const wiki = useStore(services.wiki.state);
  const { i18n } = useTranslation();
  const started = useRef(false);

  useEffect(() => {
    if (!wiki.hydrated && !started.current) {
      started.current = true;
      services.wiki.hydrate().catch(() => {});
    }
  }, [wiki.hydrated]);

  const lang = i18n.language;
  const lastLang = useRef(lang);
  useEffect(() => {
    if (lastLang.current === lang) return;
    lastLang.current = lang;
    if (wiki.hydrated && isLanguage(lang)) void services.wiki.relanguageOnboarding(lang);
  }, [lang, wiki.hydrated]);

  const extra = desktopExtension()?.routes ?? [];
  const routes = useMemo(
    () => [
      ...FRAME_ROUTES.map((path) => ({ path, C: viewFor(path, services.views[path]) })),
      ...extra.map((r) => ({ path: r.path, C: viewFor(r.path, r.load) })),
    ],
    [extra],
  );

  if (!wiki.hydrated) return <LoadingPlaceholder />;
  if (wiki.hydrateError !== null) return <LoadFailed error={wiki.hydrateError} />;
  const Layout = desktopExtension()?.Layout ?? WebLayout;
  const Consent = viewFor(CONSENT_ROUTE, services.views[CONSENT_ROUTE]);
  return (
    <>
      <Routes>
        <Route path={CONSENT_ROUTE} element={<Routed C={Consent} />} />
        <Route
          path="*"
          element={
            <Layout>
              <FrameRoutes routes={routes} />
            </Layout>
          }
        />
      </Routes>
      <Slot name="WikiSearchPopover" />
      <Slot name="SessionHandling" />
    </>
  );
}
