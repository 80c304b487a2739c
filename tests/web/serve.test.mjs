// The page's server (scripts/web.sh --serve) under raw requests: only the page's own files, no
// link followed, only loopback host names, a 400 for what it cannot read and on it goes,
// gzip when asked, and its security headers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from './serve.mjs';

let folder, server, port;

// One raw request on its own connection; answers the status, the headers and the body.
function raw(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => {
      const all = Buffer.concat(chunks);
      const end = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, end < 0 ? all.length : end).toString('latin1').split('\r\n');
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: Number((head[0] || '').split(' ')[1]), headers, body: end < 0 ? Buffer.alloc(0) : all.subarray(end + 4) });
    });
    socket.write(text);
  });
}
const get = (target, host = `127.0.0.1:${port}`, extra = '') =>
  raw(`GET ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n${extra}\r\n`);

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-serve-'));
  // A build folder as the build leaves it, with what must not be served beside the page.
  for (const name of ['index.html', 'kopa_page.js', 'kopa.wasm', 'CMakeCache.txt',
                      'compile_commands.json', 'libkopa_core.a'])
    fs.writeFileSync(path.join(folder, name), `contents of ${name}\n`.repeat(50));
  const secret = path.join(folder, '..', path.basename(folder) + '-secret');
  fs.writeFileSync(secret, 'secret\n');
  fs.symlinkSync(secret, path.join(folder, 'kopa.js'));
  ({ server } = await serve(folder));
  port = server.address().port;
});

after(() => {
  server?.close();
  fs.rmSync(folder + '-secret', { force: true });
  fs.rmSync(folder, { recursive: true, force: true });
});

test('only the page\'s own files are served, never through a link', async () => {
  const cases = [
    ['/', 200, 'index.html'], ['/index.html', 200, 'index.html'], ['/kopa.wasm', 200, 'kopa.wasm'],
    ['/kopa_page.js?v=1', 200, 'kopa_page.js'], ['/kopa.js', 404], ['/CMakeCache.txt', 404],
    ['/compile_commands.json', 404], ['/libkopa_core.a', 404], ['/%2e%2e/etc/passwd', 404],
    ['/../CMakeCache.txt', 404], ['/index.html/', 404],
  ];
  for (const [target, status, name] of cases) {
    const answer = await get(target);
    assert.equal(answer.status, status, target);
    if (name) assert.equal(answer.body.toString(), fs.readFileSync(path.join(folder, name), 'utf8'), target);
  }
});

test('requests it cannot read get 400, and the server goes on', async () => {
  const cases = {
    '/%00': get('/%00'), '/%E0%A4%A': get('/%E0%A4%A'), '/%': get('/%'), '*': get('*'),
    'absolute form': get('http://127.0.0.1/index.html'), garbage: raw('GARBAGE\r\n\r\n'),
    'bad length': raw(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: x\r\n\r\n`),
  };
  for (const [name, answer] of Object.entries(cases)) assert.equal((await answer).status, 400, name);
  assert.equal((await get('/')).status, 200);
});

test('only loopback host names are answered', async () => {
  const cases = [
    [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], [`[::1]:${port}`, 200],
    ['evil.example', 400], [`evil.example:${port}`, 400], ['127.0.0.1', 400],
    [`127.0.0.1.evil.example:${port}`, 400],
  ];
  for (const [host, status] of cases) assert.equal((await get('/', host)).status, status, host);
  assert.equal((await raw('GET / HTTP/1.1\r\nConnection: close\r\n\r\n')).status, 400, 'no host');
});

test('gzip when asked, with the security headers', async () => {
  const plain = await get('/kopa.wasm');
  assert.equal(plain.headers['content-encoding'], undefined);
  assert.equal(plain.headers['content-type'], 'application/wasm');
  const zipped = await get('/kopa.wasm', undefined, 'Accept-Encoding: br, gzip\r\n');
  assert.equal(zipped.headers['content-encoding'], 'gzip');
  assert.ok(zipped.body.length < plain.body.length);
  assert.deepEqual(zlib.gunzipSync(zipped.body), plain.body);
  const refused = await get('/kopa.wasm', undefined, 'Accept-Encoding: gzip;q=0\r\n');
  assert.equal(refused.headers['content-encoding'], undefined);
  const policy = plain.headers['content-security-policy'];
  assert.match(policy, /frame-ancestors 'none'/);
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'/);
  assert.equal(plain.headers['x-content-type-options'], 'nosniff');
});
