import { welcomeDiagram } from '../diagram';
import type { StarterTexts } from '../structure';

export const en: StarterTexts = {
  chapter: 'Getting Started with Varzo',
  pages: {
    n_ob_01_welcome: {
      title: 'Welcome to Varzo',
      summary: 'What Varzo is, where you use it, and how this short guide is laid out.',
      body: `Varzo keeps what you learn. Conversations with chatbots and your coding agent turn into wiki pages on your own computer, and short quizzes bring them back just before you would forget them.

${welcomeDiagram(['Chat', 'Inbox', 'Wiki', 'Review'], 'From a conversation to something you remember.')}

## What Varzo is for

- Collecting the explanations you get from an AI, so that they do not vanish in a chat history.
- Growing a personal wiki of pages, chapters and links that tidies itself as it grows.
- Remembering: every page has a memory state, and daily review rounds keep it fresh.

## Where to use Varzo

Varzo is a desktop program. Your wiki lives in a folder of plain Markdown files beside a small database, so it works offline and stays yours. With an account you can sync it between devices and connect chatbots that leave pages in your inbox.

## What's in this guide

1. Working on files with your AI agent.
2. Keeping what you learn in your wiki.
3. How your wiki keeps itself tidy.
4. Recall colours and review.

## Common questions

**Do I need an account?** No. Everything works locally; an account adds sync and connected chatbots.

**Can I edit pages?** Yes. Every page can be edited, locked, moved or deleted, these guide pages included.`,
      quizzes: [
        { prompt: 'Where does Varzo keep your wiki pages?', options: ['As Markdown files on your computer', 'Only in a chat history', 'On a printed notebook'], answer: 'As Markdown files on your computer', explanation: 'Each page is a Markdown file in the wiki folder, next to a small database.' },
        { prompt: 'You need an account to use Varzo.', answer: 'false', explanation: 'Varzo works fully offline; an account only adds sync and connected chatbots.' },
        { prompt: 'What brings a page back before you forget it?', options: ['Short quizzes in review rounds', 'A daily e-mail', 'Nothing, pages are only archived'], answer: 'Short quizzes in review rounds', explanation: 'Review rounds ask the quizzes of pages whose memory is fading.' },
      ],
    },
    n_ob_02_files: {
      title: 'Working on files with your AI Agent',
      summary: 'Open a workspace, let your coding agent read and change files, and keep what it explains.',
      body: `The Sources view shows the files of a workspace folder: notes, code, PDFs, images and office documents. The agent panel beside it runs your coding agent on that folder.

## Asking about a file

Select a passage and choose **Chat** to hand it to the agent as a quote. The agent can read the files of the workspace and propose changes, which you accept or decline.

## From an answer to a page

When an answer is worth keeping, ask the agent to save it to your wiki. It leaves the pages in your inbox, where you review them before they are filed.

See also: Welcome to Varzo, Keeping what you learn in your wiki.`,
      quizzes: [
        { prompt: 'The agent can propose changes to files of the open workspace.', answer: 'true', explanation: 'Proposed changes wait for you to accept or decline them.' },
        { prompt: 'Pages the agent saves go straight into the wiki without any review.', answer: 'false', explanation: 'They arrive in the inbox first, where you review them.' },
        { prompt: 'How do you hand a passage of a file to the agent?', options: ['Select it and choose Chat', 'Print it', 'Rename the file'], answer: 'Select it and choose Chat', explanation: 'Chat adds the selection to the agent\'s message as a quote.' },
      ],
    },
    n_ob_03_capture: {
      title: 'Keeping what you learn in your wiki',
      summary: 'Everything new arrives in the inbox; you add it to your wiki with one click.',
      body: `New pages, changes to pages and language versions all arrive as messages in the **Inbox** (the filing view).

## Reviewing a message

Open a message to see its pages. You can change a page's chapter, leave a page out, or discard the whole message. **Add to wiki** files the rest: new pages are created, known titles update the page you already have, and every page brings its quizzes.

## Undo

Recent messages lists what you filed; a filing can be undone as long as the pages were not changed since.

See also: Working on files with your AI Agent, Your wiki keeps itself tidy.`,
      quizzes: [
        { prompt: 'Changes to existing pages arrive in the inbox too.', answer: 'true', explanation: 'The inbox holds new pages, changes and language versions alike.' },
        { prompt: 'Which button files the pages of a message?', options: ['Add to wiki', 'Export', 'Publish'], answer: 'Add to wiki', explanation: 'Add to wiki creates or updates the pages of the message.' },
        { prompt: 'What happens when a page in a message has the title of a page you already have?', options: ['It updates that page', 'It is always thrown away', 'It replaces the whole wiki'], answer: 'It updates that page', explanation: 'Filing matches drafts to existing pages by title.' },
      ],
    },
    n_ob_04_wiki: {
      title: 'Your wiki keeps itself tidy',
      summary: 'Chapters, links between pages and volumes keep a growing wiki in order.',
      body: `Every page belongs to a chapter, and chapters can hold chapters. The contents view lists them in order; drag pages to move them.

## Links

Pages name related pages, and titles mentioned in a page's text become links on their own. The knowledge globe on the home page draws these links.

## Volumes

A volume is one wiki. One volume is active at a time; the others wait on the bookshelf, and you can switch between them.

See also: Keeping what you learn in your wiki, Recall colours and review.`,
      quizzes: [
        { prompt: 'Only one volume is active at a time.', answer: 'true', explanation: 'The other volumes wait on the bookshelf.' },
        { prompt: 'What turns a title mentioned in a page\'s text into a link?', options: ['The wiki does it on its own', 'You must type the address', 'Links are never made'], answer: 'The wiki does it on its own', explanation: 'Titles of other pages found in the text are linked automatically.' },
      ],
    },
    n_ob_06_recall: {
      title: 'Recall colours and review',
      summary: 'Colours show how well you know each page; review rounds keep them bright.',
      body: `Every page has a memory state that fades with time and grows with each correct answer.

## The colours

- **New**: not learned yet.
- **Learning**: you know it, but it fades.
- **Internalized**: you know it well.

## Review rounds

Each day the review view plans a short round of the pages whose memory is fading most. Answer the quizzes; a correct answer makes the page last longer before it fades again.

See also: Your wiki keeps itself tidy.`,
      quizzes: [
        { prompt: 'Which colour stage means you know a page well?', options: ['Internalized', 'New', 'Learning'], answer: 'Internalized', explanation: 'Internalized pages are the ones you know well.' },
        { prompt: 'A correct answer makes a page last longer before it fades.', answer: 'true', explanation: 'Each correct answer strengthens the page\'s memory state.' },
        { prompt: 'Which pages does a review round choose?', options: ['Those whose memory fades most', 'The newest pages only', 'Pages in alphabetical order'], answer: 'Those whose memory fades most', explanation: 'Rounds focus on what you are about to forget.' },
      ],
    },
  },
};
