// Line, block, word and sentence diffs, inline merges and partial acceptance of a proposed text.
export { DIFF_CELL_LIMIT, diffSteps, lineDiff, sideBySide, type DiffOp, type DiffStep, type SideRow } from './lineDiff';
export { blockDiff, splitBlocks, withDefinitions } from './blocks';
export { keptWordShare, mergeLines, mergeWords, proseChangeRuns, sentences, wordDiff, wordMarks, wordTokens, type Merged, type MergedBlock, type WordEdit, type WordOp, type WordToken } from './words';
export { applyDecisions, applyReplacements, decisionIds, reviewUnits, type Decisions, type Hunk, type ReviewUnit } from './review';
