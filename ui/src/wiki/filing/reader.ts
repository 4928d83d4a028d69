// The filing reader: page drafts from chatbots and agents, read as forgivingly as possible.
// JSON texts are found in prose, parsed in three attempts (as is, without trailing commas, with
// an unfinished end closed) and, when the whole fails, salvaged node by node.
import type { Quiz } from '../records';

export interface QuizDraft {
  kind: 'mcq' | 'cloze' | 'truefalse';
  prompt: string;
  answer: string;
  options?: string[];
  explanation?: string;
}

export interface FilingCandidate {
  title: string;
  category_path: string;
  summary: string;
  body_md: string;
  links: string[];
  tags: string[];
  disposition: 'new' | 'update';
  target_id: string | null;
  source_ref?: string;
  quizzes: QuizDraft[];
  /** Set by the program only: never match an existing page. */
  force_new?: boolean;
  /** Set by the program only: reuse a known identifier and time (the starter item). */
  pinned_id?: string;
  pinned_at?: string;
}

export interface ConversationRecord {
  title?: string;
  date?: string;
  summary: string;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

// ---- finding and parsing JSON texts ----

/**
 * Calls `visit` with each character outside JSON strings (a backslash inside a string makes the
 * next character ordinary) from `from` on, until it answers true; answers whether a string was open at the end.
 */
function scanOutsideStrings(text: string, from: number, visit: (c: string, i: number) => boolean | void): boolean {
  let inString = false;
  for (let i = from; i < text.length; i++) {
    const c = text[i]!;
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (visit(c, i) === true) return false;
  }
  return inString;
}

/** The balanced object starting at the first "{" at or after `from`, or null without one. */
export function balancedObject(text: string, from: number): string | null {
  const start = text.indexOf('{', from);
  if (start < 0) return null;
  let depth = 0;
  let lastClose = -1;
  let end = -1;
  scanOutsideStrings(text, start, (c, i) => {
    if (c === '{') depth++;
    else if (c === '}') {
      lastClose = i;
      if (--depth === 0) {
        end = i;
        return true;
      }
    }
  });
  if (end >= 0) return text.slice(start, end + 1);
  return lastClose > start ? text.slice(start, lastClose + 1) : text.slice(start);
}

/** The JSON texts of a reply: each ```json block's object, else the first object of the text. */
export function jsonCandidates(text: string): string[] {
  const out: string[] = [];
  const fence = /```json\s*/gi;
  for (let m = fence.exec(text); m; m = fence.exec(text)) {
    const found = balancedObject(text, m.index + m[0].length);
    if (found) out.push(found);
  }
  if (out.length > 0) return out;
  const whole = balancedObject(text, 0);
  return whole ? [whole] : [];
}

export const withoutTrailingCommas = (text: string): string => text.replace(/,(\s*[}\]])/g, '$1');

/** Closes an unfinished end: an open string, a dangling "," or ":", then every open bracket. */
export function closeUnfinished(text: string): string {
  const stack: string[] = [];
  const openString = scanOutsideStrings(text, 0, (c) => {
    if (c === '{' || c === '[') stack.push(c);
    else if (c === '}' || c === ']') stack.pop();
  });
  let out = openString ? text + '"' : text;
  out = out.replace(/[,:]\s*$/, '');
  for (let i = stack.length - 1; i >= 0; i--) out += stack[i] === '{' ? '}' : ']';
  return out;
}

const tryParse = (text: string): { ok: true; value: unknown } | { ok: false } => {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
};

/** The three attempts: as is, without trailing commas, with the end closed. */
export function parseLenient(text: string): { ok: true; value: unknown } | { ok: false } {
  const first = tryParse(text);
  if (first.ok) return first;
  const noCommas = withoutTrailingCommas(text);
  const second = tryParse(noCommas);
  if (second.ok) return second;
  return tryParse(closeUnfinished(noCommas));
}

/** The objects of the `nodes` array that parse on their own, in order. */
export function salvageNodes(text: string): unknown[] {
  const m = /"nodes"\s*:\s*\[/.exec(text);
  if (!m) return [];
  const out: unknown[] = [];
  let depth = 0;
  let objStart = -1;
  scanOutsideStrings(text, m.index + m[0].length, (c, i) => {
    if (c === '{') {
      if (depth === 0) objStart = i;
      depth++;
    } else if (c === '}' && depth > 0 && --depth === 0) {
      const piece = text.slice(objStart, i + 1);
      const parsed = tryParse(piece);
      const value = parsed.ok ? parsed : tryParse(withoutTrailingCommas(piece));
      if (value.ok) out.push(value.value);
    } else if (c === ']' && depth === 0) return true;
  });
  return out;
}

export function parseFilingReply(text: string): { doc: Obj | null; nodes: FilingCandidate[] } {
  let best: { doc: Obj | null; nodes: FilingCandidate[] } = { doc: null, nodes: [] };
  for (const json of jsonCandidates(text)) {
    const parsed = parseLenient(json);
    const doc = parsed.ok && isObject(parsed.value) ? parsed.value : null;
    const fromDoc = doc && Array.isArray(doc.nodes) ? normaliseCandidates(doc.nodes) : [];
    const salvaged = normaliseCandidates(salvageNodes(json));
    const nodes = fromDoc.length >= salvaged.length ? fromDoc : salvaged;
    if (nodes.length >= best.nodes.length) best = { doc, nodes };
  }
  return best;
}

export const parseFilingNodes = (text: string): FilingCandidate[] => parseFilingReply(text).nodes;

export function parseFilingConversation(text: string): ConversationRecord | null {
  const doc = parseFilingReply(text).doc;
  return doc ? normaliseConversation(doc.conversation) : null;
}

// ---- cleaning ----

const REFERENCE_WORDS =
  'references|reference|refs|ref|citations|citation|cites|cite|sources|source|quellen|quelle|referenzen|referenz|参考文献|参考|引用|来源|出处';
const MARKERS = [
  /[ \t]*:contentReference\[[^\]]*\]\{[^}]*\}/g,
  /[ \t]*\[oaicite:[^\]]*\]/g,
  /[ \t]*【[^】]*†[^】]*】/g,
  new RegExp(
    `[ \\t]*[\\[【](?:${REFERENCE_WORDS})[ \\t]*[.:：]?[ \\t]*(?:\\d+(?:[ \\t]*[,\\-–][ \\t]*\\d+)*|needed)[ \\t]*[\\]】]`,
    'giu',
  ),
];

/** Removes chatbot citation markers; unless `preserveWhitespace`, collapses blanks too. */
export function cleanModelText(text: string, preserveWhitespace = false): string {
  let out = text;
  for (const re of MARKERS) out = out.replace(re, '');
  if (!preserveWhitespace) out = out.replace(/[ \t]{2,}/g, ' ').replace(/[ \t]+([.,;:)])/g, '$1');
  return out.trim();
}

// ---- candidates and conversations ----

const firstText = (o: Obj, keys: readonly string[]): string => {
  for (const k of keys) {
    const v = o[k];
    if (typeof v === 'string' && v.trim() !== '') return v;
  }
  return '';
};
const textList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** Chapters trimmed, empty ones dropped, and a last chapter equal to the title dropped. */
export function candidatePath(path: string, title: string): string {
  const parts = path.split('/').map((p) => p.trim()).filter((p) => p !== '');
  if (parts.length >= 2 && parts[parts.length - 1]!.toLowerCase() === title.trim().toLowerCase()) parts.pop();
  return parts.join('/');
}

export function normaliseCandidate(value: unknown): FilingCandidate | null {
  if (!isObject(value)) return null;
  const title = firstText(value, ['title', 'name']).trim();
  if (title === '') return null;
  const candidate: FilingCandidate = {
    title,
    category_path: candidatePath(firstText(value, ['category_path', 'category']), title),
    summary: cleanModelText(firstText(value, ['summary'])),
    body_md: cleanModelText(firstText(value, ['body_md', 'body', 'content']), true),
    links: textList(value.links),
    tags: textList(value.tags),
    disposition: value.disposition === 'update' ? 'update' : 'new',
    target_id: typeof value.target_id === 'string' ? value.target_id : null,
    quizzes: normaliseQuizzes(value.quizzes),
  };
  if (typeof value.source_ref === 'string') candidate.source_ref = value.source_ref;
  return candidate;
}

export function normaliseCandidates(value: unknown): FilingCandidate[] {
  if (!Array.isArray(value)) return [];
  return value.map(normaliseCandidate).filter((c): c is FilingCandidate => c !== null);
}

export function normaliseConversation(value: unknown): ConversationRecord | null {
  if (!isObject(value)) return null;
  const title = typeof value.title === 'string' ? cleanModelText(value.title) : '';
  const summary = typeof value.summary === 'string' ? cleanModelText(value.summary) : '';
  const date = typeof value.date === 'string' ? value.date.trim() : '';
  if (title === '' && summary === '') return null;
  return { ...(title ? { title } : {}), ...(date ? { date } : {}), summary };
}

// ---- quizzes ----

const KINDS: Record<string, QuizDraft['kind']> = {
  mcq: 'mcq', multiplechoice: 'mcq', multichoice: 'mcq', choice: 'mcq', single: 'mcq', singlechoice: 'mcq', select: 'mcq',
  cloze: 'cloze', fill: 'cloze', fillintheblank: 'cloze', fillblank: 'cloze', blank: 'cloze', gap: 'cloze',
  truefalse: 'truefalse', tf: 'truefalse', boolean: 'truefalse', bool: 'truefalse', yesno: 'truefalse',
};
const OPTION_TEXT_KEYS = ['text', 'label', 'option', 'value', 'content', 'name', 'title'];
const ANSWER_KEYS = ['answer', 'correct', 'correctAnswer', 'correct_option', 'correctOption', 'solution', 'correct_answer'];
const CORRECT_MARKS = ['correct', 'isCorrect', 'is_correct', 'right'];

/** The comparison form of an answer or option. */
export function answerForm(text: string): string {
  let s = text.toLowerCase().trim();
  for (let prev = ''; prev !== s; ) {
    prev = s;
    s = s.replace(/^["'`]+|["'`]+$/g, '').replace(/[.,;:!?]+$/, '').trim();
  }
  return s.replace(/\s+/g, ' ');
}

function truthValue(v: unknown): boolean | null {
  if (typeof v === 'boolean') return v;
  if (typeof v === 'string') {
    const s = v.trim().toLowerCase();
    if (s === 'true') return true;
    if (s === 'false') return false;
  }
  return null;
}

function optionText(raw: unknown): string {
  if (typeof raw === 'string') return raw.trim();
  if (isObject(raw)) return firstText(raw, OPTION_TEXT_KEYS).trim();
  return '';
}

function byNumber(n: number, options: readonly string[]): string | undefined {
  if (n === options.length) return options[options.length - 1];
  return Number.isInteger(n) && n >= 0 ? options[n] : undefined;
}

function resolveAnswer(raw: unknown, options: readonly string[], rawOptions: readonly unknown[]): string | undefined {
  if (typeof raw === 'string') {
    const form = answerForm(raw);
    const direct = options.find((o) => answerForm(o) === form);
    if (direct !== undefined) return direct;
    if (/^[a-z]$/.test(form)) {
      const byLetter = options[form.charCodeAt(0) - 97];
      if (byLetter !== undefined) return byLetter;
    }
    if (/^\d+$/.test(form)) {
      const found = byNumber(Number(form), options);
      if (found !== undefined) return found;
    }
  } else if (typeof raw === 'number' && Number.isInteger(raw)) {
    const found = byNumber(raw, options);
    if (found !== undefined) return found;
  }
  const marked = rawOptions.find((o) => isObject(o) && CORRECT_MARKS.some((k) => o[k] === true));
  const text = marked === undefined ? '' : optionText(marked);
  return text === '' ? undefined : text;
}

function normaliseQuiz(entry: Obj): QuizDraft | null {
  const prompt = firstText(entry, ['prompt', 'question', 'stem', 'text', 'q']).trim();
  if (prompt === '') return null;
  const explanation = firstText(entry, ['explanation', 'rationale', 'why']).trim();
  const rawOptions = (['options', 'choices', 'answers'].map((k) => entry[k]).find(Array.isArray) ?? []) as unknown[];
  const options: string[] = [];
  for (const o of rawOptions) {
    const t = optionText(o);
    if (t !== '' && !options.includes(t)) options.push(t);
  }
  const rawAnswer = ANSWER_KEYS.map((k) => entry[k]).find((v) => v !== undefined && v !== null);
  const kindText = typeof entry.kind === 'string' ? entry.kind : typeof entry.type === 'string' ? entry.type : '';
  let kind: QuizDraft['kind'] | undefined = KINDS[kindText.toLowerCase().replace(/[\s_-]/g, '')];
  if (!kind) {
    const tfOptions = options.length === 2 && new Set(options.map(answerForm)).size === 2 && options.every((o) => truthValue(answerForm(o)) !== null);
    if (truthValue(rawAnswer) !== null || tfOptions) kind = 'truefalse';
    else if (/_{2,}|\.\.\.|\[\s*blank\s*\]/i.test(prompt)) kind = 'cloze';
    else if (options.length >= 2) kind = 'mcq';
    else return null;
  }
  const extra = explanation ? { explanation } : {};
  if (kind === 'truefalse') {
    const t = truthValue(rawAnswer);
    return t === null ? null : { kind, prompt, answer: String(t), ...extra };
  }
  const answer = resolveAnswer(rawAnswer, options, rawOptions);
  if (answer === undefined || options.length < 3 || !options.includes(answer)) return null;
  return { kind, prompt, answer, options, ...extra };
}

export function normaliseQuizzes(value: unknown): QuizDraft[] {
  const list = Array.isArray(value)
    ? value
    : isObject(value)
      ? [value.quizzes, value.questions].find(Array.isArray) ?? []
      : [];
  return (list as unknown[]).flatMap((e) => {
    const q = isObject(e) ? normaliseQuiz(e) : null;
    return q ? [q] : [];
  });
}

/** Quizzes of a page numbered "_q" + start, start + 1, ... */
export function numberQuizzes(drafts: readonly QuizDraft[], pageId: string, start = 0): Quiz[] {
  return drafts.map((d, i) => ({
    id: `${pageId}_q${start + i}`,
    nodeId: pageId,
    kind: d.kind,
    prompt: d.prompt,
    answer: d.answer,
    ...(d.options ? { options: [...d.options] } : {}),
    ...(d.explanation ? { explanation: d.explanation } : {}),
  }));
}
