// What a tab shows: a web tab, a saved web page, or the file's viewer or editor by its kind,
// with the outside-file bar over files from outside the workspace.
import { Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { capabilities } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { extensionOf, fileKind, isSavedWebPage, type FileKind } from '../files/kind';
import { BUILT_IN_LANGUAGES, MORE_LANGUAGE_COUNT } from '../files/languages';
import { OutsideFileBar } from '../opened/OutsideFileBar';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import { openableKinds, paneFor, webPaneComponent } from '../panes/registry';
import { sourcesRuntime } from '../runtime';
import { isWebKey, webId } from '../state/sourcesState';

/** Joins items with the language's separators: ", " between and ", and " before the last. */
export function joinList(t: TFunction, items: string[]): string {
  if (items.length <= 1) return items.join('');
  return items.slice(0, -1).join(t('desktop.sources.list.separator')) + t('desktop.sources.list.last') + items[items.length - 1];
}

/** The "can't be opened yet" text, naming the kinds that have a pane. */
export function cannotOpenText(t: TFunction, kinds: FileKind[]): string {
  const languages = joinList(t, [
    ...BUILT_IN_LANGUAGES.map((l) => l.label),
    t('desktop.sources.kinds.moreLanguages', { count: MORE_LANGUAGE_COUNT }),
  ]);
  const types = kinds.map((k) => t(`desktop.sources.kinds.${k}`, { languages }));
  return t('desktop.sources.cannotOpen', { types: joinList(t, types) });
}

function FileContent({ tabKey, active }: { tabKey: string; active: boolean }) {
  const { t } = useTranslation();
  const kind = fileKind(outsidePath(tabKey));
  const Pane = paneFor(kind);
  if (!Pane) return <div className="vz-pane-message">{cannotOpenText(t, openableKinds())}</div>;
  return (
    <Suspense fallback={<div className="vz-pane-message" aria-busy="true" />}>
      <Pane tabKey={tabKey} kind={kind} active={active} />
    </Suspense>
  );
}

export function TabContent({ tabKey, active }: { tabKey: string; active: boolean }) {
  const { t } = useTranslation();
  const caps = useStore(capabilities);
  const web = useStore(sourcesRuntime().state.store).web;
  const Web = webPaneComponent();
  if (isWebKey(tabKey)) {
    return Web ? (
      <Suspense fallback={null}>
        <Web tabKey={tabKey} url={web[webId(tabKey)]?.url ?? null} active={active} />
      </Suspense>
    ) : (
      <div className="vz-pane-message" />
    );
  }
  if (isOutsideKey(tabKey)) {
    return (
      <div className="vz-tab-column">
        <OutsideFileBar tabKey={tabKey} />
        <div className="vz-tab-body">
          <FileContent tabKey={tabKey} active={active} />
        </div>
      </div>
    );
  }
  if (isSavedWebPage(tabKey, caps.webSaveFormat)) {
    const mhtml = ['mhtml', 'mht'].includes(extensionOf(tabKey));
    if (mhtml && !caps.openMhtml) return <div className="vz-pane-message">{t('desktop.sources.savedPageMhtml')}</div>;
    if (Web) {
      return (
        <Suspense fallback={null}>
          <Web tabKey={tabKey} url={null} active={active} />
        </Suspense>
      );
    }
  }
  return <FileContent tabKey={tabKey} active={active} />;
}
