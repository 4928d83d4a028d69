// Texts that try to run something, and the check that a rendering of them cannot.
import { expect } from 'vitest';

export const UNSAFE = [
  '<script>alert(1)</script>',
  '<img src=x onerror=alert(1)>',
  '<a href="javascript:alert(1)">x</a>',
  '<iframe src="https://evil.example"></iframe>',
  '<details open ontoggle=alert(1)>x</details>',
  '<div style="background:url(javascript:alert(1))">x</div>',
  '[a](javascript:alert(1))',
  '[a](JaVaScRiPt:alert(1))',
  '[a](&#106;avascript:alert(1))',
  '[a](java&#x09;script:alert(1))',
  '[a](vbscript:msgbox(1))',
  '[a](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '![x](javascript:alert(1))',
  '![x](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+PC9zdmc+)',
  '<javascript:alert(1)>',
  '[a][r]\n\n[r]: javascript:alert(1)',
  '<svg onload=alert(1)></svg>',
  '<svg><script>alert(1)</script></svg>',
  '<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>',
  '```"><img src=x onerror=alert(1)>\ncode\n```',
  '![" onerror="alert(1)](a.png)',
  '[[x" onmouseover="alert(1)]]',
  '[[x|<img src=x onerror=alert(1)>]]',
  '$\\href{javascript:alert(1)}{x}$',
  '$\\htmlClass{x" onclick="alert(1)}{y}$',
];


/** No element or attribute under `el` that runs script, loads a frame or leads to a script address. */
export function expectInert(el: Element): void {
  for (const node of el.querySelectorAll('*')) {
    const tag = node.tagName.toLowerCase();
    expect(['script', 'iframe', 'object', 'embed', 'foreignobject', 'style', 'form']).not.toContain(tag);
    for (const { name, value } of node.attributes) {
      expect(name.startsWith('on')).toBe(false);
      if (['href', 'src', 'xlink:href', 'action', 'formaction'].includes(name)) {
        const v = [...value].filter((c) => c.charCodeAt(0) > 0x20).join('').toLowerCase();
        expect(/^(javascript|vbscript|data:text)/.test(v)).toBe(false);
        if (v.startsWith('data:')) expect(tag === 'img' && v.startsWith('data:image/svg+xml;base64,')).toBe(true);
      }
      if (name === 'style') expect(value).not.toMatch(/url\(|expression/i);
    }
  }
}
