// The fixed shape of the starter volume: page ids, links and quiz ids and kinds, the same in
// every language, and the time stamp that lets copies filed on several devices sync as one.

export const STARTER_PINNED_TIME = '2026-07-01T00:00:00.000Z';
export const STARTER_LANGUAGES = ['en', 'zh', 'de'] as const;
export type StarterLanguage = (typeof STARTER_LANGUAGES)[number];

export const STARTER_PAGE_IDS = ['n_ob_01_welcome', 'n_ob_02_files', 'n_ob_03_capture', 'n_ob_04_wiki', 'n_ob_06_recall'] as const;
export type StarterPageId = (typeof STARTER_PAGE_IDS)[number];

export interface StarterQuizShape {
  id: string;
  kind: 'mcq' | 'truefalse';
}

export interface StarterPageShape {
  id: StarterPageId;
  links: StarterPageId[];
  quizzes: StarterQuizShape[];
}

const mcq = (id: string): StarterQuizShape => ({ id, kind: 'mcq' });
const tf = (id: string): StarterQuizShape => ({ id, kind: 'truefalse' });

export const STARTER_SHAPE: readonly StarterPageShape[] = [
  { id: 'n_ob_01_welcome', links: ['n_ob_02_files', 'n_ob_03_capture', 'n_ob_06_recall'], quizzes: [mcq('q_welcome_1'), tf('q_welcome_2'), mcq('q_welcome_3')] },
  { id: 'n_ob_02_files', links: ['n_ob_01_welcome', 'n_ob_03_capture'], quizzes: [tf('q_files_1'), tf('q_files_2'), mcq('q_files_3')] },
  { id: 'n_ob_03_capture', links: ['n_ob_02_files', 'n_ob_04_wiki'], quizzes: [tf('q_capture_1'), mcq('q_capture_2'), mcq('q_capture_3')] },
  { id: 'n_ob_04_wiki', links: ['n_ob_03_capture', 'n_ob_06_recall'], quizzes: [tf('q_wiki_1'), mcq('q_wiki_2')] },
  { id: 'n_ob_06_recall', links: ['n_ob_04_wiki'], quizzes: [mcq('q_recall_1'), tf('q_recall_2'), mcq('q_recall_3')] },
];

/** The words of one language: the chapter and each page's texts, quizzes in the order of the shape. */
export interface StarterQuizText {
  prompt: string;
  /** mcq only; the answer is one of them. */
  options?: string[];
  /** The option's text for mcq, "true" or "false" for truefalse. */
  answer: string;
  explanation: string;
}

export interface StarterPageText {
  title: string;
  summary: string;
  body: string;
  quizzes: StarterQuizText[];
}

export interface StarterTexts {
  chapter: string;
  pages: Record<StarterPageId, StarterPageText>;
}
