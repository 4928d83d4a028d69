// The settings row "Sample knowledge": adds the demo content to the active volume.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsRow } from '../../frame/settings/SettingsRow';
import { FilingError } from '../filing/commit';
import { wikiStore, type Wiki } from '../store';

export function SampleKnowledgeRow({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  async function add() {
    setBusy(true);
    setNote(null);
    try {
      await wiki.importDemoSeed();
      setNote({ text: t('demo.added', { count: 88 }), error: false });
    } catch (e) {
      setNote({ text: t(e instanceof FilingError ? 'demo.full' : 'demo.failed'), error: true });
    } finally {
      setBusy(false);
    }
  }
  return settingsRow({
    label: t('demo.label'),
    description: note ? <span role={note.error ? 'alert' : 'status'} data-demo-note>{note.text}</span> : t('demo.description'),
    control: (
      <button type="button" className="vz-button" disabled={busy} data-demo-add onClick={() => void add()}>
        {busy ? t('demo.adding') : t('demo.add')}
      </button>
    ),
  });
}
