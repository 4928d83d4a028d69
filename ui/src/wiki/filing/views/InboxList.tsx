// The inbox list, its empty and unreachable states, and the automatic-import notices.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { openWithSystem } from '../../../frame/links/links';
import { normaliseLanguageCode } from '../../pages/languages';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { fromOtherVolume } from '../envelopes';
import type { InboxItem } from '../inboxCore';
import type { ChatbotConnection } from '../context';
import { CONNECT_GUIDE_PATH, itemKind, itemTitle, opCount, pageCount, relativeTime, siteLink, sourceLabel, type ItemKind } from '../items';
import { tour } from '../../../frame/tour/tour';
import { languageName } from './OtherReviews';

const ICONS: Record<ItemKind, string> = {
  conversation: 'M4 5h16v10H8l-4 4z',
  changeset: 'M5 19l4-1 10-10-3-3L6 15zM14 6l3 3',
  import: 'M12 4v11m0 0-4-4m4 4 4-4M5 19h14',
  translation: 'M4 5h9M8.5 5c0 5-2 8-4.5 10m2-6c1.5 3 4 5 7 6M13 19l4-9 4 9m-6.5-3h5',
};

function sizeText(item: InboxItem, t: (k: string, o?: Record<string, unknown>) => string, lang: string): string {
  const kind = itemKind(item);
  if (kind === 'translation') {
    const code = normaliseLanguageCode(String((item.payload as { lang?: unknown }).lang ?? ''));
    return code ? t('ingest.list.langVersion', { lang: languageName(code, lang) }) : t('ingest.list.translation');
  }
  if (kind === 'import') return t('ingest.list.communityVolume');
  if (kind === 'changeset') return t('ingest.list.changes', { count: opCount(item) });
  return t('ingest.list.pages', { count: pageCount(item) });
}

export function InboxList({ wiki = wikiStore, pulling, onRetry }: { wiki?: Wiki; pulling: boolean; onRetry(): void }) {
  const { t, i18n } = useTranslation();
  const items = useWiki((s) => s.inboxItems, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const unreachable = useWiki((s) => s.inboxUnreachable, wiki);
  const since = useWiki((s) => s.autoImportSince, wiki);
  const notices = useWiki((s) => s.autoImportNotices, wiki);
  const imported = useWiki((s) => s.autoImportedCount, wiki);
  const [picker, setPicker] = useState(false);
  const empty = items.length === 0;
  const [connection, setConnection] = useState<ChatbotConnection | null>(null);
  useEffect(() => {
    if (!empty) return;
    let live = true;
    void wiki.chatbotConnection().then((c) => live && setConnection(c));
    return () => {
      live = false;
    };
  }, [empty, wiki]);
  const links = wiki.connectLinks();
  const choices = ([
    ['chatgpt', links?.chatgptAppUrl ?? ''],
    ['claude', links?.makerSiteUrl ? siteLink(links.makerSiteUrl, i18n.language, CONNECT_GUIDE_PATH, 'claude') : ''],
    ['others', links?.makerSiteUrl ? siteLink(links.makerSiteUrl, i18n.language, CONNECT_GUIDE_PATH, 'other') : ''],
  ] as const).filter(([, url]) => url !== '');
  const retry = (
    <button type="button" className="vz-button" disabled={pulling} onClick={onRetry}>
      {pulling ? t('ingest.list.syncing') : t('ingest.list.retry')}
    </button>
  );
  const quote = (list: readonly string[]) => list.map((p) => `“${p}”`).join(', ');

  return (
    <section className="vz-ing-list" data-testid="inbox-list" data-tour="messages">
      {unreachable && items.length > 0 && (
        <p className="vz-ing-warn">{t('ingest.list.unreachable')} {retry}</p>
      )}
      {items.length === 0 && unreachable && (
        <div className="vz-ing-empty">
          <h2 className="vz-ing-h2">{t('ingest.list.unreachableTitle')}</h2>
          <p>{t('ingest.list.unreachableBody')}</p>
          {retry}
        </div>
      )}
      {items.length === 0 && !unreachable && (
        <div className="vz-ing-empty" data-testid="inbox-empty">
          <h2 className="vz-ing-h2">{t('ingest.list.empty')}</h2>
          {connection === 'connected' ? (
            <p className="vz-ing-muted">{t('ingest.list.connected')}</p>
          ) : (
            <p className="vz-ing-muted">{t('ingest.list.emptyBody')}</p>
          )}
          {connection !== null && connection !== 'connected' && choices.length > 0 && (
            <button type="button" className="vz-button vz-button-accent" onClick={() => setPicker((v) => !v)}>{t('ingest.list.connect')}</button>
          )}
          {picker && connection !== 'connected' && (
            <div className="vz-ing-connect" role="group" aria-label={t('ingest.list.whichAi')}>
              <h3 className="vz-ing-h3">{t('ingest.list.whichAi')}</h3>
              {choices.map(([key, url]) => (
                <button key={key} type="button" className="vz-ing-connect-row" onClick={() => openWithSystem(url)}>
                  <strong>{t(`ingest.list.${key}`)}</strong>
                  <span className="vz-ing-muted">{t(`ingest.list.${key}Hint`)}</span>
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      <ul className="vz-ing-items">
        {items.map((item) => {
          const kind = itemKind(item);
          return (
            <li key={item.id}>
              <button type="button" className="vz-ing-item" data-testid="inbox-item" onClick={() => {
                  wiki.beginInboxReview(item.id);
                  tour.notify('reviewing');
                }}>
                <svg className="vz-ing-icon" viewBox="0 0 24 24" aria-label={t(`ingest.list.kind.${kind}`)} role="img">
                  <path d={ICONS[kind]} fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
                </svg>
                <span className="vz-ing-item-main">
                  <span className="vz-ing-item-title">{itemTitle(item, t('ingest.list.conversation'), t('ingest.list.proposedChanges'))}</span>
                  <span className="vz-ing-muted">
                    {sourceLabel(item.source)} · {sizeText(item, t, i18n.language)} · {relativeTime(item.createdAt, i18n.language)}
                  </span>
                </span>
                {kind !== 'import' && fromOtherVolume(item, trees, activeId) && <span className="vz-ing-chip">{t('ingest.list.otherVolume')}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      {since !== null && (
        <div className="vz-ing-notices" data-testid="auto-notices">
          {notices.map((n) => (
            <p key={n.id} className="vz-ing-muted">
              {n.held ? t(`ingest.notice.${n.reason ?? 'failed'}`, { title: n.title, pages: quote(n.lockedPages) }) : t('ingest.notice.partial', { title: n.title, pages: quote(n.lockedPages) })}
            </p>
          ))}
          {imported > 0 && <p className="vz-ing-muted">{t('ingest.notice.imported', { count: imported })}</p>}
        </div>
      )}
    </section>
  );
}
