// The options of one quiz: idle before a pick; then right, wrong and the others dimmed.
import { useTranslation } from 'react-i18next';
import { commonLeadIn, type QuizView } from '../quizzes';
import { InlineMarkdown } from './InlineMarkdown';

export type ChoiceState = 'idle' | 'right' | 'wrong' | 'other';

export function choiceState(value: string, picked: string | null, answer: string): ChoiceState {
  if (picked === null) return 'idle';
  if (value === answer) return 'right';
  if (value === picked) return 'wrong';
  return 'other';
}

export interface Choice {
  value: string;
  label: string;
}

/** The buttons a quiz shows, with the lead-in of multiple-choice options when they share one. */
export function choicesOf(quiz: Pick<QuizView, 'kind' | 'options'>, texts: { true: string; false: string }): { lead: string | null; choices: Choice[] } {
  if (quiz.kind === 'truefalse') {
    return { lead: null, choices: [{ value: 'true', label: texts.true }, { value: 'false', label: texts.false }] };
  }
  const options = (quiz.options ?? []).map(String);
  const lead = quiz.kind === 'mcq' ? commonLeadIn(options) : null;
  return {
    lead: lead ? lead.lead : null,
    choices: options.map((o, i) => ({ value: o, label: lead ? lead.rests[i]! : o })),
  };
}

export function QuizChoices({
  quiz,
  picked,
  onChoose,
}: {
  quiz: QuizView;
  picked: string | null;
  /** `keyboard` is true for a keyboard activation (always counts). */
  onChoose(value: string, click: { detail: number }): void;
}) {
  const { t } = useTranslation();
  const { lead, choices } = choicesOf(quiz, { true: t('quiz.true'), false: t('quiz.false') });
  const tf = quiz.kind === 'truefalse';
  return (
    <div className={'qv-choices' + (tf ? ' qv-choices-tf' : '')}>
      {lead && (
        <p className="qv-lead">
          <InlineMarkdown text={lead} /> …
        </p>
      )}
      {choices.map((c, i) => {
        const state = choiceState(c.value, picked, quiz.answer);
        return (
          <button
            key={c.value + i}
            type="button"
            className={`qv-choice qv-choice-${state}`}
            data-choice={state}
            data-value={c.value}
            style={{ animationDelay: `${i * 40}ms` }}
            aria-pressed={picked === c.value}
            disabled={picked !== null}
            onClick={(e) => onChoose(c.value, { detail: e.detail })}
          >
            {tf ? <span className="qv-choice-mark" aria-hidden="true">{c.value === 'true' ? '✓' : '✕'}</span> : <span className="qv-choice-key" aria-hidden="true">{i + 1}</span>}
            <span className="qv-choice-label">{tf ? c.label : <InlineMarkdown text={c.label} />}</span>
          </button>
        );
      })}
    </div>
  );
}
