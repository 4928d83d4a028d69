import { describe, expect, it } from 'vitest';
import { askLines, dropPlaces, linkTarget, parseScene, sceneKey } from './scene';

describe('drawing scenes', () => {
  it.each<[string, ReturnType<typeof parseScene>]>([
    ['', { elements: [], appState: {}, files: {} }],
    ['  \n', { elements: [], appState: {}, files: {} }],
    ['{}', null],
    ['[]', null],
    ['{"elements":{}}', null],
    ['not json', null],
    ['{"type":"excalidraw","elements":[{"id":"a"}],"appState":{"gridSize":20},"files":[]}', { elements: [{ id: 'a' }], appState: { gridSize: 20 }, files: {} }],
  ])('parses %j', (text, scene) => {
    expect(parseScene(text)).toEqual(scene);
  });

  it('keys a scene by its elements, files, background and grid, never by scrolling or zoom', () => {
    const app = { viewBackgroundColor: '#fff', gridModeEnabled: false, gridSize: 20, gridStep: 5, scrollX: 0, zoom: { value: 1 } };
    const key = sceneKey(7, 1, app);
    expect(sceneKey(7, 1, { ...app, scrollX: 300, scrollY: -40, zoom: { value: 2.5 } } as typeof app)).toBe(key);
    expect(sceneKey(8, 1, app)).not.toBe(key);
    expect(sceneKey(7, 2, app)).not.toBe(key);
    expect(sceneKey(7, 1, { ...app, viewBackgroundColor: '#000' })).not.toBe(key);
    expect(sceneKey(7, 1, { ...app, gridModeEnabled: true })).not.toBe(key);
    expect(sceneKey(7, 1, { ...app, gridStep: 10 })).not.toBe(key);
  });

  it.each([
    ['[[Project plan|the plan]]', { kind: 'note', target: 'Project plan' }],
    ['[[Ideas.md#Later]]', { kind: 'note', target: 'Ideas' }],
    ['https://example.com/a?b=1', { kind: 'web', url: 'https://example.com/a?b=1' }],
    ['http://localhost:3000', { kind: 'web', url: 'http://localhost:3000/' }],
    ['Meeting notes.md', { kind: 'note', target: 'Meeting notes' }],
    ['Meeting notes', { kind: 'note', target: 'Meeting notes' }],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,<script>1</script>', null],
    ['[[]]', null],
    ['  ', null],
  ])('reads the link %j', (text, target) => {
    expect(linkTarget(text)).toEqual(target);
  });

  it('hands the agent the selected shapes, a text in a container as its container, labels collapsed and cut', () => {
    const long = 'word '.repeat(30);
    const elements = [
      { id: 'r1', type: 'rectangle', boundElements: [{ id: 't1', type: 'text' }] },
      { id: 't1', type: 'text', containerId: 'r1', text: 'Inside\n the box' },
      { id: 'e1', type: 'ellipse' },
      { id: 'gone', type: 'diamond', isDeleted: true },
      { id: 't2', type: 'text', text: long },
    ];
    expect(askLines(elements, { t1: true, r1: true, e1: true, gone: true, t2: true })).toEqual([
      '- rectangle r1: "Inside the box"',
      '- ellipse e1',
      `- text t2: ${JSON.stringify(long.trim().slice(0, 80))}`,
    ]);
  });

  it('places three dropped images 24 px apart diagonally, each at most 480 px wide', () => {
    expect(dropPlaces([{ width: 960, height: 480 }, { width: 200, height: 100 }, { width: 480, height: 480 }], { x: 1000, y: 500 })).toEqual([
      { x: 760, y: 380, width: 480, height: 240 },
      { x: 924, y: 474, width: 200, height: 100 },
      { x: 808, y: 308, width: 480, height: 480 },
    ]);
  });
});
