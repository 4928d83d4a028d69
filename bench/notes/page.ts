// The two sides of the notes benchmarks, bundled into one script that the benchmark hands to
// the program's page: the live Markdown editor and a bare CodeMirror editor with the Markdown
// language; the note renderer's Markdown to HTML and bare markdown-it with DOMPurify; the
// program's own read of a workspace file, which feeds both sides.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdown } from '@codemirror/lang-markdown';
import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';
import { invoke } from '../../ui/src/desktop/transport';
import { createLiveEditor } from '../../ui/src/shared/liveMarkdown/editorView';

const bench = {
  live(text: string, parent: HTMLElement) {
    return createLiveEditor({ parent, text, onChange: () => {}, merge: (_b, mine) => ({ text: mine, conflicts: [] }) }).view;
  },
  bare(text: string, parent: HTMLElement) {
    return new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [markdown()] }) });
  },
  /** A workspace file read as the note pane reads it, over the program's message channel. */
  read(path: string) {
    return invoke<string>('read_workspace_file', { path });
  },
  bareRender(text: string, el: HTMLElement) {
    el.innerHTML = DOMPurify.sanitize(new MarkdownIt({ html: false, linkify: true }).render(text));
  },
};

(globalThis as unknown as { __notesBench: typeof bench }).__notesBench = bench;
