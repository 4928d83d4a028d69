// The settings section "Backup and restore": export the knowledge base as JSON (a download),
// restore it from a JSON file after a confirmation and a safety snapshot, the vault settings row.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { desktopExtension } from '../../frame/registry';
import { settingsRow } from '../../frame/settings/SettingsRow';
import { isDesktop } from '../../desktop/transport';
import { windowApi } from '../../desktop/windows';
import { applyTheme, readTheme } from '../../frame/theme/theme';
import { windowLabel } from '../../frame/window/label';
import { keepSafetySnapshot } from '../repository/snapshots';
import { volumeOf } from '../store/volumes';
import { defaultPdfName, exportPdf, PdfTitleDialog } from './pdfExport';
import { clearablePages } from '../contents/volumes';
import { useWiki, wikiStore, type Wiki } from '../store';
import { SampleKnowledgeRow } from '../demo/SampleKnowledge';
import './backup.css';

export const BACKUP_FILE_NAME = 'varzo-backup.json';
const NARROW_PX = 768;

/** Hands a text to the web view as a download. */
export function downloadText(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function ExportMenu({ onJson, pdf }: { onJson: () => void; pdf?: { busy: boolean; start: () => void } | undefined }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const narrow = typeof window !== 'undefined' && window.innerWidth < NARROW_PX;
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as globalThis.Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);
  const entry = (label: string, sub: string, run: () => void, disabled = false) => (
    <button type="button" role="menuitem" className="vz-backup-entry" disabled={disabled} onClick={() => (setOpen(false), run())}>
      <span>{label}</span>
      <small>{sub}</small>
    </button>
  );
  return (
    <div className="vz-backup-menu-box" ref={box}>
      <button type="button" className="vz-button" aria-haspopup="menu" aria-expanded={open} disabled={pdf?.busy} onClick={() => setOpen((o) => !o)}>
        {pdf?.busy ? t('settings.exportPdfBusy') : t('settings.exportBtn')}
      </button>
      {open && (
        <div className="vz-backup-menu" role="menu" data-export-menu>
          {pdf && entry(t('settings.exportMenuPdf'), narrow ? t('settings.exportMenuPdfDesktopOnly') : t('settings.exportMenuPdfSub'), pdf.start, narrow)}
          {entry(t('settings.exportMenuJson'), t('settings.exportMenuJsonSub'), onJson)}
        </div>
      )}
    </div>
  );
}

function Confirm({ title, body, confirm, busyLabel, busy, onCancel, onConfirm }: { title: string; body: string; confirm: string; busyLabel: string; busy: boolean; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !busy && onCancel();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, onCancel]);
  return (
    <div className="vz-backup-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onCancel()}>
      <div className="vz-backup-dialog" role="alertdialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        <p>{body}</p>
        <div className="vz-backup-buttons">
          <button type="button" className="vz-button" disabled={busy} onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="vz-button vz-backup-danger" disabled={busy} autoFocus onClick={onConfirm}>
            {busy ? busyLabel : confirm}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface BackupSectionProps {
  wiki?: Pick<Wiki, 'exportKnowledgeBase' | 'importKnowledgeBase' | 'clearActiveVolume' | 'get' | 'state'>;
  snapshot?: (exportText: string) => Promise<string>;
  download?: (text: string, name: string, type: string) => void;
  /** the PDF export of the active volume, when the platform can print */
  pdf?: { defaultName: () => string; run: (title: string) => Promise<void> };
}

export function BackupSection({ wiki = wikiStore, snapshot = keepSafetySnapshot, download = downloadText, pdf }: BackupSectionProps) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [chosen, setChosen] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const [pdfName, setPdfName] = useState<string | null>(null);
  const [pdfBusy, setPdfBusy] = useState(false);
  const [clearing, setClearing] = useState<'ask' | 'busy' | null>(null);
  const clearable = useWiki((s) => clearablePages(s).length, wiki as Wiki);
  const input = useRef<HTMLInputElement>(null);
  const Vault = desktopExtension()?.VaultSettings;

  const exportJson = async () => {
    setError(null);
    try {
      download(await wiki.exportKnowledgeBase(), BACKUP_FILE_NAME, 'application/json');
    } catch (e) {
      setError(messageOf(e));
    }
  };
  const restore = async (file: File) => {
    setBusy(true);
    try {
      const text = await file.text();
      try {
        await snapshot(await wiki.exportKnowledgeBase());
      } catch {
        setError(t('settings.restoreSnapshotFailed'));
        return;
      }
      await wiki.importKnowledgeBase(text);
      setStatus(t('settings.restoredFromFile', { file: file.name }));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
      setChosen(null);
    }
  };

  const clearVolume = async () => {
    setClearing('busy');
    setError(null);
    setStatus(null);
    try {
      await wiki.clearActiveVolume();
      setStatus(t('settings.clearVolumeDone'));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setClearing(null);
    }
  };

  const exportPdf = async (title: string) => {
    setPdfName(null);
    setError(null);
    setPdfBusy(true);
    try {
      await pdf!.run(title);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : t('settings.exportPdfError'));
    } finally {
      setPdfBusy(false);
    }
  };
  const pdfEntry = pdf && { busy: pdfBusy, start: () => setPdfName(pdf.defaultName()) };

  return (
    <div className="vz-backup">
      {settingsRow({ label: t('settings.export'), control: <ExportMenu onJson={() => void exportJson()} pdf={pdfEntry} /> })}
      {settingsRow({
        label: t('settings.import'),
        control: (
          <>
            <button type="button" className="vz-button" onClick={() => input.current?.click()}>
              {t('settings.importBtn')}
            </button>
            <input
              ref={input}
              type="file"
              accept="application/json"
              hidden
              data-restore-input
              onChange={(e) => {
                const file = e.target.files?.[0] ?? null;
                e.target.value = '';
                if (!file) return;
                setError(null);
                setStatus(null);
                setChosen(file);
              }}
            />
          </>
        ),
      })}
      <SampleKnowledgeRow />
      {Vault && <Vault row={settingsRow} />}
      {settingsRow({
        label: t('settings.clearVolume'),
        description: t('settings.clearVolumeSub'),
        danger: true,
        control: (
          <button type="button" className="vz-button vz-backup-danger" data-clear-volume disabled={clearable === 0} onClick={() => setClearing('ask')}>
            {t('settings.clearVolumeBtn')}
          </button>
        ),
      })}
      {error && (
        <p className="vz-backup-error" role="alert">
          {error}
        </p>
      )}
      {status && (
        <p className="vz-backup-status" role="status">
          {status}
        </p>
      )}
      {chosen && (
        <Confirm
          title={t('settings.restoreFileConfirmTitle')}
          body={t('settings.restoreFileConfirmBody', { file: chosen.name })}
          confirm={t('settings.restoreFileConfirm')}
          busyLabel={t('settings.restoreFileBusy')}
          busy={busy}
          onCancel={() => setChosen(null)}
          onConfirm={() => void restore(chosen)}
        />
      )}
      {clearing && (
        <Confirm
          title={t('settings.clearVolumeConfirmTitle')}
          body={t('settings.clearVolumeConfirmBody', { count: clearable })}
          confirm={t('settings.clearVolumeConfirm')}
          busyLabel={t('settings.clearVolumeBusy')}
          busy={clearing === 'busy'}
          onCancel={() => setClearing(null)}
          onConfirm={() => void clearVolume()}
        />
      )}
      {pdfName !== null && <PdfTitleDialog defaultName={pdfName} onCancel={() => setPdfName(null)} onConfirm={(title) => void exportPdf(title)} />}
    </div>
  );
}

/** The section as the settings page shows it: the PDF export prints this window's page. */
export default function BackupSettings() {
  const { i18n } = useTranslation();
  const pdf = {
    defaultName: () => {
      const s = wikiStore.get();
      return defaultPdfName(s.trees.find((v) => v.id === s.activeTreeId), i18n.language);
    },
    run: (title: string) =>
      exportPdf(title, {
        texts: i18n,
        ensureBodies: (ids) => wikiStore.ensureBodies(ids),
        active: () => {
          const s = wikiStore.get();
          return { volume: s.trees.find((v) => v.id === s.activeTreeId), pages: s.nodes.filter((n) => volumeOf(n) === s.activeTreeId) };
        },
        print: async () => {
          if (isDesktop()) await windowApi.print(windowLabel());
          else window.print();
        },
        forceLight: () => {
          applyTheme('light');
          return () => applyTheme(readTheme());
        },
      }),
  };
  return <BackupSection pdf={pdf} />;
}
