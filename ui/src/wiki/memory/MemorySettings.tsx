// The settings sections "Internalization" (mode, the two dials, the round size) and "Dev only"
// (the memory reset, shown only for a developer account).
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useWiki, wikiStore, type Wiki } from '../store';
import { roundSize, roundSizes, setRoundSize, type RoundSize } from './planner';
import './cards/cards.css';
import type { ForgetSpeed, Intensity } from './settings';

/** E-mail addresses of developer accounts; empty in every build unless set here. */
export const DEVELOPER_ACCOUNTS: readonly string[] = [];

function Row({ label, description, control, danger }: { label: ReactNode; description?: ReactNode; control?: ReactNode; danger?: boolean }) {
  return (
    <div className={`vz-row${danger ? ' vz-danger' : ''}`}>
      <div className="vz-row-text">
        <div className="vz-row-label">{label}</div>
        {description && <div className="vz-row-desc">{description}</div>}
      </div>
      {control !== undefined && <div className="vz-row-control">{control}</div>}
    </div>
  );
}

function Segmented<T extends string | number>({ label, value, choices, disabled, onPick }: {
  label: string;
  value: T;
  choices: readonly { value: T; label: string }[];
  disabled?: boolean;
  onPick(v: T): void;
}) {
  return (
    <div className="vz-segmented" role="group" aria-label={label}>
      {choices.map((c) => (
        <button key={String(c.value)} type="button" className="vz-button" aria-pressed={value === c.value} disabled={disabled} onClick={() => onPick(c.value)}>
          {c.label}
        </button>
      ))}
    </div>
  );
}

export function InternalizationSettings({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const settings = useWiki((s) => s.memorySettings, wiki);
  const [size, setSize] = useState<RoundSize>(() => roundSize(wiki.storage));
  const manual = !settings.auto;
  return (
    <>
      <Row
        label={t('memorySettings.mode')}
        control={
          <Segmented
            label={t('memorySettings.mode')}
            value={settings.auto ? 'auto' : 'manual'}
            choices={[{ value: 'auto', label: t('memorySettings.auto') }, { value: 'manual', label: t('memorySettings.manual') }]}
            onPick={(v) => wiki.updateMemorySettings({ auto: v === 'auto' })}
          />
        }
      />
      <Row
        label={t('memorySettings.intensity')}
        control={
          <Segmented<Intensity>
            label={t('memorySettings.intensity')}
            value={settings.intensity}
            disabled={!manual}
            choices={[
              { value: 'easy', label: t('memorySettings.easy') },
              { value: 'balanced', label: t('memorySettings.balanced') },
              { value: 'serious', label: t('memorySettings.serious') },
            ]}
            onPick={(v) => wiki.updateMemorySettings({ intensity: v })}
          />
        }
      />
      <Row
        label={t('memorySettings.forget')}
        control={
          <Segmented<ForgetSpeed>
            label={t('memorySettings.forget')}
            value={settings.forgetSpeed}
            disabled={!manual}
            choices={[
              { value: 'fast', label: t('memorySettings.fast') },
              { value: 'balanced', label: t('memorySettings.balanced') },
              { value: 'slow', label: t('memorySettings.slow') },
            ]}
            onPick={(v) => wiki.updateMemorySettings({ forgetSpeed: v })}
          />
        }
      />
      <Row
        label={t('memorySettings.roundSize')}
        control={
          <Segmented<number>
            label={t('memorySettings.roundSize')}
            value={size}
            choices={roundSizes.map((n) => ({ value: n, label: String(n) }))}
            onPick={(v) => {
              setRoundSize(wiki.storage, v);
              setSize(v as RoundSize);
            }}
          />
        }
      />
    </>
  );
}

export function isDeveloperAccount(user: unknown, list: readonly string[] = DEVELOPER_ACCOUNTS): boolean {
  const email = user && typeof user === 'object' ? (user as { email?: unknown }).email : undefined;
  return typeof email === 'string' && email !== '' && list.includes(email.toLowerCase());
}

export function DevOnlySettings({ wiki = wikiStore, developers = DEVELOPER_ACCOUNTS, requestPush }: { wiki?: Wiki; developers?: readonly string[]; requestPush?: () => Promise<void> }) {
  const { t } = useTranslation();
  const user = useWiki((s) => s.user, wiki);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  if (!isDeveloperAccount(user, developers)) return null;
  const reset = async () => {
    setBusy(true);
    try {
      await wiki.resetActiveVolumeState();
      setAsking(false);
      await requestPush?.().catch(() => undefined);
    } catch (e) {
      setAsking(false);
      setFailed(`${t('memorySettings.resetFailed')}: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <p className="vz-row-desc">{t('memorySettings.devHint')}</p>
      <Row
        danger
        label={t('memorySettings.reset')}
        description={
          <>
            {t('memorySettings.resetHint')}
            {failed && <span className="vz-error" role="alert"> {failed}</span>}
          </>
        }
        control={
          <button type="button" className="vz-button" onClick={() => (setFailed(null), setAsking(true))}>
            {t('memorySettings.resetButton')}
          </button>
        }
      />
      {asking && (
        <div className="qv-dialog-backdrop" onMouseDown={(e) => !busy && e.target === e.currentTarget && setAsking(false)}>
          <div className="qv-dialog" role="alertdialog" aria-modal="true" aria-label={t('memorySettings.resetConfirmTitle')}>
            <h2>{t('memorySettings.resetConfirmTitle')}</h2>
            <p>{t('memorySettings.resetConfirmBody')}</p>
            <div className="qv-dialog-actions">
              <button type="button" className="qv-btn" disabled={busy} onClick={() => setAsking(false)}>
                {t('memorySettings.cancel')}
              </button>
              <button type="button" className="qv-btn qv-btn-danger" disabled={busy} onClick={() => void reset()}>
                {busy ? t('memorySettings.resetting') : t('memorySettings.resetButton')}
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
