// The math typesetter (KaTeX 0.19), loaded the first time a text holds math. Errors are
// typeset as the source in the error colour rather than thrown.
type Katex = typeof import('katex').default;

let engine: Katex | null = null;
let loading: Promise<void> | null = null;

export function loadMath(): Promise<void> {
  loading ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([k]) => {
    engine = k.default;
  });
  return loading;
}

export function mathReady(): boolean {
  return engine !== null;
}

/** The formula as HTML, or null while the typesetter is not loaded. */
export function typeset(tex: string, display: boolean): string | null {
  if (!engine) return null;
  return engine.renderToString(tex, { displayMode: display, throwOnError: false, output: 'htmlAndMathml', trust: false, strict: false });
}
