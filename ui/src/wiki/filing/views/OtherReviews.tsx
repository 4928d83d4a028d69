// The reviews of a language version and of a community-volume import.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { normaliseLanguageCode } from '../../pages/languages';
import { titleKey } from '../../store/links';
import { volumeOf } from '../../store/volumes';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { resolvePageRef } from '../envelopes';
import { SentenceDiff } from './BodyReview';
import type { InboxItem } from '../inboxCore';

type Obj = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function languageName(code: string, uiLang: string): string {
  try {
    return new Intl.DisplayNames([uiLang], { type: 'language' }).of(code) ?? code;
  } catch {
    return code;
  }
}

const ERRORS: Record<string, string> = {
  translation_target_unresolved: 'unresolved',
  translation_target_ambiguous: 'ambiguous',
  translation_lang_unrecognized: 'lang',
  translation_body_missing: 'body_missing',
};

export function TranslationReview({ item, wiki = wikiStore }: { item: InboxItem; wiki?: Wiki }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const p = (item.payload ?? {}) as Obj;
  const code = normaliseLanguageCode(text(p.lang));
  const lang = code ? languageName(code, i18n.language) : '';
  const title = text(p.title);
  const nodes = useWiki((s) => s.nodes, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const translations = useWiki((s) => s.translations, wiki);
  const stored = useMemo(() => {
    const ref = { title, ...(text(p.category_path).trim() ? { category_path: text(p.category_path) } : {}) };
    const pageId = title.trim() && code ? resolvePageRef(nodes.filter((n) => volumeOf(n) === activeId), ref) : null;
    return pageId ? translations.find((x) => x.id === `${pageId}:${code}`) : undefined;
  }, [title, p.category_path, code, nodes, activeId, translations]);

  async function add() {
    setBusy(true);
    setError(null);
    try {
      const id = await wiki.acceptTranslation(item);
      void navigate(`/node/${id}`);
    } catch (e) {
      const code = e instanceof Error ? ERRORS[e.message] : undefined;
      const s = wiki.get();
      const elsewhere = code === 'unresolved' && s.nodes.some((n) => volumeOf(n) !== s.activeTreeId && titleKey(n.title) === titleKey(title));
      setError(t(`ingest.translation.${elsewhere ? 'otherVolume' : code ?? 'failed'}`));
    } finally {
      setBusy(false);
    }
  }

  return (
    <section className="vz-ing-review" data-testid="translation-review">
      <h2 className="vz-ing-h2">{lang ? t('ingest.translation.title', { lang, title }) : t('ingest.translation.titleAny', { title })}</h2>
      <p className="vz-ing-muted">{t('ingest.translation.explain')}</p>
      <h3 className="vz-ing-h3">{t('ingest.translation.summary')}</h3>
      <p>{text(p.summary)}</p>
      <h3 className="vz-ing-h3">{t('ingest.translation.body')}</h3>
      <pre className="vz-ing-body">{text(p.body_md)}</pre>
      {stored && (
        <>
          <h3 className="vz-ing-h3">{t('ingest.translation.replaces', { lang })}</h3>
          <SentenceDiff before={stored.bodyMd} after={text(p.body_md)} empty={t('ingest.translation.same')} />
        </>
      )}
      {error && <p className="vz-ing-error" role="alert">{error}</p>}
      <div className="vz-ing-actions">
        <button type="button" className="vz-button" onClick={() => wiki.cancelInboxReview()}>{t('ingest.changeset.cancel')}</button>
        <button type="button" className="vz-button" disabled={busy} onClick={() => void wiki.discardInboxItem(item)}>{t('ingest.changeset.discard')}</button>
        <button type="button" className="vz-button vz-button-accent" disabled={busy} onClick={() => void add()}>
          {busy ? t('ingest.translation.adding') : t('ingest.translation.add')}
        </button>
      </div>
    </section>
  );
}

const IMPORT_ERRORS: Record<string, string> = { import_signin_required: 'import.signin', import_too_large: 'import.tooLarge' };

/** A community volume's import: it becomes the active volume, the current one moves to the shelf. */
export function ImportReview({ item, wiki = wikiStore }: { item: InboxItem; wiki?: Wiki }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<'import' | 'discard' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const p = (item.payload ?? {}) as Obj;
  async function run(kind: 'import' | 'discard') {
    setBusy(kind);
    setError(null);
    try {
      if (kind === 'import') await wiki.importCommunityVolume(item);
      else await wiki.discardInboxItem(item);
    } catch (e) {
      const key = kind === 'import' && e instanceof Error ? IMPORT_ERRORS[e.message] : undefined;
      setError(t(key ?? 'import.failed', { cap: 500 }));
    } finally {
      setBusy(null);
    }
  }
  return (
    <section className="vz-ing-review" data-testid="import-review">
      <h2 className="vz-ing-h2">{t('ingest.importReview.title', { title: text(p.title) })}</h2>
      <p className="vz-ing-muted">{t('ingest.importReview.moves')}</p>
      {error && <p className="vz-ing-error" role="alert">{error}</p>}
      <div className="vz-ing-actions">
        <button type="button" className="vz-button" onClick={() => wiki.cancelInboxReview()}>{t('ingest.changeset.cancel')}</button>
        <button type="button" className="vz-button" disabled={busy !== null} onClick={() => void run('discard')}>
          {busy === 'discard' ? t('import.discarding') : t('import.discard')}
        </button>
        <button type="button" className="vz-button vz-button-accent" disabled={busy !== null} onClick={() => void run('import')}>
          {busy === 'import' ? t('import.importing') : t('import.import')}
        </button>
      </div>
    </section>
  );
}
