// The welcome page's interactive diagram: the road of what the user learns, one station lit at a
// time. It runs in the renderer's sandboxed frame, held still until the user runs it.

export function welcomeDiagram(stations: readonly [string, string, string, string], caption: string): string {
  const boxes = stations.map((s, i) => `<div class="st" data-i="${i}">${s}</div>`).join('<div class="ar">→</div>');
  return [
    '```animation',
    '<style>',
    'body{margin:0;font:14px system-ui,sans-serif;color:#334}',
    '.flow{display:flex;align-items:center;justify-content:center;gap:6px;padding:14px 8px;flex-wrap:wrap}',
    '.st{padding:8px 12px;border-radius:10px;border:1px solid #c8cde0;background:#f4f6fb;transition:all .35s}',
    '.st.on{background:#5b6cf0;color:#fff;border-color:#5b6cf0;transform:scale(1.08)}',
    '.ar{color:#99a}',
    '.cap{text-align:center;margin:0 0 10px;color:#667;font-size:12px}',
    '@media (prefers-color-scheme: dark){body{color:#dde}.st{background:#23252b;border-color:#3a3d46}}',
    '</style>',
    `<div class="flow">${boxes}</div>`,
    `<p class="cap">${caption}</p>`,
    '<script>',
    'var at = 0, ticks = 0, all = document.querySelectorAll(".st");',
    'function show() { for (var k = 0; k < all.length; k++) all[k].className = k === at ? "st on" : "st"; document.body.setAttribute("data-ticks", String(ticks)); }',
    'show();',
    'setInterval(function () { at = (at + 1) % all.length; ticks++; show(); }, 450);',
    '</script>',
    '```',
  ].join('\n');
}
