// A workspace drawing as a wiki figure: the scene checked, then drawn as SVG by the whiteboard.
import { parseScene, type SceneData } from './scene';

export type DrawingFigure = { svg: string } | { problem: 'not-drawing' | 'empty' | 'picture' };

type Shape = { type?: unknown; isDeleted?: unknown };

/** What keeps a drawing from being a figure, or null when it can be drawn. */
export function drawingProblem(scene: SceneData | null): Exclude<DrawingFigure, { svg: string }>['problem'] | null {
  if (!scene) return 'not-drawing';
  const shown = scene.elements.filter((e): e is Shape => !!e && typeof e === 'object' && (e as Shape).isDeleted !== true);
  if (!shown.length) return 'empty';
  if (shown.some((e) => e.type === 'image')) return 'picture';
  return null;
}

/** Draws the drawing's text as SVG; `draw` is the whiteboard's renderer (loaded on first use). */
export async function drawingFigure(text: string, draw?: (scene: SceneData) => Promise<string>): Promise<DrawingFigure> {
  const scene = parseScene(text);
  const problem = drawingProblem(scene);
  if (problem) return { problem };
  const render = draw ?? (await import('./engine')).sceneSvg;
  return { svg: await render(scene!) };
}
