// The publish dialog of the bookshelf: details prefilled from the drafted overview (or, for a
// republication, from the community row), a preview of what becomes public, and the publication.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useWiki, wikiStore, type Wiki } from '../store';
import { volumeOf } from '../store/volumes';
import { readKey } from '../memory/storage';
import { chapterSummaries, communityDisciplines, DISCIPLINE_KEYS, draftVolumeOverview, overviewLanguage, type Discipline } from './overview';
import { VolumeTooLargeError } from './snapshot';
import { Confirm } from '../contents/toc/dialogs';
import { openWithSystem } from '../../frame/links/links';
import './community.css';

export const KNOWLEDGE_LANG_KEY = 'varzo.knowledgeLang';

type Field = 'title' | 'description' | 'tags' | 'category' | 'language';

/** Tags read back from the field: split at "," or "，", trimmed, repeats dropped. */
export function readTags(text: string): string[] {
  const out: string[] = [];
  for (const t of text.split(/[,，]/).map((x) => x.trim())) if (t !== '' && !out.includes(t)) out.push(t);
  return out;
}

export function PublishDialog({ volumeId, wiki = wikiStore, onClose }: { volumeId: string; wiki?: Wiki; onClose(): void }) {
  const { t, i18n } = useTranslation();
  const tree = useWiki((s) => s.trees.find((x) => x.id === volumeId), wiki);
  const nodes = useWiki((s) => s.nodes, wiki);
  const quizzes = useWiki((s) => s.quizzes, wiki);
  const pages = useMemo(() => nodes.filter((n) => volumeOf(n) === volumeId), [nodes, volumeId]);
  const republish = !!tree?.publishedVolumeId;
  const knowledgeLang = readKey(wiki.storage, KNOWLEDGE_LANG_KEY);
  const draft = useMemo(() => draftVolumeOverview(pages, overviewLanguage(knowledgeLang, i18n.language)), [pages, knowledgeLang, i18n.language]);
  const chapters = useMemo(() => chapterSummaries(pages), [pages]);
  const [values, setValues] = useState<Record<Field, string>>(() => ({
    title: tree?.name || draft.title, description: draft.description, tags: draft.tags.join(', '),
    category: republish ? '' : draft.discipline, language: knowledgeLang?.trim() || 'English',
  }));
  const [edited, setEdited] = useState<Set<Field>>(new Set());
  const [author, setAuthor] = useState('');
  const [step, setStep] = useState<'details' | 'preview' | 'done'>('details');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [chosenCategory, setChosenCategory] = useState(false);

  useEffect(() => {
    const c = wiki.communityService();
    if (!c) return;
    let live = true;
    void (async () => {
      const name = await wiki.communityAuthor().catch(() => null);
      if (live && name) setAuthor(name);
      if (!republish || !tree?.publishedVolumeId) return;
      const row = await c.volume(tree.publishedVolumeId).catch(() => null);
      if (!live || !row) return;
      setValues((v) => ({
        ...v,
        ...(edited.has('title') ? {} : { title: row.title }),
        ...(edited.has('description') ? {} : { description: row.description }),
        ...(edited.has('language') ? {} : { language: row.language }),
        ...(edited.has('category') ? {} : { category: row.discipline }),
      }));
      if (!edited.has('category') && row.discipline) setChosenCategory(true);
    })();
    return () => {
      live = false;
    };
    // The row fills only the fields untouched when it arrives.
  }, [wiki, republish, tree?.publishedVolumeId]);

  const change = (f: Field, v: string) => {
    setValues((x) => ({ ...x, [f]: v }));
    setEdited((e) => new Set(e).add(f));
    if (f === 'category') setChosenCategory(true);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || busy) return;
      e.preventDefault();
      if (step === 'preview') setStep('details');
      else onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [step, busy, onClose]);

  async function preview() {
    setError(null);
    await wiki.ensureVolumeLoaded(volumeId).catch(() => {});
    setStep('preview');
  }

  async function publish() {
    setError(null);
    if (wiki.onlyStarterPages(volumeId)) {
      setError(t('community.publish.starterOnly'));
      return;
    }
    setBusy(true);
    try {
      await wiki.publishVolumeToCommunity(volumeId, {
        title: values.title.trim(), description: values.description.trim(), language: values.language.trim() || 'English',
        tags: readTags(values.tags), authorName: author.trim() || null,
        ...(chosenCategory && values.category ? { discipline: values.category } : {}),
      });
      setStep('done');
    } catch (e) {
      setError(e instanceof VolumeTooLargeError ? t('community.publish.tooLarge') : e instanceof Error && e.message ? e.message : t('community.publish.failed'));
    } finally {
      setBusy(false);
    }
  }

  const quizCount = quizzes.filter((q) => pages.some((p) => p.id === q.nodeId)).length;
  const stats = [t('community.publish.stats.pages', { count: pages.length }), t('community.publish.stats.quizzes', { count: quizCount }), t('community.publish.stats.chapters', { count: chapters.filter((c) => c.name !== '').length })];
  const disciplineText = values.category ? t(`community.publish.disciplines.${DISCIPLINE_KEYS[values.category as Discipline] ?? 'others'}`) : '';

  return (
    <div className="vz-pub-backdrop" role="presentation">
      <div className="vz-pub" role="dialog" aria-modal="true" aria-label={t(republish ? 'community.publish.titleUpdate' : 'community.publish.title')} data-publish-dialog>
        <h2>{t(republish ? 'community.publish.titleUpdate' : 'community.publish.title')}</h2>
        {step !== 'done' && (
          <ol className="vz-pub-steps">
            <li aria-current={step === 'details'}>{t('community.publish.steps.details')}</li>
            <li aria-current={step === 'preview'}>{t('community.publish.steps.preview')}</li>
          </ol>
        )}
        {step === 'details' && (
          <div className="vz-pub-form">
            <label>{t('community.publish.labels.title')}<input value={values.title} placeholder={t('community.publish.placeholders.title')} onChange={(e) => change('title', e.target.value)} data-field="title" /></label>
            <label>{t('community.publish.labels.description')}<textarea value={values.description} placeholder={t('community.publish.placeholders.description')} onChange={(e) => change('description', e.target.value)} data-field="description" /></label>
            <label>{t('community.publish.labels.tags')}<input value={values.tags} placeholder={t('community.publish.placeholders.tags')} onChange={(e) => change('tags', e.target.value)} data-field="tags" /></label>
            <label>{t('community.publish.labels.category')}
              <select value={values.category} onChange={(e) => change('category', e.target.value)} data-field="category">
                {republish && <option value="" />}
                {communityDisciplines.map((d) => <option key={d} value={d}>{t(`community.publish.disciplines.${DISCIPLINE_KEYS[d]}`)}</option>)}
              </select>
            </label>
            <label>{t('community.publish.labels.language')}<input value={values.language} onChange={(e) => change('language', e.target.value)} data-field="language" /></label>
            <label>{t('community.publish.labels.author')}<input value={author} readOnly data-field="author" /></label>
            <p className="vz-pub-consent">{t('community.publish.consent')}</p>
          </div>
        )}
        {step === 'preview' && (
          <div className="vz-pub-preview" data-publish-preview>
            <h3>{t('community.publish.previewTitle')}</h3>
            <p className="vz-pub-site">{t('community.publish.site')}</p>
            <p className="vz-pub-name">{values.title.trim()}</p>
            <p className="vz-pub-meta">{[author.trim(), disciplineText, values.language.trim() || 'English'].filter((x) => x !== '').join(' · ')}</p>
            <p className="vz-pub-meta">{stats.join(' · ')}</p>
            {values.description.trim() && <p>{values.description.trim()}</p>}
            {readTags(values.tags).length > 0 && <p className="vz-pub-tags">{readTags(values.tags).map((x) => <span key={x}>{x}</span>)}</p>}
            <ul className="vz-pub-chapters">
              {chapters.slice(0, 4).map((c) => <li key={c.name}>{c.name || t('community.publish.noChapter')} · {t('community.publish.chapterPages', { count: c.count })}</li>)}
              {chapters.length > 4 && <li>{t('community.publish.moreChapters', { count: chapters.length - 4 })}</li>}
            </ul>
            <dl>
              <dt>{t('community.publish.public')}</dt><dd>{t('community.publish.publicList')}</dd>
              <dt>{t('community.publish.private')}</dt><dd>{t('community.publish.privateList')}</dd>
            </dl>
          </div>
        )}
        {step === 'done' && <p className="vz-pub-done" role="status">{t('community.publish.done')}</p>}
        {error && <p className="vz-pub-error" role="alert">{error}</p>}
        <div className="vz-pub-actions">
          {step === 'details' && (
            <>
              <button type="button" className="vz-button" onClick={onClose}>{t('community.publish.close')}</button>
              <button type="button" className="vz-button vz-button-accent" disabled={values.title.trim() === ''} onClick={() => void preview()}>{t('community.publish.preview')}</button>
            </>
          )}
          {step === 'preview' && (
            <>
              <button type="button" className="vz-button" disabled={busy} onClick={() => setStep('details')}>{t('community.publish.back')}</button>
              <button type="button" className="vz-button vz-button-accent" disabled={busy} onClick={() => void publish()}>
                {busy ? t('community.publish.publishing') : t(republish ? 'community.publish.update' : 'community.publish.confirm')}
              </button>
            </>
          )}
          {step === 'done' && (
            <>
              <ManageButton wiki={wiki} className="vz-button" />
              <button type="button" className="vz-button vz-button-accent" onClick={onClose}>{t('community.publish.close')}</button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

/** "Manage published volumes": the community site's account page in the system browser. */
function ManageButton({ wiki, className, onDone }: { wiki: Wiki; className: string; onDone?(): void }) {
  const { t, i18n } = useTranslation();
  const page = wiki.communityAccountPage(i18n.language);
  if (!page) return null;
  return (
    <button type="button" className={className} role={onDone ? 'menuitem' : undefined} data-manage-volumes onClick={() => {
        onDone?.();
        void openWithSystem(page);
      }}>
      {t('community.shelf.manageVolumes')}
    </button>
  );
}

/** Whether a user is signed in to the community service (null until known); asked again when the store's user changes. */
function useSignedIn(wiki: Wiki): boolean | null {
  const user = useWiki((s) => s.user, wiki);
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void wiki.communitySignedIn().then((v) => live && setSignedIn(v), () => live && setSignedIn(false));
    return () => {
      live = false;
    };
  }, [wiki, user]);
  return signedIn;
}

/**
 * A volume's publish control on the bookshelf, shown while a user is signed in and the volume has
 * pages. Unpublished: "Publish" (a button in the active row, a menu of one entry on a shelved
 * one). Published: a menu to manage, update or unpublish.
 */
export function PublishControl({ volumeId, active, wiki = wikiStore }: { volumeId: string; active: boolean; wiki?: Wiki }) {
  const { t } = useTranslation();
  const [dialog, setDialog] = useState<'publish' | 'unpublish' | null>(null);
  const [menu, setMenu] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signedIn = useSignedIn(wiki);
  const published = useWiki((s) => !!s.trees.find((x) => x.id === volumeId)?.publishedVolumeId, wiki);
  const hasPages = useWiki((s) => s.nodes.some((n) => volumeOf(n) === volumeId), wiki) || wiki.treeNodeCount(volumeId) > 0;
  if (!wiki.communityService() || !hasPages) return null;
  // Signed out, the control stays away; the empty mark tells that the service was asked.
  if (!signedIn) return signedIn === false ? <span hidden data-publish-control={volumeId} data-signed-out="" /> : null;
  const pick = (next: 'publish' | 'unpublish') => {
    setMenu(false);
    setDialog(next);
  };
  return (
    <span className="vz-pub-control" data-publish-control={volumeId}>
      {!published && active ? (
        <button type="button" className="qv-btn" title={t('community.shelf.publishHint')} data-publish-open onClick={() => setDialog('publish')}>
          {t('community.shelf.publish')}
        </button>
      ) : (
        <button type="button" className="qv-btn" aria-haspopup="menu" aria-expanded={menu} title={t('community.shelf.menu')} data-publish-menu onClick={() => setMenu((m) => !m)}>
          {published ? t('community.shelf.published') : '⋯'}
        </button>
      )}
      {menu && (
        <span className="vz-pub-menu" role="menu" aria-label={t('community.shelf.menu')} onKeyDown={(e) => e.key === 'Escape' && setMenu(false)}>
          {published ? (
            <>
              <ManageButton wiki={wiki} className="vz-pub-menu-item" onDone={() => setMenu(false)} />
              <button type="button" role="menuitem" className="vz-pub-menu-item" onClick={() => pick('publish')}>{t('community.shelf.updateVersion')}</button>
              <button type="button" role="menuitem" className="vz-pub-menu-item vz-pub-danger" onClick={() => pick('unpublish')}>{t('community.shelf.unpublish')}</button>
            </>
          ) : (
            <button type="button" role="menuitem" className="vz-pub-menu-item" data-publish-open onClick={() => pick('publish')}>{t('community.shelf.publish')}</button>
          )}
        </span>
      )}
      {error && <span className="vz-pub-error" role="alert">{error}</span>}
      {dialog === 'publish' && <PublishDialog volumeId={volumeId} wiki={wiki} onClose={() => setDialog(null)} />}
      {dialog === 'unpublish' && (
        <Confirm
          title={t('community.shelf.unpublishTitle')}
          body={t('community.shelf.unpublishBody')}
          yes={t('community.shelf.unpublish')}
          danger
          onYes={async () => {
            setError(null);
            await wiki.unpublishVolumeFromCommunity(volumeId).catch((e) => {
              wiki.log.warn('[toc] unpublish failed', e);
              setError(t('community.shelf.unpublishFailed'));
            });
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </span>
  );
}
