// Web pages for web-tab tests: two loopback servers (two origins) that log every request.
// The main page holds what page saving has to deal with: imported and media-bound style
// sheets, fonts, lazy and srcset images, a drawn and a tainted canvas, frames, a password
// field, script addresses hidden with tabs, handlers and srcdoc, sheets a script made, a
// 16 MiB image, a resource that never answers, another site's sheets (one readable, one
// refused), a download, a redirect and PDFs (one refused when fetched again).
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';

// A solid-colour PNG of w x h pixels.
export function png(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(w, 0);
  head.writeUInt32BE(h, 4);
  head[8] = 8;
  head[9] = 2; // 8-bit RGB
  const row = Buffer.alloc(1 + w * 3);
  for (let x = 0; x < w; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', head),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A minimal PDF of one empty page.
export function pdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

export const HUGE = 16 * 1024 * 1024;

// `self` and `other` are the two origins. Whatever runs a script in the page asks `self` for
// "/ran?by=...", so a saved copy that ran anything would say so.
function mainPage(self, other) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Fixture -- page</title>
<base href="/">
<link rel="stylesheet" href="/css/main.css">
<link rel="stylesheet" href="/css/alternate.css" disabled>
<link rel="preload" href="/img/red.png" as="image">
<link rel="stylesheet" href="${other}/css/cross.css">
<link rel="stylesheet" href="${other}/css/refused.css">
<style id="made"></style>
<script>fetch('${self}/ran?by=script');</script>
</head><body>
<h1 id="top">Saved fixture</h1>
<p class="imported-mark">Imported text</p>
<p><a id="inpage" href="#bottom">to the bottom</a> <a id="relative" href="next.html">next</a></p>
<p><a id="js" href="java&#9;script:alert(1)">tabbed script link</a> <a id="js2" href=" JAVASCRIPT:alert(2)">upper</a></p>
<div id="handler" onclick="alert(3)" onmouseover="alert(4)">handlers</div>
<img id="broken" src="data:," onerror="fetch('${self}/ran?by=handler')">
<iframe id="doc" srcdoc="<p>inner</p><script>fetch('${self}/ran?by=srcdoc')</script>"></iframe>
<iframe id="framed" src="${other}/frame.html"></iframe>
<img id="plain" src="/img/red.png" width="10" height="10">
<img id="lazy" loading="lazy" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-src="/img/lazy.png" width="10" height="10">
<img id="srcset" src="/img/a1.png" srcset="/img/a1.png 1x, /img/a2.png 2x" width="10" height="10">
<img id="huge" src="/img/huge.png" width="10" height="10">
<img id="hang" src="/img/hang.png" width="10" height="10">
<canvas id="drawn" width="20" height="20" class="pic" style="border: 1px solid"></canvas>
<canvas id="tainted" width="20" height="20"></canvas>
<form><input id="text" value="server text"><input id="secret" type="password" value="server-filled">
<input id="file" type="file" value="server-file"><textarea id="area">old</textarea><input id="box" type="checkbox">
<select id="pick"><option>one</option><option>two</option></select></form>
<p id="bottom" style="margin-top: 1500px; background: url('/img/bg.png')">Bottom</p>
<script>
  const made = document.getElementById('made').sheet;
  made.insertRule('.made-by-script { color: rgb(1, 2, 3); }', 0);
  const adopted = new CSSStyleSheet();
  adopted.replaceSync('.adopted-by-script { color: rgb(4, 5, 6); }');
  document.adoptedStyleSheets = [adopted];
  const c = document.getElementById('drawn').getContext('2d');
  c.fillStyle = '#00ff00';
  c.fillRect(0, 0, 20, 20);
  const foreign = new Image();
  foreign.onload = () => document.getElementById('tainted').getContext('2d').drawImage(foreign, 0, 0);
  foreign.src = '${other}/img/blue.png';
  document.getElementById('text').value = 'typed text';
  document.getElementById('secret').value = 'typed secret';
  document.getElementById('area').value = 'typed area';
  document.getElementById('box').checked = true;
  document.getElementById('pick').selectedIndex = 1;
</script></body></html>`;
}

// Starts both servers. `log` holds every request as "<origin letter> <path>" in arrival order.
export async function startFixtures() {
  const log = [];
  const pdfBytes = pdf();
  const servers = [];
  const listen = (letter, handler) =>
    new Promise((ok) => {
      const server = createServer((req, res) => {
        log.push(`${letter} ${req.url}`);
        handler(req, res);
      });
      server.listen(0, '127.0.0.1', () => ok(server));
      servers.push(server);
    });
  let pdfFetches = 0;
  const self = {};
  const other = {};
  const a = await listen('A', (req, res) => {
    const path = req.url.split('?')[0];
    const send = (status, type, body, headers = {}) => {
      res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body), ...headers });
      res.end(body);
    };
    const css = (body) => send(200, 'text/css', body);
    switch (path) {
      case '/page.html':
        return send(200, 'text/html; charset=utf-8', mainPage(self.url, other.url));
      case '/next.html':
        return send(200, 'text/html; charset=utf-8', '<!doctype html><title>next</title><p>next</p>');
      case '/css/main.css':
        return css(`@import url("/css/print.css") print;
@import "/css/imported.css";
@font-face { font-family: Fixture; src: url("/fonts/fixture.woff2") format("woff2"); }
body { font-family: Fixture, sans-serif; }
h1 { background-image: url(../img/bg.png); }`);
      case '/css/print.css':
        return css('.print-only { color: rgb(7, 8, 9); }');
      case '/css/imported.css':
        return css('.imported-mark { color: rgb(10, 11, 12); background: url("../img/bg.png"); }');
      case '/css/alternate.css':
        return css('.alternate { color: red; }');
      case '/fonts/fixture.woff2':
        return send(200, 'font/woff2', Buffer.from('wOF2 fixture font bytes'));
      case '/img/red.png':
      case '/img/bg.png':
        return send(200, 'image/png', png(4, 4, [255, 0, 0]));
      case '/img/lazy.png':
        return send(200, 'image/png', png(4, 4, [0, 0, 255]));
      case '/img/a1.png':
      case '/img/a2.png':
        return send(200, 'image/png', png(2, 2, [0, 128, 0]));
      case '/img/huge.png':
        return send(200, 'image/png', Buffer.alloc(HUGE, 1));
      case '/img/hang.png':
        return; // never answers
      case '/download/report.txt':
        return send(200, 'text/plain', 'report body', { 'content-disposition': 'attachment; filename="report.txt"' });
      case '/redirect':
        res.writeHead(302, { location: '/next.html' });
        return res.end();
      case '/doc.pdf':
        // Shown once; fetched again, it is refused.
        if (pdfFetches++ > 0) return send(403, 'text/plain', 'refused');
        return send(200, 'application/pdf', pdfBytes);
      case '/ok.pdf':
        return send(200, 'application/pdf', pdfBytes);
      default:
        return send(404, 'text/plain', 'missing');
    }
  });
  const b = await listen('B', (req, res) => {
    const path = req.url.split('?')[0];
    const cors = { 'access-control-allow-origin': '*' };
    const send = (status, type, body, headers = {}) => {
      res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body), ...headers });
      res.end(body);
    };
    switch (path) {
      case '/css/cross.css':
        return send(200, 'text/css', '.cross-site { color: rgb(13, 14, 15); }', cors);
      case '/css/refused.css':
        return send(200, 'text/css', '.refused-site { color: rgb(16, 17, 18); }'); // no CORS: unreadable
      case '/img/blue.png':
        return send(200, 'image/png', png(4, 4, [0, 0, 255])); // no CORS: taints a canvas
      case '/frame.html':
        return send(200, 'text/html', '<!doctype html><p>framed</p>');
      case '/probe.html':
        return send(200, 'text/html; charset=utf-8', probePage());
      case '/report':
        return send(204, 'text/plain', '');
      default:
        return send(404, 'text/plain', 'missing');
    }
  });
  const url = (server) => `http://127.0.0.1:${server.address().port}`;
  self.url = url(a);
  other.url = url(b);
  return {
    a: url(a),
    b: url(b),
    ports: [a.address().port, b.address().port],
    log,
    async stop() {
      for (const s of servers) {
        s.closeAllConnections();
        await new Promise((ok) => s.close(ok));
      }
    },
  };
}

// Listens on the given ports again and logs whatever still asks for something.
export async function startTripwire(ports) {
  const log = [];
  const servers = await Promise.all(
    ports.map(
      (port) =>
        new Promise((ok, fail) => {
          const server = createServer((req, res) => {
            log.push(`${port} ${req.url}`);
            res.writeHead(404);
            res.end();
          });
          server.on('error', fail);
          server.listen(port, '127.0.0.1', () => ok(server));
        }),
    ),
  );
  return {
    log,
    async stop() {
      for (const s of servers) {
        s.closeAllConnections();
        await new Promise((ok) => s.close(ok));
      }
    },
  };
}

// A page that looks for a way from a tab into the program: the IPC address, the media scheme,
// the media relay and the app's page globals. It reports what it found to its own server.
function probePage() {
  return `<!doctype html><title>probe</title><script>
(async () => {
  const params = new URLSearchParams(location.search);
  const tries = {};
  const attempt = async (name, fn) => {
    try { tries[name] = 'reached ' + (await fn()); } catch (e) { tries[name] = 'refused'; }
  };
  await attempt('ipc', async () => {
    const r = await fetch('varzo://localhost/__ipc/create_workspace', { method: 'POST',
      headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Probed', inPicked: false }) });
    return r.status + ' ' + await r.text();
  });
  await attempt('media', async () => (await fetch('workspace-media://localhost/secret.wav')).status);
  await attempt('relay', async () => {
    const r = await fetch(params.get('relay') + 'secret.wav');
    if (!r.ok) throw new Error(String(r.status));
    return r.status;
  });
  await attempt('relayGuess', async () => {
    const r = await fetch(new URL(params.get('relay')).origin + '/media/guess/secret.wav');
    if (!r.ok) throw new Error(String(r.status));
    return r.status;
  });
  const globals = Object.getOwnPropertyNames(window).filter((k) => /varzo/i.test(k));
  tries.globals = globals.join(',') || 'none';
  tries.handlers = typeof window.webkit === 'object' && window.webkit && window.webkit.messageHandlers ? 'present' : 'none';
  await fetch('/report?' + new URLSearchParams(tries));
})();
</script><p>probe</p>`;
}
