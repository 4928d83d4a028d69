import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { update, type UpdateStateName } from '../../desktop/update';
import type { UpdateCheckProps } from '../registry';
import { restartToUpdate, useUpdateState } from './useUpdateState';

type Outcome = null | 'follow' | UpdateStateName;

const STATUS_STATES: readonly UpdateStateName[] = ['upToDate', 'failed', 'unavailable'];

/** The version row of the About section, with the update check. */
export function UpdateCheck({ version, row }: UpdateCheckProps) {
  const { t } = useTranslation();
  const held = useUpdateState();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  if (!held) return <>{row({ label: t('settings.version'), description: version })}</>;

  const shown: UpdateStateName =
    busy && !['checking', 'downloading', 'ready'].includes(held.state) ? 'checking' : held.state;

  const check = () => {
    setBusy(true);
    setOutcome(null);
    update.check().then(
      (s) => setOutcome(s.state === 'checking' || s.state === 'downloading' ? 'follow' : s.state),
      () => setOutcome('failed'),
    ).finally(() => setBusy(false));
  };

  if (shown === 'ready') {
    return (
      <>
        {row({
          label: t('settings.version'),
          description: t('desktop.update.ready', { version: held.version ?? '' }),
          control: (
            <button type="button" className="vz-button vz-button-accent" onClick={() => void restartToUpdate().catch(() => {})}>
              {t('desktop.update.restartNow')}
            </button>
          ),
        })}
      </>
    );
  }
  if (shown === 'checking' || shown === 'downloading') {
    return (
      <>
        {row({
          label: t('settings.version'),
          description: version,
          control: (
            <button type="button" className="vz-button" disabled>
              <span className="vz-spin" aria-hidden="true">⟳</span>{' '}
              {shown === 'checking' ? t('desktop.update.checking') : t('desktop.update.downloading', { version: held.version ?? '' })}
            </button>
          ),
        })}
      </>
    );
  }
  const status = STATUS_STATES.includes(shown) && (outcome === shown || outcome === 'follow') ? shown : null;
  const description = status ? (
    <>
      {version} · <span className={status === 'upToDate' ? 'vz-success' : undefined}>{t(`desktop.update.${status}`)}</span>
    </>
  ) : (
    version
  );
  return (
    <>
      {row({
        label: t('settings.version'),
        description,
        control:
          status === 'unavailable' ? undefined : (
            <button type="button" className="vz-button" onClick={check}>
              <span aria-hidden="true">↻</span> {t('desktop.update.check')}
            </button>
          ),
      })}
    </>
  );
}
