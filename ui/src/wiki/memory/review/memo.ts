// The memo assistant's facts about the active volume and its memory report in plain sentences,
// chosen from the phrase tables by a seed of the facts and the report's variant.
import type { Node } from '../../records';
import { DAY_MS, toMs } from '../model';
import { triagePages, type KnowledgeState } from '../knowledge';
import { GROUPS, PHRASES, UNNAMED, type Lang, type PhraseKey } from './phrases';

export interface MemoFacts {
  lang: string;
  tree: string;
  total: number;
  masteryPct: number;
  goldCount: number;
  counts: { toRead: number; toTest: number; fading: number };
  fresh: { title: string; days: number; summary: string }[];
  toTest: string[];
  fading: { title: string; reason: 'failed' | 'decayed'; days: number | null; summary: string }[];
  backlog: boolean;
}

type MemoPage = Pick<Node, 'id' | 'title' | 'summary' | 'createdAt' | 'viewCount'> & Partial<Pick<Node, 'lastReviewedAt'>>;

export function memoFacts(
  pages: readonly MemoPage[],
  stateOf: (id: string, now: number) => KnowledgeState | null | undefined,
  now: number,
  volumeName: string,
  lang: string,
): MemoFacts {
  const states = pages.map((p) => stateOf(p.id, now));
  const total = pages.length;
  const score = states.reduce((s, st) => s + (st?.stateScore ?? 0), 0);
  const tri = triagePages(pages, stateOf, now);
  const daysSince = (t: string | null | undefined) => {
    const ms = toMs(t ?? '');
    return Number.isNaN(ms) ? null : Math.floor((now - ms) / DAY_MS);
  };
  const fresh = [...tri.toRead]
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0))
    .slice(0, 3)
    .map((p) => ({ title: p.title, days: daysSince(p.createdAt) ?? 0, summary: (p.summary ?? '').slice(0, 140) }));
  const fading = [...tri.fading]
    .sort((a, b) => {
      const x = a.lastReviewedAt ?? null;
      const y = b.lastReviewedAt ?? null;
      if (x === y) return 0;
      if (x === null) return 1;
      if (y === null) return -1;
      return x < y ? -1 : 1;
    })
    .slice(0, 3)
    .map((p) => ({
      title: p.title,
      reason: stateOf(p.id, now)?.reviewReason === 'failed' ? ('failed' as const) : ('decayed' as const),
      days: daysSince(p.lastReviewedAt),
      summary: (p.summary ?? '').slice(0, 140),
    }));
  return {
    lang,
    tree: volumeName,
    total,
    masteryPct: total ? Math.round((score / total) * 100) : 0,
    goldCount: states.filter((st) => st?.stage === 'mastered').length,
    counts: { toRead: tri.toRead.length, toTest: tri.toTest.length, fading: tri.fading.length },
    fresh,
    toTest: tri.toTest.slice(0, 3).map((p) => p.title),
    fading,
    backlog: tri.toRead.length > 8,
  };
}

/** A 32-bit mix of two numbers, unsigned. */
export function mixHash(a: number, b: number): number {
  let x = (a ^ 0x9e3779b9) >>> 0;
  x = Math.imul((x ^ b) >>> 0, 0x85ebca6b) >>> 0;
  return (x ^ (x >>> 13)) >>> 0;
}

const SALTS: [string, number][] = [['standing', 11], ['fade', 23], ['test', 37], ['read', 53], ['secondary', 71], ['caught-up', 89]];
const saltOf = (key: string) => SALTS.find(([p]) => key.startsWith(p))?.[1] ?? 5;

const EN_NUM = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];
const DE_NUM = ['', 'eine', 'zwei', 'drei', 'vier', 'fünf', 'sechs', 'sieben', 'acht', 'neun', 'zehn', 'elf', 'zwölf'];

function spell(n: number, lang: Lang): string {
  if (lang === 'en' && n >= 0 && n <= 9) return EN_NUM[n]!;
  if (lang === 'de' && n >= 1 && n <= 12) return DE_NUM[n]!;
  return String(n);
}

const quote = (title: string, lang: Lang) => (lang === 'zh' ? `《${title}》` : lang === 'de' ? `„${title}“` : `“${title}”`);

function join(items: readonly string[], lang: Lang): string {
  const [sep, last] = lang === 'zh' ? ['、', '和'] : lang === 'de' ? [', ', ' und '] : [', ', ' and '];
  if (items.length <= 1) return items.join('');
  return items.slice(0, -1).join(sep) + last + items[items.length - 1];
}

function fill(text: string, values: Record<string, string>): string {
  return text.replace(/\{(\w+)\}/g, (m, k: string) => (Object.hasOwn(values, k) ? values[k]! : m));
}

function capitalise(s: string, lang: Lang): string {
  if (lang === 'zh') return s;
  const i = s.search(/[\p{L}\p{N}]/u);
  if (i < 0 || !/\p{L}/u.test(s[i]!)) return s;
  return s.slice(0, i) + s[i]!.toUpperCase() + s.slice(i + 1);
}

function endMark(s: string, lang: Lang): string {
  const t = s.trim();
  if (/[.!?。！？]$/u.test(t)) return t;
  return t + (lang === 'zh' ? '。' : '.');
}

const HAN = '\\p{Script=Han}';
function tidy(text: string, lang: Lang): string {
  let s = text.replace(/([.!?。！？])\1+/gu, '$1').replace(/\s+([.,;])/g, '$1').replace(/\s+/gu, ' ').trim();
  if (lang === 'zh') {
    s = s
      .replace(new RegExp(`(${HAN}|[，。、：；！？《》])\\s+(?=${HAN}|[，。、：；！？《》])`, 'gu'), '$1')
      .replace(new RegExp(`(${HAN})(?=[A-Za-z0-9])`, 'gu'), '$1 ')
      .replace(new RegExp(`([A-Za-z0-9])(?=${HAN})`, 'gu'), '$1 ')
      .replace(/\s*([《》])\s*/gu, '$1');
  }
  return s;
}

export function standingKey(f: Pick<MemoFacts, 'total' | 'goldCount' | 'masteryPct'>): PhraseKey {
  if (f.total === 0) return 'standing-empty';
  if (f.goldCount === f.total) return 'standing-all';
  if (f.masteryPct >= 70) return 'standing-strong';
  if (f.masteryPct >= 45) return 'standing-solid';
  if (f.masteryPct >= 25) return 'standing-earlymid';
  return 'standing-early';
}

/** The memory report for facts F and variant v. */
export function memoNarrative(F: MemoFacts, { variant = 0 }: { variant?: number } = {}): string {
  const lang: Lang = F.lang === 'zh' || F.lang === 'de' ? F.lang : 'en';
  const table = PHRASES[lang];
  const { toRead, toTest, fading } = F.counts;
  const s = F.masteryPct + 7 * toRead + 13 * toTest + 17 * fading + 3 * F.goldCount + 2 * F.total + 101 * variant;
  const phrase = (key: PhraseKey) => {
    const list = table[key];
    return list[mixHash(s, saltOf(key)) % list.length]!;
  };
  const tree = F.tree.trim() === '' ? '' : lang === 'de' ? quote(F.tree, lang) : F.tree;
  const base = { tree, gold: spell(F.goldCount, lang), total: spell(F.total, lang) };
  const sk = standingKey(F);
  const standing = fill(tree === '' ? UNNAMED[lang][sk]! : phrase(sk), base);
  const names = (titles: readonly string[]) => join(titles.map((t) => quote(t, lang)), lang);

  let out: string;
  if (toRead === 0 && toTest === 0 && fading === 0) {
    out = F.total === 0 ? capitalise(endMark(standing, lang), lang) : capitalise(endMark(standing + phrase('caught-up'), lang), lang);
    return tidy(out, lang);
  }
  let focus: string;
  const g = GROUPS[lang];
  if (fading > 0) {
    const shown = F.fading;
    const allFailed = shown.length > 0 && shown.every((x) => x.reason === 'failed');
    const one = shown.length === 1;
    const key: PhraseKey = allFailed ? (one ? 'fade-failed-1' : 'fade-failed-n') : one ? 'fade-1' : 'fade-n';
    focus = fill(phrase(key), { ...base, names: names(shown.map((x) => x.title)), n: spell(fading, lang) });
  } else if (toTest > 0) {
    focus = fill(phrase(toTest === 1 ? 'test-1' : 'test-n'), { ...base, names: names(F.toTest), n: spell(toTest, lang) });
  } else {
    const key: PhraseKey = toRead > 8 ? 'read-backlog' : toRead === 1 ? 'read-1' : 'read-n';
    focus = fill(phrase(key), { ...base, names: names(F.fresh.map((x) => x.title)), n: spell(toRead, lang) });
  }
  // The other non-empty groups: fading is always the focus when there is any.
  const groups: string[] = [];
  if (fading > 0) {
    if (toTest > 0) groups.push(names(F.toTest) + g.toQuiz);
    if (toRead > 0) groups.push(toRead === 1 ? g.oneNew : spell(toRead, lang) + g.manyNew);
  } else if (toTest > 0) {
    if (toRead > 0) groups.push(toRead === 1 ? g.oneNew : spell(toRead, lang) + g.manyNew);
  }
  const sentences = [capitalise(endMark(focus, lang), lang)];
  if (groups.length) sentences.push(capitalise(endMark(fill(phrase('secondary'), { names: join(groups, lang) }), lang), lang));
  const st = capitalise(endMark(standing, lang), lang);
  const parts = mixHash(s, 7) % 2 === 0 ? [st, ...sentences] : [...sentences, st];
  out = parts.join(lang === 'zh' ? '' : ' ');
  return tidy(out, lang);
}
