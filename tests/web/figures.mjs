// The README's figures for the browser build, measured in the system's headless Chromium:
//   node tests/web/figures.mjs [--screenshot docs/web-screenshot.png]
// sizes of kopa.wasm and kopa.js (gzipped too), time from the start of the page's load to its
// first frame (median of 5 fresh loads), and the main loop's pass time: as the frame callback
// runs it while idle and while keys arrive every frame, and 1000 passes back to back. Uses
// build-web/ and, for the screenshot, kopa-cli's demo song, 2.5 s into playing it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';
import { serve } from './serve.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(root, process.env.KOPA_WEB_BUILD || 'build-web');
const cli = path.resolve(root, process.env.KOPA_CLI || 'build/tools/kopa-cli');
const shotAt = process.argv.indexOf('--screenshot');
const screenshot = shotAt > 0 ? path.resolve(process.argv[shotAt + 1]) : null;

function size(name) {
  const bytes = fs.readFileSync(path.join(webBuild, name));
  const kib = (n) => (n / 1024).toFixed(1) + ' KiB';
  return `${kib(bytes.length)} (${kib(zlib.gzipSync(bytes, { level: 9 }).length)} gzipped)`;
}
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-figures-'));
const { server, url } = await serve(webBuild);
const browser = await launchBrowser(path.join(work, 'profile'));
try {
  const firstFrames = [];
  for (let i = 0; i < 5; ++i) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => self.kopa && kopa.ready);
    firstFrames.push(await page.evaluate(() => kopa.firstFrameMs));
    await page.close();
  }

  const page = await browser.newPage();
  page.on('dialog', (dialog) => dialog.accept()); // leaving with unsaved changes asks
  await page.setViewport({ width: 1000, height: 680 });
  await page.goto(url);
  await page.waitForFunction(() => self.kopa && kopa.ready);
  const stats = () => page.evaluate(() => kopa.passStats());
  const meanBetween = (a, b) => ((b.totalMs - a.totalMs) / (b.passes - a.passes)) * 1000;

  await new Promise((resolve) => setTimeout(resolve, 1000));
  const idleStart = await stats();
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const idleEnd = await stats();

  const keys = ['e', 'r', 't', 'y', 'u', 'ArrowRight', 'ArrowLeft', 'PageDown', 'PageUp', 'Home'];
  const typingStart = await stats();
  for (let i = 0; i < 300; ++i) {
    await page.keyboard.press(keys[i % keys.length]);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
  const typingEnd = await stats();

  const backToBack = [];
  for (let i = 0; i < 5; ++i) backToBack.push(await page.evaluate(() => kopa.timePasses(1000)));

  console.log(`kopa.wasm: ${size('kopa.wasm')}`);
  console.log(`kopa.js:   ${size('kopa.js')}`);
  console.log(`first frame: ${median(firstFrames).toFixed(0)} ms after the start of the load ` +
              `(median of ${firstFrames.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`pass, idle: ${meanBetween(idleStart, idleEnd).toFixed(0)} µs mean over ` +
              `${idleEnd.passes - idleStart.passes} passes`);
  console.log(`pass, a key every frame: ${meanBetween(typingStart, typingEnd).toFixed(0)} µs mean over ` +
              `${typingEnd.passes - typingStart.passes} passes; longest pass so far ` +
              `${typingEnd.maxMs.toFixed(1)} ms`);

  console.log(`pass, 1000 back to back: ${median(backToBack).toFixed(0)} µs mean (median of 5 runs)`);

  if (screenshot) {
    await page.goto(url);
    await page.waitForFunction(() => self.kopa && kopa.ready);
    execFileSync(cli, ['make-examples', work], { stdio: 'ignore' });
    const input = await page.$('#file');
    await input.uploadFile(path.join(work, 'demo.ptf'));
    await page.waitForFunction(() => kopa.song().length > 80);
    await page.keyboard.press('F2');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2500)));
    await page.screenshot({ path: screenshot });
    console.log(`screenshot: ${screenshot}`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
