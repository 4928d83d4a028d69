// A 200-page ingest item with three quizzes per page, as an agent would send it.
import { itemCandidates } from '../../ui/src/wiki/filing/items';

export function candidatesFromPayload(pages: number, round: number) {
  const nodes = Array.from({ length: pages }, (_, i) => ({
    title: `Bench page ${round}-${i}`,
    category_path: `Chapter ${i % 10}`,
    summary: `Summary of page ${i}.`,
    body_md: `# Page ${i}\n\n${'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(20)}`,
    quizzes: [0, 1, 2].map((k) => ({ kind: 'mcq', prompt: `Question ${k} of ${i}?`, options: ['a', 'b', 'c', 'd'], answer: 'b' })),
  }));
  const item = { id: `local_agent_bench_${round}`, source: 'claude', createdAt: new Date().toISOString(), payload: { nodes } };
  return { item, candidates: itemCandidates(item) };
}
