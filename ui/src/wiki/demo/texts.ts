// Texts of the "Sample knowledge" row.
export const demoTexts = {
  en: { demo: { label: 'Sample knowledge', description: 'Add a sample wiki of 88 pages about cloud, platform, MLOps, LLMOps and CI/CD to the active volume.', add: 'Add sample', adding: 'Adding…', added: 'Added {{count}} sample pages.', full: 'The active volume has no room for 88 more pages.', failed: 'Could not add the sample.' } },
  de: { demo: { label: 'Beispielwissen', description: 'Fügt dem aktiven Band ein Beispiel-Wiki mit 88 Seiten zu Cloud, Plattform, MLOps, LLMOps und CI/CD hinzu.', add: 'Beispiel hinzufügen', adding: 'Wird hinzugefügt…', added: '{{count}} Beispielseiten hinzugefügt.', full: 'Im aktiven Band ist kein Platz für 88 weitere Seiten.', failed: 'Das Beispiel konnte nicht hinzugefügt werden.' } },
  zh: { demo: { label: '示例知识', description: '向当前分卷添加一个包含 88 个页面的示例维基，内容涉及云、平台、MLOps、LLMOps 和 CI/CD。', add: '添加示例', adding: '正在添加…', added: '已添加 {{count}} 个示例页面。', full: '当前分卷没有空间再添加 88 个页面。', failed: '无法添加示例。' } },
} as const;
