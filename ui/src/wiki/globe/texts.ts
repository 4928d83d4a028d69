// Texts of the home view and its knowledge globe.
export const homeTexts = {
  en: { home: {
    title: 'Memory State', subtitle: "A living map of everything you've learned.", nodes: 'nodes', internalized: 'internalized',
    legendNew: 'New', legendLearning: 'Learning', legendInternalized: 'Internalized', hint: 'Drag to explore · click to open',
    empty: 'No nodes yet. Ingest a conversation to get started.', globeUnavailable: '3D graph unavailable on this device.',
  } },
  de: { home: {
    title: 'Gedächtnisstand', subtitle: 'Eine lebendige Karte von allem, was du gelernt hast.', nodes: 'Seiten', internalized: 'verinnerlicht',
    legendNew: 'Neu', legendLearning: 'Im Lernen', legendInternalized: 'Verinnerlicht', hint: 'Ziehen zum Erkunden · Klicken zum Öffnen',
    empty: 'Noch keine Seiten. Lege ein Gespräch ab, um zu beginnen.', globeUnavailable: '3D-Ansicht ist auf diesem Gerät nicht verfügbar.',
  } },
  zh: { home: {
    title: '记忆状态', subtitle: '一张关于你所学一切的鲜活地图。', nodes: '个页面', internalized: '已内化',
    legendNew: '新', legendLearning: '学习中', legendInternalized: '已内化', hint: '拖动探索 · 点击打开',
    empty: '还没有页面。收录一段对话即可开始。', globeUnavailable: '此设备无法显示 3D 图。',
  } },
} as const;
