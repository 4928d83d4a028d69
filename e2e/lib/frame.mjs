// Steps on the interface's frame shared by the end-to-end tests.

// The frame is on screen once the boot screen has gone and the rail is drawn.
export const frameDrawn = () => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-frame .vz-rail');

// Reloads the window's interface and waits until the new page has drawn its frame.
export async function reload(app) {
  await app.execute(() => {
    window.__varzoOldPage = true;
    location.reload();
  });
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-frame .vz-rail'));
}

// First start: the guided tour opens in the main window; mark it seen so the frame is free.
export async function ready(app) {
  await app.waitFor(frameDrawn);
  await app.waitFor(() => !!document.querySelector('.vz-tour-card'));
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  await reload(app);
}

// One key press (a WebDriver key value) with optional held modifiers, through the driver's input.
export async function press(app, key, modifiers = []) {
  const actions = [
    ...modifiers.map((value) => ({ type: 'keyDown', value })),
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    ...modifiers.map((value) => ({ type: 'keyUp', value })),
  ];
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await app.cmd('DELETE', '/actions');
}

export const KEY = { tab: '\uE004', escape: '\uE00C', shift: '\uE008', control: '\uE009' };

export async function clickSelector(app, selector) {
  const el = await app.cmd('POST', '/element', { using: 'css selector', value: selector });
  await app.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
}
