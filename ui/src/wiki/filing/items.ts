// Reading inbox items: their kind, title, counts and candidates.
import { normalizeCategoryPath } from '../pages/chapters';
import { changesetOps, envelopeType } from './envelopes';
import type { InboxItem } from './inboxCore';
import {
  normaliseCandidates, normaliseConversation, parseFilingConversation, type ConversationRecord, type FilingCandidate,
} from './reader';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export type ItemKind = 'translation' | 'import' | 'changeset' | 'conversation';

export function itemKind(item: Pick<InboxItem, 'payload'>): ItemKind {
  const t = envelopeType(item.payload);
  return t === 'translation' || t === 'import' || t === 'changeset' ? t : 'conversation';
}

export function itemTitle(item: Pick<InboxItem, 'payload'>, fallback: string, changesetFallback = fallback): string {
  const p = isObject(item.payload) ? item.payload : {};
  const kind = itemKind(item);
  const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : '');
  if (kind === 'import' || kind === 'translation') return text(p.title) || fallback;
  if (kind === 'changeset') return text(p.intent) || changesetFallback;
  const conv = isObject(p.conversation) ? text(p.conversation.title) : '';
  if (conv) return conv;
  const first = Array.isArray(p.nodes) ? p.nodes.find(isObject) : undefined;
  return text(first?.title) || fallback;
}

export const pageCount = (item: Pick<InboxItem, 'payload'>): number =>
  isObject(item.payload) && Array.isArray(item.payload.nodes) ? item.payload.nodes.length : 0;
export const opCount = (item: Pick<InboxItem, 'payload'>): number => changesetOps(item.payload).length;

/** The candidates of an ingest item, chapters cut to the allowed depth. */
export function itemCandidates(item: Pick<InboxItem, 'payload'>): FilingCandidate[] {
  const p = isObject(item.payload) ? item.payload : {};
  return normaliseCandidates(p.nodes).map((c) => ({ ...c, category_path: normalizeCategoryPath(c.category_path) }));
}

export function itemConversation(item: Pick<InboxItem, 'payload'>): ConversationRecord | null {
  const p = isObject(item.payload) ? item.payload : {};
  if (typeof p.conversation === 'string') return parseFilingConversation(p.conversation);
  return normaliseConversation(p.conversation);
}

/** Seconds, minutes, hours or days ago in the language's relative-time format; "" for an unreadable time. */
export function relativeTime(time: string, lang: string, now = Date.now()): string {
  const t = Date.parse(time);
  if (!Number.isFinite(t)) return '';
  const s = (t - now) / 1000;
  const a = Math.abs(s);
  const f = new Intl.RelativeTimeFormat(lang, { numeric: 'auto' });
  if (a < 60) return f.format(Math.round(s), 'second');
  if (a < 3600) return f.format(Math.round(s / 60), 'minute');
  if (a < 86400) return f.format(Math.round(s / 3600), 'hour');
  return f.format(Math.round(s / 86400), 'day');
}

const KNOWN_SOURCES: Record<string, string> = { chatgpt: 'ChatGPT', claude: 'Claude', gemini: 'Gemini', assistant: 'Assistant' };

export function sourceLabel(source: string): string {
  return KNOWN_SOURCES[source.toLowerCase()] ?? source.replace(/\b\p{L}/gu, (c) => c.toUpperCase());
}
export const isKnownSource = (source: string) => source.toLowerCase() in KNOWN_SOURCES;

/** An address on the maker's site: the site, "/zh" or "/de" for those interface languages, then the path. */
export function siteLink(site: string, lang: string, path: string, section?: string): string {
  const two = lang.slice(0, 2).toLowerCase();
  const prefix = two === 'zh' || two === 'de' ? `/${two}` : '';
  return `${site.replace(/\/+$/, '')}${prefix}${path.startsWith('/') ? path : `/${path}`}${section ? `#${section}` : ''}`;
}

export const CONNECT_GUIDE_PATH = '/blog/connect-your-assistant';
