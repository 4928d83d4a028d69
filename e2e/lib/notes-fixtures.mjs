// A note that holds every kind of block the notes draw.
export const SHOWCASE = `# Showcase

Some **bold**, *italic*, ==marked== and \`code\` text with a [link](https://example.com) and $E = mc^2$.

> [!tip] Remember
> Callouts take a colour from their type.

> [!warning]
> A warning without a title.

| Fruit | Count |
|:------|------:|
| Apple | 3 |
| Pear | 12 |

$$
\\int_0^1 x^2 \\, dx = \\frac{1}{3}
$$

\`\`\`typescript
function greet(name: string): string {
  return \`Hello, \${name}\`;
}
\`\`\`

\`\`\`mermaid
graph LR
  A[Write] --> B[Read]
  B --> C{Done?}
  C -->|yes| D[Rest]
\`\`\`

- [x] A done task
- [ ] An open task
`;
