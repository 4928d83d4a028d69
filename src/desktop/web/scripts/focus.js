// Reports presses into the page, so the app can make the pane holding this tab the active
// one: a press into an unfocused page always, a focused page again only after a while.
(() => {
  if (window.top !== window || window.__varzoFocus) return;
  window.__varzoFocus = true;
  const ADDRESS = 'https://focus.varzo.invalid/';
  let last = -Infinity;
  document.addEventListener('pointerdown', () => {
    const t = performance.now();
    if (t - last < 300) return;
    if (document.hasFocus() && t - last < 1500) return;
    last = t;
    window.open(ADDRESS);
  }, true);
})();
