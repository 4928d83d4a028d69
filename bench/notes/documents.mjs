// The notes benchmarks' documents.

/** Markdown of about `bytes` bytes: headings, paragraphs with marks and links, lists, quotes. */
export function markdown(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      i % 10 === 0
        ? `## Section ${i / 10}\n\n`
        : i % 7 === 0
          ? `- item **${i}** with a [link](https://example.com/${i})\n- another *item* \`code\`\n\n`
          : i % 11 === 0
            ? `> A quoted line number ${i} with ==marked== words.\n\n`
            : `Paragraph ${i} says something with **bold**, *italic* and ~~struck~~ text, then more words to fill a line.\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}
