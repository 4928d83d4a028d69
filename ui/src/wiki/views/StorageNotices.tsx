// The two storage notices of the window frame: page files that could not be saved (an alert) and
// restored page files that still wait for another program to let go of them (a status).
import { useTranslation } from 'react-i18next';
import { useStore } from '../../shared/store';
import type { StorageNotices } from '../repository/consistency';

const lastPart = (path: string) => path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? path;

export function PageWriteNotice({ notices }: { notices: StorageNotices }) {
  const { t } = useTranslation();
  const entries = useStore(notices.pageWrite);
  const last = entries.at(-1);
  if (!last) return null;
  const text = entries.length === 1
    ? t('desktop.pageWrite.failedOne', { title: last.title })
    : t('desktop.pageWrite.failedMany', { count: entries.length, title: last.title });
  return (
    <div className="vz-notice" role="alert" data-notice="page-write">
      <span title={last.reason}>{text}</span>
      <button type="button" className="vz-button" onClick={() => notices.dismissPageWrite()}>
        {t('desktop.window.dismiss')}
      </button>
    </div>
  );
}

export function RestoreNotice({ notices }: { notices: StorageNotices }) {
  const { t } = useTranslation();
  const { files, dismissed } = useStore(notices.restore);
  if (files.length === 0 || dismissed) return null;
  const file = lastPart(files[0]!);
  const text = files.length === 1 ? t('desktop.restore.pendingOne', { file }) : t('desktop.restore.pendingMany', { count: files.length, file });
  return (
    <div className="vz-notice vz-notice-status" role="status" data-notice="restore">
      <span>{text}</span>
      <button type="button" className="vz-button" onClick={() => notices.dismissRestore()}>
        {t('desktop.window.dismiss')}
      </button>
    </div>
  );
}
