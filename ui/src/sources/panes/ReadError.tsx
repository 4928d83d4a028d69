// A tab whose file could not be read: the message for its code, and for a file in an encoding
// that cannot be read, a button that shows it in the file manager.
import { useTranslation } from 'react-i18next';
import { workspace } from '../../desktop/workspace';
import { desktopOs } from '../../shared/platform';
import { useStore } from '../../shared/store';

const CODES = ['readFailed', 'notOpened', 'notFound', 'tooLarge', 'notText', 'notUtf8', 'outside', 'noWorkspace', 'notImage'];

export const readErrorCode = (error: unknown) => (typeof error === 'string' && CODES.includes(error) ? error : 'notFound');

export function ReadError({ path, error }: { path: string; error: unknown }) {
  const { t } = useTranslation();
  const os = useStore(desktopOs);
  const code = readErrorCode(error);
  return (
    <div className="vz-pane-message" role="alert">
      <p>{t(`desktop.sources.readError.${code}`)}</p>
      {code === 'notUtf8' && (
        <button type="button" className="vz-button" onClick={() => void workspace.revealEntry(path).catch(() => {})}>
          {t(`desktop.sources.reveal.${os}`)}
        </button>
      )}
    </div>
  );
}
