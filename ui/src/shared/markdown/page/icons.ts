// The icon of a level-2 section, chosen from keywords of its heading (English, Chinese, German);
// a heading without one gets one of five plain shapes by its hash.

export type SectionIcon =
  | 'link' | 'network' | 'scale' | 'alert' | 'code' | 'workflow' | 'book' | 'grid' | 'target' | 'sparkles' | 'bulb'
  | 'square' | 'diamond' | 'hexagon' | 'bookmark' | 'layers';

const GROUPS: [SectionIcon, string[]][] = [
  ['link', ['reference', 'source', 'citation', 'further reading', 'bibliograph', 'see also', '参考', '来源', '引用', '延伸阅读', 'quelle', 'literatur', 'weiterführend']],
  ['network', ['relationship', 'related', 'links', 'connect', 'depend', 'interaction', 'integrat', 'ecosystem', '关系', '关联', '依赖', '集成', 'beziehung', 'verknüpf', 'zusammenhang']],
  ['scale', ['trade-off', 'tradeoff', 'trade off', 'catch', 'cost', 'tension', 'balance', 'versus', ' vs', 'vs.', 'compar', 'pros and cons', 'pros & cons', 'metric', 'benchmark', 'evaluat', '对比', '比较', '权衡', '成本', '指标', '评估', 'vergleich', 'kosten', 'abwägung']],
  ['alert', ['fail', 'risk', 'danger', 'error', 'silent', 'pitfall', 'caveat', 'limit', 'honest', 'warning', 'gotcha', 'drawback', 'weakness', 'challenge', 'problem', 'issue', 'constraint', '风险', '局限', '缺点', '问题', '挑战', '注意', '陷阱', 'risiko', 'grenze', 'nachteil', 'herausforder']],
  ['code', ['example', 'in practice', 'usage', 'you use', 'how you use', 'sample', 'demo', 'snippet', '示例', '例子', '用法', '案例', 'beispiel', 'anwendungsbeispiel']],
  ['workflow', ['how', 'workflow', 'process', 'pipeline', 'rollout', 'release', 'deploy', 'runs', 'step', 'lifecycle', 'achieved', 'mechanism', 'procedure', 'method', 'algorithm', 'implement', 'setup', 'install', 'getting started', 'next step', 'roadmap', '如何', '流程', '步骤', '机制', '方法', '实现', '安装', '配置', 'ablauf', 'prozess', 'funktionsweise', 'vorgehen', 'schritt', 'wie ']],
  ['book', ['what', 'overview', 'definition', 'intro', 'summary', 'concept', 'background', 'introduction', 'about', 'description', 'conclusion', 'history', 'origin', 'terminolog', 'glossary', '概述', '定义', '简介', '概念', '背景', '什么', '总结', '结论', '历史', 'überblick', 'einführung', 'einleitung', 'hintergrund', 'zusammenfassung', 'was ist']],
  ['grid', ['pattern', 'approach', 'structure', 'pillar', 'halves', 'jobs', 'capabilit', 'component', 'two ', 'three ', 'type', 'kind', 'categor', 'classif', 'architecture', 'part', 'element', 'feature', 'aspect', 'dimension', '结构', '组成', '类型', '分类', '特性', '架构', '组件', 'aufbau', 'komponent', 'struktur', 'art', 'merkmal']],
  ['target', ['role', 'where', 'handoff', 'offline and online', 'scope', 'application', 'use case', 'when to use', 'applies', 'purpose', 'goal', 'objective', '应用', '场景', '用途', '目标', '目的', 'anwendung', 'einsatz', 'ziel', 'zweck', 'wann']],
  ['sparkles', ['key point', 'key takeaway', 'takeaway', 'highlight', 'remember', 'tl;dr', 'tldr', 'requirement', 'prerequisite', '要点', '重点', '关键', '前提', 'kernpunkt', 'wichtig', 'voraussetzung', 'why it matters', 'matters', 'benefit', 'value', 'impact', 'advantage', 'powerful', 'motivation', '价值', '意义', '优势', 'vorteil', 'nutzen', 'bedeutung']],
  ['bulb', ['why', 'rationale', 'reason', 'intuition', 'insight', '原因', '为什么', 'warum', 'grund']],
];

const SHAPES: SectionIcon[] = ['square', 'diamond', 'hexagon', 'bookmark', 'layers'];

export function sectionIcon(heading: string): SectionIcon {
  const text = heading.toLowerCase();
  for (const [icon, words] of GROUPS) if (words.some((w) => text.includes(w))) return icon;
  let h = 0;
  for (let i = 0; i < heading.length; i++) h = (Math.imul(h, 31) + heading.charCodeAt(i)) | 0;
  return SHAPES[Math.abs(h) % 5]!;
}

/** 16-pixel line drawings of the icons (paths in a 24 unit box). */
export const ICON_PATHS: Record<SectionIcon, string> = {
  link: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1',
  network: 'M12 5v5M7 19l4-8M17 19l-4-8M12 3a2 2 0 1 1 0 4a2 2 0 1 1 0-4M5 17a2 2 0 1 1 0 4a2 2 0 1 1 0-4M19 17a2 2 0 1 1 0 4a2 2 0 1 1 0-4',
  scale: 'M12 4v16M5 20h14M4 8h16M7 8l-3 6h6zM17 8l-3 6h6z',
  alert: 'M12 4l9 16H3zM12 10v4M12 17v.5',
  code: 'M9 8l-4 4l4 4M15 8l4 4l-4 4',
  workflow: 'M4 6h6v4H4zM14 14h6v4h-6zM7 10v4a2 2 0 0 0 2 2h5',
  book: 'M5 4h9a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3zM5 17a3 3 0 0 1 3-3h9',
  grid: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  target: 'M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18M12 8a4 4 0 1 1 0 8a4 4 0 1 1 0-8M12 11.5v1',
  sparkles: 'M12 3l2 5l5 2l-5 2l-2 5l-2-5l-5-2l5-2zM19 16l1 2l2 1l-2 1l-1 2l-1-2l-2-1l2-1z',
  bulb: 'M9 18h6M10 21h4M12 3a6 6 0 0 1 4 10.5c-.8.8-1 1.5-1 2.5H9c0-1-.2-1.7-1-2.5A6 6 0 0 1 12 3z',
  square: 'M6 6h12v12H6z',
  diamond: 'M12 3l9 9l-9 9l-9-9z',
  hexagon: 'M12 3l8 4.5v9L12 21l-8-4.5v-9z',
  bookmark: 'M7 4h10v16l-5-4l-5 4z',
  layers: 'M12 4l9 5l-9 5l-9-5zM3 14l9 5l9-5',
};
