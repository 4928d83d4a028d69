// The reviews of a language version and of a community-volume import.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { normaliseLanguageCode } from '../../pages/languages';
import { titleKey } from '../../store/links';
import { volumeOf } from '../../store/volumes';
import { wikiStore, type Wiki } from '../../store';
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

/** The import itself belongs to the community volumes; here the item can be put back or discarded. */
export function ImportReview({ item, wiki = wikiStore }: { item: InboxItem; wiki?: Wiki }) {
  const { t } = useTranslation();
  const p = (item.payload ?? {}) as Obj;
  return (
    <section className="vz-ing-review" data-testid="import-review">
      <h2 className="vz-ing-h2">{t('ingest.importReview.title', { title: text(p.title) })}</h2>
      <p className="vz-ing-muted">{t('ingest.importReview.moves')}</p>
      <div className="vz-ing-actions">
        <button type="button" className="vz-button" onClick={() => wiki.cancelInboxReview()}>{t('ingest.changeset.cancel')}</button>
        <button type="button" className="vz-button" onClick={() => void wiki.discardInboxItem(item)}>{t('ingest.changeset.discard')}</button>
      </div>
    </section>
  );
}
