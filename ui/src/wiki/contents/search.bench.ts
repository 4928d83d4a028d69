// Benchmark: searchWiki per keystroke over 5,000 active pages of about 4 KB (a volume reloaded
// past the cap), against a bare scan of the same folded texts. Run with bench/search/run.sh.
import { bench, describe } from 'vitest';
import { mulberry32 } from '../memory/quizzes';
import { foldText, markdownPlainText } from './textKeys';
import { searchWiki, type SearchPage } from './search';

const rand = mulberry32(27);
const WORDS = 'gradient descent momentum tensor kernel attention token layer network vector query café résumé naïve cost budget ledger river bridge stone light'.split(' ');
const word = () => WORDS[Math.floor(rand() * WORDS.length)]!;
const sentence = (n: number) => Array.from({ length: n }, word).join(' ');
function body(): string {
  const parts: string[] = [];
  while (parts.join('\n').length < 4000) parts.push(`## ${sentence(3)}\n\n${sentence(60)} [link](http://x/${word()}) **${word()}** \`code\`\n`);
  return parts.join('\n');
}
const pages: SearchPage[] = Array.from({ length: 5000 }, (_, i) => ({
  id: `n_${String(i + 1).padStart(4, '0')}_bnch`,
  title: `${sentence(2)} ${i}`,
  categoryPath: `${word()}/${word()}`,
  summary: sentence(12),
  treeId: 't_0001',
  aliases: i % 7 === 0 ? [sentence(2)] : [],
  bodyMd: body(),
}));
const typed = 'gradient descent momentum';
const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1)).filter((q) => q.trim() !== '');

// The reference: the folded title, summary and plain body of every page, each scanned once.
const folded = pages.map((p) => ({ p, t: foldText(p.title), s: foldText(p.summary), b: foldText(markdownPlainText(p.bodyMd ?? '')) }));
function bareScan(q: string): number {
  const f = foldText(q.trim());
  let n = 0;
  for (const x of folded) if (x.t.includes(f) || x.s.includes(f) || x.b.includes(f)) n++;
  return n;
}

function timeEach(fn: (q: string) => unknown, rounds: number): number[] {
  const out: number[] = [];
  for (let r = 0; r < rounds; r++) {
    for (const q of keystrokes) {
      const t0 = performance.now();
      fn(q);
      out.push(performance.now() - t0);
    }
  }
  return out.sort((a, b) => a - b);
}

searchWiki(pages, 't_0001', 'warm');
const ours = timeEach((q) => searchWiki(pages, 't_0001', q), 5);
const bare = timeEach(bareScan, 5);
const mean = (l: number[]) => l.reduce((a, b) => a + b, 0) / l.length;
const p95 = (l: number[]) => l[Math.floor(l.length * 0.95)]!;
console.log(
  `searchWiki per keystroke over 5,000 pages: mean ${mean(ours).toFixed(2)} ms, bare scan ${mean(bare).toFixed(2)} ms, ` +
    `ratio ${(mean(ours) / mean(bare)).toFixed(2)} (goal at most 2); p95 ${p95(ours).toFixed(2)} ms against one frame (16 ms)`,
);

describe('search per keystroke', () => {
  bench('searchWiki', () => void searchWiki(pages, 't_0001', 'gradient desc'));
  bench('bare scan of the folded texts', () => void bareScan('gradient desc'));
});
