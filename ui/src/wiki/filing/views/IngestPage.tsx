// The filing and inbox view at "/ingest": the inbox, the reviews, recent messages and the review switch.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { desktopExtension } from '../../../frame/registry';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { CandidateReview } from './CandidateReview';
import { ChangesetReview } from './ChangesetReview';
import { InboxList } from './InboxList';
import { ImportReview, TranslationReview } from './OtherReviews';
import { RecentMessages, ReviewSwitch } from './RecentMessages';
import './ingest.css';

export function IngestView({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const review = useWiki((s) => s.pendingReview, wiki);
  const changeset = useWiki((s) => s.pendingChangeset, wiki);
  const translation = useWiki((s) => s.pendingTranslation, wiki);
  const imported = useWiki((s) => s.pendingImport, wiki);
  const signedIn = useWiki((s) => s.user !== null, wiki);
  const [pulling, setPulling] = useState(false);

  const pull = useCallback(() => {
    setPulling(true);
    wiki.loadInbox().catch((e) => console.warn('[inbox] pull failed', e)).finally(() => setPulling(false));
  }, [wiki]);

  useEffect(() => {
    void wiki.refreshUndo();
    pull();
    const onFocus = () => {
      void wiki.refreshUndo();
      pull();
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [wiki, pull]);

  useEffect(() => {
    const state = location.state as { reviewInboxId?: unknown } | null;
    if (typeof state?.reviewInboxId === 'string') {
      wiki.beginInboxReview(state.reviewInboxId);
      void navigate(location.pathname, { replace: true, state: null });
    }
  }, [location, navigate, wiki]);

  const reviewing = review !== null || changeset !== null || translation !== null || imported !== null;
  const switchShown = signedIn || desktopExtension()?.reviewSetting !== undefined;
  return (
    <div className="vz-ing" data-testid="ingest-page">
      <header className="vz-ing-header">
        <h1 className="vz-ing-h1">{t('ingest.title')}</h1>
        {!reviewing && (
          <div className="vz-ing-tools">
            <RecentMessages wiki={wiki} />
            {switchShown && <ReviewSwitch wiki={wiki} />}
          </div>
        )}
      </header>
      {review && <CandidateReview key={review.inboxId + review.createdAt} wiki={wiki} />}
      {changeset && <ChangesetReview key={changeset.item.id + JSON.stringify(changeset.item.payload).length} item={changeset.item} wiki={wiki} />}
      {translation && <TranslationReview item={translation.item} wiki={wiki} />}
      {imported && <ImportReview item={imported.item} wiki={wiki} />}
      {!reviewing && <InboxList wiki={wiki} pulling={pulling} onRetry={pull} />}
    </div>
  );
}

export default function IngestPage() {
  return <IngestView />;
}
