// The system spell checker: misspelt ranges of a text and suggestions for a word.
import { invoke } from './transport';

/** A misspelt range in UTF-16 units. */
export type Misspelling = { start: number; length: number };

export const spell = {
  check: (text: string, languages: string[]) => invoke<Misspelling[]>('spell_check', { text, languages }),
  suggest: (word: string, languages: string[]) => invoke<string[]>('spell_suggest', { word, languages }),
};
