// Office files read as text without the office engine: ZIP entries, Word and OpenDocument text
// as Markdown, decks and workbooks as text.
export { readOfficeZip, type OfficeZip } from './zip';
export { OfficeError, type OfficeProblem } from './xml';
export { wordToMarkdown } from './word';
export { odtToMarkdown } from './odt';
export { deckToText } from './deck';
export { openWorkbook, workbookToText, type SheetReader, type Workbook } from './workbook';
export { formatNumber } from './numberFormat';
export type { MarkdownResult } from './markdown';
