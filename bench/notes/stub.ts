// Engines the benchmark's documents never call: left out of the bundle.
export const loadMath = () => Promise.resolve();
export const typeset = () => null;
export const mathReady = () => false;
export const highlight = () => ({ kind: 'plain' as const });
export const loadHighlighter = () => Promise.reject(new Error('not in the benchmark'));
export const renderDiagram = () => Promise.resolve({ ok: false as const, line: null });
export const errorLine = () => null;
export const languages = [];
