// The question editor: prompt, options and the right one, explanation. Saving erases the
// question's answers (the store's `updateQuiz`).
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { QuizView } from '../quizzes';

export function QuizEditor({ quiz, onSave, onCancel }: { quiz: QuizView; onSave(q: QuizView): void; onCancel(): void }) {
  const { t } = useTranslation();
  const [prompt, setPrompt] = useState(quiz.prompt);
  const [options, setOptions] = useState<string[]>(quiz.options ?? []);
  const [answer, setAnswer] = useState(quiz.answer);
  const [explanation, setExplanation] = useState(quiz.explanation ?? '');
  const tf = quiz.kind === 'truefalse';
  const choices = tf ? ['true', 'false'] : options;
  const valid = prompt.trim() !== '' && choices.some((c) => c.trim() !== '' && c.trim() === answer.trim());
  const save = () => {
    const next: QuizView = { ...quiz, prompt: prompt.trim(), answer: answer.trim() };
    if (!tf) next.options = options;
    if (explanation.trim()) next.explanation = explanation.trim();
    else delete next.explanation;
    onSave(next);
  };
  return (
    <div className="qv-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()} onKeyDown={(e) => e.key === 'Escape' && onCancel()}>
      <div className="qv-dialog qv-editor" role="dialog" aria-modal="true" aria-label={t('quiz.editor.title')}>
        <h2>{t('quiz.editor.title')}</h2>
        <label className="qv-field">
          <span>{t('quiz.editor.prompt')}</span>
          <textarea value={prompt} rows={3} onChange={(e) => setPrompt(e.target.value)} autoFocus />
        </label>
        <fieldset className="qv-field">
          <legend>{t('quiz.editor.options')}</legend>
          {choices.map((c, i) => (
            <div key={i} className="qv-option-row">
              <input type="radio" name="qv-answer" aria-label={t('quiz.editor.answer')} checked={c.trim() !== '' && c.trim() === answer.trim()} onChange={() => setAnswer(c)} />
              {tf ? (
                <span>{c === 'true' ? t('quiz.true') : t('quiz.false')}</span>
              ) : (
                <input
                  value={c}
                  onChange={(e) => {
                    const was = options[i];
                    setOptions(options.map((o, k) => (k === i ? e.target.value : o)));
                    if (was === answer) setAnswer(e.target.value);
                  }}
                />
              )}
            </div>
          ))}
          {!tf && (
            <button type="button" className="qv-btn qv-btn-quiet" onClick={() => setOptions([...options, ''])}>
              {t('quiz.editor.addOption')}
            </button>
          )}
        </fieldset>
        <label className="qv-field">
          <span>{t('quiz.editor.explanation')}</span>
          <textarea value={explanation} rows={2} onChange={(e) => setExplanation(e.target.value)} />
        </label>
        <p className="qv-note">{t('quiz.editor.note')}</p>
        <div className="qv-dialog-actions">
          <button type="button" className="qv-btn" onClick={onCancel}>
            {t('quiz.cancel')}
          </button>
          <button type="button" className="qv-btn qv-btn-primary" disabled={!valid} onClick={save}>
            {t('quiz.editor.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
