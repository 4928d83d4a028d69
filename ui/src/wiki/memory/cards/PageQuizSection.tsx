// The page view's quiz section: the page's own deck (weakest first, options reshuffled every
// session) and the question editor.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Node } from '../../records';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { attemptsFromEntries, knowledgeStateForPage } from '../knowledge';
import { orderPageQuizzes } from '../planner';
import { deckViews, quizzesForPage, type QuizView } from '../quizzes';
import { QuizCard } from './QuizCard';
import { QuizEditor } from './QuizEditor';

/** A deck session of one page: its quizzes in weakest-first order with a fresh option order. */
export function pageDeck(page: Node, wiki: Wiki, sessionMs: number): QuizView[] {
  const s = wiki.get();
  const views = quizzesForPage(page, s.quizzes);
  const ordered = orderPageQuizzes(views, attemptsFromEntries(page.id, s.reviewLog), page.S, wiki.now(), wiki.algorithmParams());
  return deckViews(ordered, sessionMs);
}

export function PageQuizSection({ page, wiki = wikiStore }: { page: Node; wiki?: Wiki }) {
  const { t } = useTranslation();
  const quizzes = useWiki((s) => s.quizzes, wiki);
  const log = useWiki((s) => s.reviewLog, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const [session, setSession] = useState(() => Date.now());
  const [pos, setPos] = useState({ index: 0, dir: 1 as 1 | -1 });
  const [editing, setEditing] = useState<QuizView | null>(null);
  const count = quizzes.filter((q) => q.nodeId === page.id).length;
  // The deck is fixed for a session; edits and deletions start a new one.
  const deck = useMemo(() => pageDeck(page, wiki, session), [page.id, session, count]);
  const state = knowledgeStateForPage(page, quizzes, log, trees.find((x) => x.id === page.treeId), wiki.now(), wiki.algorithmParams());
  if (deck.length === 0) return null;
  const index = Math.min(pos.index, deck.length - 1);
  const quiz = deck[index]!;
  const go = (d: 1 | -1) => setPos({ index: Math.max(0, Math.min(deck.length - 1, index + d)), dir: d });
  return (
    <section className="qv-page-quiz" aria-label={t('quiz.deck.title')}>
      <h2 className="qv-page-quiz-title">
        {t('quiz.deck.title')} <span>{t('quiz.deck.count', { count: deck.length })}</span>
      </h2>
      <QuizCard
        quiz={quiz}
        index={index}
        total={deck.length}
        dir={pos.dir}
        pageState={state}
        onPrev={() => go(-1)}
        onNext={() => go(1)}
        onGraded={(correct) => void wiki.gradeReview(page.id, correct, quiz.id)}
        onAdvance={() => (index < deck.length - 1 ? go(1) : (setSession(Date.now()), setPos({ index: 0, dir: 1 })))}
        onEdit={() => setEditing(quiz)}
        onDelete={{ open: () => void wiki.deleteQuiz(quiz.id), keyboard: false }}
        round={{ cardKey: `${session}:${quiz.id}` }}
      />
      {editing && (
        <QuizEditor
          quiz={editing}
          onCancel={() => setEditing(null)}
          onSave={async (q) => {
            setEditing(null);
            await wiki.updateQuiz(q);
            setSession(Date.now());
          }}
        />
      )}
    </section>
  );
}
