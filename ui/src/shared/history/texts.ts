// Texts of the history panel ("node.…"), added to every language without replacing present keys.
import type { i18n } from 'i18next';

const en = {
  historyTitle: 'Edit history',
  historyClose: 'Close',
  historyBack: 'Back',
  historyEmpty: 'No history yet',
  updatedFrom: 'Updated from {{source}}',
  historyManualEdit: 'Manual edit',
  historyThisVersion: 'This version',
  historyCurrent: 'Current',
  historyRestore: 'Restore this version',
  historyRestoreConfirmTitle: 'Restore this version?',
  historyRestoreConfirmBody: 'This replaces this page’s text with the selected version. The current version is saved to history first, so you can undo.',
  historyRestoreConfirm: 'Restore this version',
  historyCancel: 'Cancel',
  historyVersions: 'Versions',
};

const de: typeof en = {
  historyTitle: 'Bearbeitungsverlauf',
  historyClose: 'Schließen',
  historyBack: 'Zurück',
  historyEmpty: 'Noch kein Verlauf',
  updatedFrom: 'Aktualisiert von {{source}}',
  historyManualEdit: 'Manuelle Bearbeitung',
  historyThisVersion: 'Diese Version',
  historyCurrent: 'Aktuell',
  historyRestore: 'Diese Version wiederherstellen',
  historyRestoreConfirmTitle: 'Diese Version wiederherstellen?',
  historyRestoreConfirmBody: 'Der Text wird durch die ausgewählte Version ersetzt. Die aktuelle Version wird vorher im Verlauf gesichert, du kannst es also rückgängig machen.',
  historyRestoreConfirm: 'Diese Version wiederherstellen',
  historyCancel: 'Abbrechen',
  historyVersions: 'Versionen',
};

const zh: typeof en = {
  historyTitle: '编辑历史',
  historyClose: '关闭',
  historyBack: '返回',
  historyEmpty: '暂无历史',
  updatedFrom: '来自 {{source}} 的更新',
  historyManualEdit: '手动编辑',
  historyThisVersion: '此版本',
  historyCurrent: '当前',
  historyRestore: '恢复此版本',
  historyRestoreConfirmTitle: '恢复此版本？',
  historyRestoreConfirmBody: '这会用所选版本替换当前文本。当前版本会先保存到历史中，因此可以撤销。',
  historyRestoreConfirm: '恢复此版本',
  historyCancel: '取消',
  historyVersions: '版本',
};

export const HISTORY_TEXTS = { en, de, zh };

export function addHistoryPanelTexts(instance: i18n): void {
  for (const [lang, table] of Object.entries(HISTORY_TEXTS)) instance.addResourceBundle(lang, 'translation', { node: table }, true, false);
}
