import { describe, expect, it } from 'vitest';
import { acceptedLink, animationDocument, animationUsable, FRAME_POLICY } from './animation';
import { fittedScale, fullScreenScale, nextZoomStep } from './diagramViewer';

describe('diagram viewer', () => {
  it.each([
    [1, 1, 1.5], [1, -1, 0.75], [0.8, 1, 1], [0.8, -1, 0.75], [4, 1, 4], [0.25, -1, 0.25], [1.2, -1, 1],
  ] as const)('from %s in direction %s the next step is %s', (scale, dir, next) => {
    expect(nextZoomStep(scale, dir)).toBe(next);
  });

  it('fits a wide figure to its host but never below 80 %, and full screen never enlarges', () => {
    expect(fittedScale(500, 800)).toBe(1);
    expect(fittedScale(1000, 900)).toBe(0.9);
    expect(fittedScale(2000, 800)).toBe(0.8);
    expect(fullScreenScale(400, 300, 1600, 1000)).toBe(1);
    expect(fullScreenScale(3200, 500, 1602, 1000)).toBe(0.5);
  });
});

describe('interactive content', () => {
  it('takes a non-blank block up to 64 KiB of UTF-8', () => {
    expect(animationUsable('  \n ')).toBe(false);
    expect(animationUsable('é'.repeat(32 * 1024))).toBe(true);
    expect(animationUsable('é'.repeat(32 * 1024 + 1))).toBe(false);
  });

  it('puts the policy first in the frame document and keeps the content from closing the scripts', () => {
    const doc = animationDocument('<p>hi</p>', true);
    expect(doc.indexOf(`content="${FRAME_POLICY}"`)).toBeLessThan(doc.indexOf('<script>'));
    expect(doc).toContain('#e6e9ee');
    expect(doc).toContain('<body><p>hi</p>');
  });

  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['  mailto:a@b.c ', 'mailto:a@b.c'],
    ['javascript:alert(1)', null],
    ['varzo://localhost/node/x', null],
    ['file:///etc/passwd', null],
    ['https://e.com/' + 'x'.repeat(4100), null],
    [42, null],
  ])('a link message for %s opens %s', (href, opened) => {
    expect(acceptedLink(href)).toBe(opened);
  });
});
