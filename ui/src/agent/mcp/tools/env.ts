// What every tool routine is given: the window's wiki store, the agent inbox's writing side, the
// window operations, the volume confirmation, the quizless mark and the source trace.
import type { Wiki } from '../../../wiki/store';
import type { SourceTrace } from '../../../wiki/records';
import type { InboxWriter } from '../../inbox/writing';
import type { ToolContext, ToolResult } from '../server';
import type { ConfirmOutcome, VolumeQuestion } from '../confirm';
import type { DrawSvg } from './figures';

export type ToolEnv = {
  wiki: Wiki;
  inbox: InboxWriter;
  /** Runs a window operation in the window `target` (here when it is null). */
  perform(target: string | null, op: string, args: unknown): Promise<unknown>;
  confirm(question: VolumeQuestion): Promise<ConfirmOutcome>;
  /** Whether saves of this request leave quizzes out. */
  quizless(context: ToolContext): boolean;
  /** The trace of what the agent read, for a save. */
  trace?(context: ToolContext): Promise<SourceTrace | null>;
  /** A workspace file's text, for figures; rejects when it cannot be read. */
  readWorkspaceFile?(path: string): Promise<string>;
  /** A workspace drawing's text drawn as SVG, for figures. */
  drawSvg?: DrawSvg;
  now(): number;
  /** The interface language. */
  lang?(): string;
};

export type ToolRoutine = (args: Record<string, unknown>, context: ToolContext, env: ToolEnv) => Promise<ToolResult> | ToolResult;

export const textArg = (args: Record<string, unknown>, name: string): string => (typeof args[name] === 'string' ? (args[name] as string) : '');
export const textListArg = (args: Record<string, unknown>, name: string): string[] => {
  const v = args[name];
  if (typeof v === 'string') return v.trim() ? [v] : [];
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x.trim() !== '') : [];
};
/** A bool, or one of the texts that mean true. */
export const truthy = (v: unknown, texts: readonly string[] = ['true']): boolean =>
  v === true || (typeof v === 'string' && texts.includes(v.trim().toLowerCase()));

export const STILL_OPENING = 'Varzo on this computer is still opening its wiki. Wait a moment and call this again.';
