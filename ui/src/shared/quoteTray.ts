// The seam to the agent panel's quote tray: viewers and editors hand a selected passage to it
// (their "Chat" action) only while an agent panel has provided one.
import { createStore, type Store } from './store';

export type FileQuote = { source: 'file'; path: string; text: string; locator: { page?: number; line?: number; row?: number } };
/** A passage of a wiki page (its shown text, as Markdown). */
export type PageQuote = { source: 'page'; pageId: string; title: string; text: string };
export type Quote = FileQuote | PageQuote;

export type QuoteTray = {
  /** Adds a passage; with `lines` its line structure is kept. */
  add(quote: Quote, options?: { lines?: boolean }): void;
  /** Attaches images (web addresses or workspace paths) to the message being composed. */
  attach(images: readonly string[]): Promise<void>;
  /** Shows the agent panel with the tray. */
  reveal(): void;
};

/** The tray of this window, or null while no agent panel is there. */
export const quoteTray: Store<QuoteTray | null> = createStore<QuoteTray | null>(null);
