// A small static server for the built page, on 127.0.0.1 only.
//   node serve.mjs DIR [PORT]     serves DIR until stopped (PORT 0 picks a free one)
//
// It serves the page's own files and nothing else of the build folder (no cache, no compiler
// database, no libraries), never through a symbolic link, and only to requests that name this
// machine's loopback addresses as their host (a page elsewhere cannot reach it through a name
// that resolves to 127.0.0.1). A request it cannot read gets 400 and the server goes on. The page
// needs no special headers (it uses no SharedArrayBuffer); its policy lets it run its own scripts
// and compile its WebAssembly, and no other site frame it. .wasm goes out as application/wasm so
// the browser compiles it while it arrives; text and WebAssembly are gzipped when the browser
// accepts it; nothing is cached by HTTP: the page's service worker keeps the files of its build
// and gives way to a new build on the next start.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

// The page's files, by the address they are served at.
const FILES = {
  '/': 'index.html',
  '/index.html': 'index.html',
  '/kopa_page.js': 'kopa_page.js',
  '/kopa.js': 'kopa.js',
  '/kopa.wasm': 'kopa.wasm',
  '/kopa_worklet.js': 'kopa_worklet.js',
  '/kopa_worklet.wasm': 'kopa_worklet.wasm',
  '/kopa_sw.js': 'kopa_sw.js',
  '/manifest.webmanifest': 'manifest.webmanifest',
  '/kopa_icon.svg': 'kopa_icon.svg',
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
};

// Scripts and WebAssembly from the page's own address only, its service worker and manifest too;
// the inline styles of index.html; downloads are made from blob: addresses, the tab's icon is a
// data: address, the app's icon the page's own.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "connect-src 'self'",
  "style-src 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "worker-src 'self'",
  "manifest-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const LOOPBACK_HOSTS = ['127.0.0.1', 'localhost', '[::1]'];

function plain(response, status, text) {
  response.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'X-Content-Type-Options': 'nosniff',
    Connection: 'close',
  });
  response.end(text);
}

function acceptsGzip(request) {
  return (request.headers['accept-encoding'] || '')
    .split(',')
    .some((item) => {
      const [coding, ...params] = item.trim().toLowerCase().split(';');
      const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
      return coding.trim() === 'gzip' && (!q || Number(q.slice(2)) > 0);
    });
}

// The file behind a request's path, or null; throws on a path that is not valid.
function fileFor(rawUrl) {
  if (typeof rawUrl !== 'string' || !rawUrl.startsWith('/')) throw new Error('bad target');
  const question = rawUrl.indexOf('?');
  const pathname = decodeURIComponent(question < 0 ? rawUrl : rawUrl.slice(0, question));
  if (/[\x00-\x1f\x7f]/.test(pathname)) throw new Error('control character in the path');
  return Object.hasOwn(FILES, pathname) ? FILES[pathname] : null;
}

function handle(base, port, request, response) {
  const host = request.headers.host;
  if (!LOOPBACK_HOSTS.some((name) => host === `${name}:${port}`)) {
    plain(response, 400, 'unknown host\n');
    return;
  }
  let name;
  try {
    name = fileFor(request.url);
  } catch {
    plain(response, 400, 'bad request\n');
    return;
  }
  const head = request.method === 'HEAD';
  if (request.method !== 'GET' && !head) {
    response.setHeader('Allow', 'GET, HEAD');
    plain(response, 405, 'method not allowed\n');
    return;
  }
  if (!name) {
    plain(response, 404, 'not found\n');
    return;
  }
  const file = path.join(base, name);
  // A link in the build folder would point outside it: only a plain file is served.
  fs.lstat(file, (statError, info) => {
    if (statError || !info.isFile()) {
      plain(response, 404, 'not found\n');
      return;
    }
    fs.readFile(file, (readError, data) => {
      if (readError) {
        plain(response, 404, 'not found\n');
        return;
      }
      const headers = {
        'Content-Type': TYPES[path.extname(file)],
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
        'Content-Security-Policy': CONTENT_SECURITY_POLICY,
        'Referrer-Policy': 'no-referrer',
        Vary: 'Accept-Encoding',
      };
      if (acceptsGzip(request)) {
        data = zlib.gzipSync(data);
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = data.length;
      response.writeHead(200, headers);
      response.end(head ? undefined : data);
    });
  });
}

export function serve(root, port = 0) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    try {
      handle(base, server.address().port, request, response);
    } catch {
      if (!response.headersSent) plain(response, 400, 'bad request\n');
      else response.destroy();
    }
  });
  // Requests the parser cannot read: 400 where the connection can still take it.
  server.on('clientError', (error, socket) => {
    if (socket.writable && !socket.destroyed)
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [root = '.', port = '8080'] = process.argv.slice(2);
  const { url } = await serve(root, Number(port));
  console.log(`KOPA at ${url} (Ctrl+C stops)`);
}
