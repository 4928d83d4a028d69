// A run of inline Markdown (stems, options, explanations), sanitised by the shared renderer;
// the plain text stands in until the renderer has loaded.
import { useEffect, useState } from 'react';
import { renderMarkdown } from '../../../shared/markdown/renderer';

export function InlineMarkdown({ text, block = false }: { text: string; block?: boolean }) {
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setHtml(null);
    renderMarkdown(text, { inline: !block }).then(
      (h) => live && setHtml(h),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [text, block]);
  const Tag = block ? 'div' : 'span';
  if (html === null) return <Tag className="qv-md">{text}</Tag>;
  return <Tag className="qv-md" dangerouslySetInnerHTML={{ __html: html }} />;
}
