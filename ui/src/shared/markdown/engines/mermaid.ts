// The diagram renderer (Mermaid 12), imported the first time a note holds a diagram. Its SVG is
// shown as an image, so nothing in it can run.
type Mermaid = typeof import('mermaid').default;

let loading: Promise<Mermaid> | null = null;
let configured = '';

function load(): Promise<Mermaid> {
  loading ??= import('mermaid').then((m) => m.default);
  return loading;
}

export type DiagramOptions = { id: string; fontSize: number; fontFamily: string; dark: boolean };
export type Diagram = { ok: true; svg: string; width: number; height: number } | { ok: false; line: number | null };

/** The line a Mermaid parse error names, if any. */
export function errorLine(error: unknown): number | null {
  const hash = (error as { hash?: { loc?: { first_line?: number }; line?: number } } | null)?.hash;
  if (typeof hash?.loc?.first_line === 'number') return hash.loc.first_line;
  if (typeof hash?.line === 'number') return hash.line + 1;
  const m = /line (\d+)/i.exec(String((error as Error | null)?.message ?? error));
  return m ? Number(m[1]) : null;
}

export async function renderDiagram(source: string, o: DiagramOptions): Promise<Diagram> {
  const mermaid = await load();
  const key = JSON.stringify([o.fontSize, o.fontFamily, o.dark]);
  if (configured !== key) {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      // A diagram that does not parse throws instead of drawing an error picture.
      suppressErrorRendering: true,
      theme: o.dark ? 'dark' : 'default',
      fontFamily: o.fontFamily,
      themeVariables: { fontSize: `${o.fontSize}px`, fontFamily: o.fontFamily },
      htmlLabels: false,
      flowchart: { htmlLabels: false },
    });
    configured = key;
  }
  try {
    const { svg } = await mermaid.render(o.id, source);
    const size = svgSize(svg);
    return { ok: true, svg, ...size };
  } catch (error) {
    document.getElementById(o.id)?.remove();
    document.getElementById('d' + o.id)?.remove();
    return { ok: false, line: errorLine(error) };
  }
}

function svgSize(svg: string): { width: number; height: number } {
  const vb = /viewBox="\s*[-\d.e]+[\s,]+[-\d.e]+[\s,]+([\d.e]+)[\s,]+([\d.e]+)\s*"/.exec(svg);
  return vb ? { width: Number(vb[1]), height: Number(vb[2]) } : { width: 0, height: 0 };
}
