// Before a page is saved, in the page's own world: a PDF the tab shows comes back as its bytes
// (fetched again with the page's cookies); any other page gets its lazy images loaded and
// pinned to the source they show, and loses the app's in-page controls.
async (pdfByType) => {
  const PDF_LIMIT = 200 * 1024 * 1024;
  const IMAGE_WAIT = 8000;
  if (document.contentType === 'application/pdf' || pdfByType) {
    const response = await fetch(location.href, { credentials: 'include' });
    if (!response.ok) return { kind: 'pdf', error: 'http' };
    if (Number(response.headers.get('content-length')) > PDF_LIMIT) return { kind: 'pdf', error: 'tooLarge' };
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > PDF_LIMIT) return { kind: 'pdf', error: 'tooLarge' };
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { kind: 'pdf', data: btoa(binary) };
  }
  for (const el of document.querySelectorAll('varzo-ask, varzo-menu')) el.remove();
  const images = Array.from(document.images);
  const aside = /^data:|placeholder|blank|spacer|loading/i;
  const pairs = [['data-src', 'src'], ['data-lazy-src', 'src'], ['data-original', 'src'], ['data-srcset', 'srcset']];
  for (const img of images) {
    if (img.getAttribute('loading') === 'lazy') img.setAttribute('loading', 'eager');
    for (const [from, to] of pairs) {
      if (!img.hasAttribute(from)) continue;
      const current = img.getAttribute(to);
      if (current === null || aside.test(current)) img.setAttribute(to, img.getAttribute(from));
    }
  }
  const waiting = images.filter((img) => !img.complete);
  await Promise.race([
    Promise.all(waiting.map((img) => new Promise((done) => {
      img.addEventListener('load', done, { once: true });
      img.addEventListener('error', done, { once: true });
    }))),
    new Promise((done) => setTimeout(done, IMAGE_WAIT)),
  ]);
  for (const img of images) {
    if (img.currentSrc && img.naturalWidth) {
      img.src = img.currentSrc;
      img.removeAttribute('srcset');
      img.removeAttribute('sizes');
    }
  }
  for (const source of document.querySelectorAll('picture source')) source.remove();
  return { kind: 'page', images: images.length, waited: waiting.length };
}
