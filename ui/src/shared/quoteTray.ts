// The seam to the agent panel's quote tray: viewers and editors hand a selected passage to it
// (their "Chat" action) only while an agent panel has provided one.
import { createStore, type Store } from './store';

export type FileQuote = { source: 'file'; path: string; text: string; locator: { page?: number; line?: number; row?: number } };

export type QuoteTray = {
  /** Adds a passage; with `lines` its line structure is kept. */
  add(quote: FileQuote, options?: { lines?: boolean }): void;
  /** Shows the agent panel with the tray. */
  reveal(): void;
};

/** The tray of this window, or null while no agent panel is there. */
export const quoteTray: Store<QuoteTray | null> = createStore<QuoteTray | null>(null);
