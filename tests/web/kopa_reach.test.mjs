// The page for everyone, in the system's headless Chromium: songs shared as links that carry
// their sound fingerprint, opened in fresh browser profiles.
//
// Environment: KOPA_WEB_BUILD (the built page, default build-web), KOPA_CLI (default
// build/tools/kopa-cli), KOPA_CHROMIUM (default: chromium or chromium-browser on PATH).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, settle } from './browser.mjs';
import { serve } from './serve.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(root, process.env.KOPA_WEB_BUILD || 'build-web');
const cli = path.resolve(root, process.env.KOPA_CLI || 'build/tools/kopa-cli');
const WAIT = { timeout: 30000 };

let work, server, url;
let profiles = 0;
const browsers = new Set();

function cliOut(...args) {
  return execFileSync(cli, args, { cwd: work, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
}

// A page in a browser of its own, on a fresh profile; confirm() is answered with page.answer.
async function freshPage() {
  const browser = await launchBrowser(path.join(work, `profile-${++profiles}`));
  browsers.add(browser);
  const page = (await browser.pages())[0] || (await browser.newPage());
  page.errors = [];
  page.asked = [];
  page.answer = true;
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('dialog', (dialog) => {
    page.asked.push(dialog.message());
    return page.answer ? dialog.accept() : dialog.dismiss();
  });
  return page;
}
async function open(page, address = url) {
  await page.goto(address);
  await page.waitForFunction(() => self.kopa && kopa.ready, WAIT);
}
async function song(page) {
  return Buffer.from(await page.evaluate(() => Array.from(kopa.song())));
}
async function opened(page) {
  await page.waitForFunction(() => kopaPage.opened !== null, WAIT);
  return page.evaluate(() => kopaPage.opened);
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-reach-'));
  assert.ok(fs.existsSync(path.join(webBuild, 'kopa.wasm')), `no page built in ${webBuild}`);
  ({ server, url } = await serve(webBuild));
  execFileSync(cli, ['make-examples', work], { stdio: 'ignore' });
});

afterEach(async () => {
  for (const browser of browsers) await browser.close();
  browsers.clear();
});

after(async () => {
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('kopa-cli\'s link opens the same song in a fresh profile, and it sounds the same', async () => {
  const file = path.join(work, 'demo.ptf');
  const link = cliOut('link', file, url + '#anything');
  assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/#song=[A-Za-z0-9_-]+&sound=[0-9a-f]{64}-\d+$/);
  const digest = cliOut('digest', file).replace(' ', '-');
  const page = await freshPage();
  await open(page, link);
  const shown = await opened(page);
  assert.deepEqual(shown, { name: 'KOPA Demo.ptf', made: digest, here: digest, same: true });
  assert.deepEqual(await song(page), fs.readFileSync(file));
  assert.match(await page.$eval('#message', (m) => m.textContent), /sounds exactly as where it was made/);
  // The address no longer holds the song: a reload does not load it over later work.
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.deepEqual(page.errors, []);
});

test('"Copy link" makes a link that opens the edited song in a fresh profile', async () => {
  const maker = await freshPage();
  await open(maker, cliOut('link', path.join(work, 'arcade.ptf'), url));
  await opened(maker);
  for (const key of ['e', 'r', 't']) {
    await maker.keyboard.press(key);
    await settle(maker);
  }
  const made = await song(maker);
  const sound = await maker.evaluate(() => kopa.soundDigest());
  await maker.click('#link');
  await maker.waitForFunction(() => kopaPage.lastLink, WAIT);
  const link = await maker.evaluate(() => kopaPage.lastLink);
  assert.equal(await maker.evaluate(() => location.href), link, 'the address is the link');
  assert.deepEqual(await song(maker), made, 'making the link changed nothing');

  const page = await freshPage();
  await open(page, link);
  assert.deepEqual(await opened(page), { name: 'Arcade Run.ptf', made: sound, here: sound, same: true });
  assert.deepEqual(await song(page), made);

  // Another link into a page with unsaved changes asks first; no keeps the work.
  await page.keyboard.press('u');
  await settle(page);
  const edited = await song(page);
  page.answer = false;
  await page.evaluate((l) => { location.hash = l.slice(l.indexOf('#')); },
                      cliOut('link', path.join(work, 'shuffle.ptf'), url));
  await page.waitForFunction(() => /not opened/.test(document.getElementById('message').textContent), WAIT);
  assert.match(page.asked.at(-1), /^Open Kopa Shuffle\.ptf from the link\? All changes will be lost\.$/);
  assert.deepEqual(await song(page), edited);
  assert.deepEqual(maker.errors.concat(page.errors), []);
});

test('a link whose sound differs, or that is damaged, says so', async () => {
  const file = path.join(work, 'shuffle.ptf');
  const link = cliOut('link', file, url);
  const page = await freshPage();
  await open(page, link.replace(/sound=[0-9a-f]/, (s) => s.slice(0, -1) + (s.at(-1) === '0' ? '1' : '0')));
  const shown = await opened(page);
  assert.equal(shown.same, false);
  assert.match(await page.$eval('#message', (m) => m.textContent),
               /^Kopa Shuffle\.ptf opened from the link: it does not sound as where it was made \(/);
  await page.evaluate((l) => { location.hash = l.slice(l.indexOf('#')).replace(/song=.{12}/, 'song=AAAA'); }, link);
  await page.waitForFunction(() => /^cannot open the link/.test(document.getElementById('message').textContent), WAIT);
  assert.deepEqual(await song(page), fs.readFileSync(file));
});

// The CSS pixel of the page at frame pixel (x, y) of the canvas, at the middle of that pixel.
async function pagePoint(page, x, y) {
  return page.$eval('#screen', (canvas, fx, fy) => {
    const box = canvas.getBoundingClientRect();
    return { x: box.left + (fx + 0.5) * box.width / 640, y: box.top + (fy + 0.5) * box.height / 400 };
  }, x, y);
}
async function cursor(page) {
  return page.evaluate(() => kopa.cursor());
}

for (const screen of [
  { name: 'a phone, by touch', viewport: { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 3 } },
  { name: 'a desktop, by mouse', viewport: { width: 1280, height: 800 } },
]) {
  test(`clicks on the canvas on ${screen.name}: cells, the octave, the measure number, the menu keys, the wheel`, async () => {
    const page = await freshPage();
    await page.setViewport(screen.viewport);
    await open(page, cliOut('link', path.join(work, 'demo.ptf'), url));
    await opened(page);
    const touch = !!screen.viewport.hasTouch;
    const press = async (fx, fy) => {
      const at = await pagePoint(page, fx, fy);
      if (touch) await page.touchscreen.tap(at.x, at.y);
      else await page.mouse.click(at.x, at.y);
      await settle(page);
    };
    // Voice 2, step 5: text row 8, columns 22 to 24.
    await press(8 * 23, 16 * 8 + 4);
    assert.deepEqual(await cursor(page), { voice: 1, step: 4, measure: 0, measures: 9, octave: 3 });
    await press(8 * 47 + 3, 16 * 23 + 8); // the octave's +
    await press(8 * 47 + 3, 16 * 23 + 8);
    await press(8 * 25 + 3, 16 * 23 + 8); // and its -
    assert.equal((await cursor(page)).octave, 4);
    await press(8 * 51, 16 + 8); // the measure number's right half: the next measure
    await press(8 * 51, 16 + 8);
    await press(8 * 48 + 4, 16 + 8); // its left half: the one before
    assert.equal((await cursor(page)).measure, 1);
    await press(8 * 70, 16 * 10 + 8); // the menu's PGDN
    assert.equal((await cursor(page)).measure, 2);
    // The last cell, then the menu's undo key: nothing was written, the song is as it came.
    await press(8 * 57, 16 * 12 + 8);
    assert.deepEqual(await cursor(page), { voice: 3, step: 15, measure: 2, measures: 9, octave: 4 });
    if (!touch) {
      const at = await pagePoint(page, 300, 200);
      await page.mouse.move(at.x, at.y);
      await page.mouse.wheel({ deltaY: 300 }); // three notches down: three measures on
      await settle(page, 3);
      assert.equal((await cursor(page)).measure, 5);
      await page.mouse.wheel({ deltaY: -100 });
      await settle(page, 3);
      assert.equal((await cursor(page)).measure, 4);
    }
    // The menu's ? opens the help page; a click there changes nothing, the key closes it.
    await press(8 * 61, 16 * 5 + 8);
    await press(8 * 23, 16 * 8 + 4);
    assert.equal((await cursor(page)).voice, 3, 'the help page keeps the clicks');
    assert.deepEqual(await song(page), fs.readFileSync(path.join(work, 'demo.ptf')));
    assert.deepEqual(page.errors, []);
  });
}

async function padBoxes(page) {
  return page.$$eval('#pad button', (all) => all.map((b) => {
    const box = b.getBoundingClientRect();
    return { name: b.getAttribute('aria-label'), width: box.width, height: box.height, x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }));
}
async function tapPad(page, name) {
  const target = (await padBoxes(page)).find((b) => b.name === name);
  assert.ok(target, `no pad key "${name}"`);
  await page.touchscreen.tap(target.x, target.y);
  await settle(page);
}

test('on a phone the canvas takes the width and the pad plays, enters and commands', async () => {
  const page = await freshPage();
  await page.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 3 });
  await open(page);
  assert.equal(await page.$eval('#pad', (p) => p.hidden), false, 'a touch screen shows the pad');
  assert.equal(await page.$eval('#screen', (c) => Math.round(c.getBoundingClientRect().width)), 390);
  const boxes = await padBoxes(page);
  assert.deepEqual(boxes.map((b) => b.name), [
    'C 3', 'C sharp 3', 'D 3', 'D sharp 3', 'E 3', 'F 3', 'F sharp 3', 'G 3', 'G sharp 3', 'A 3',
    'A sharp 3', 'B 3', 'C 4', 'Bass drum', 'Snare drum', 'Hi-hat', 'Clap', 'Note off',
    'Octave down', 'Octave up', 'Play measure', 'Play song', 'Stop', 'Loop measure', 'Undo',
    'Redo', 'Save', 'Export', 'Help']);
  for (const box of boxes) assert.ok(box.width >= 44 && box.height >= 44, `${box.name}: ${box.width} x ${box.height}`);
  // Everything on the screen: nothing below the page's fold.
  assert.ok(Math.max(...boxes.map((b) => b.y)) < 844);

  const empty = await song(page);
  await tapPad(page, 'C sharp 3');
  const one = await song(page);
  assert.notDeepEqual(one, empty, 'the note was entered');
  assert.equal((await cursor(page)).step, 1, 'and the cursor moved on as after a note key');
  await tapPad(page, 'Bass drum');
  assert.equal((await cursor(page)).step, 2);
  await tapPad(page, 'Undo');
  assert.deepEqual(await song(page), one);
  await tapPad(page, 'Redo');
  await tapPad(page, 'Undo');
  await tapPad(page, 'Undo');
  assert.deepEqual(await song(page), empty);
  await tapPad(page, 'Octave up');
  assert.equal((await cursor(page)).octave, 4);
  assert.equal((await padBoxes(page))[0].name, 'C 4', 'the note keys follow the octave');
  await tapPad(page, 'Play measure');
  await page.waitForFunction(() => kopa.audio().some((s) => s !== 128), WAIT);
  await tapPad(page, 'Stop');
  assert.deepEqual(page.errors, []);
});

test('on a desktop the pad waits until asked for; the frame keeps a whole-number scale where one fits', async () => {
  const page = await freshPage();
  await page.setViewport({ width: 1400, height: 900 });
  await open(page);
  assert.equal(await page.$eval('#pad', (p) => p.hidden), true);
  assert.equal(await page.evaluate(() => kopaPage.canvasScale), 2, '1280 x 800 of 1400 x 900');
  await page.click('#padswitch');
  assert.equal(await page.$eval('#pad', (p) => p.hidden), false);
  assert.equal(await page.$eval('#padswitch', (b) => b.textContent), 'Hide pad');
  // A window between whole numbers: the best fit.
  await page.click('#padswitch');
  await page.setViewport({ width: 1000, height: 900 });
  await page.waitForFunction(() => Math.abs(kopaPage.canvasScale - 1000 / 640) < 1e-9, WAIT);
  assert.deepEqual(page.errors, []);
});

// The accessibility tree's nodes with a role and a name, in document order.
function named(node, out = []) {
  if (node.name && node.role !== 'StaticText' && node.role !== 'InlineTextBox') out.push({ role: node.role, name: node.name });
  for (const child of node.children || []) named(child, out);
  return out;
}

test('a screen reader hears the cursor, the measure and the status line, and reaches every control by Tab', async () => {
  const page = await freshPage();
  await page.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true });
  await open(page, cliOut('link', path.join(work, 'demo.ptf'), url));
  await opened(page);
  const at = await pagePoint(page, 8 * 23, 16 * 8 + 4);
  await page.touchscreen.tap(at.x, at.y);
  await page.waitForFunction(() => kopaPage.spoken.some((t) => /^voice 2, step 5, /.test(t)), WAIT);
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => kopaPage.spoken.includes('measure 2 of 9'), WAIT);
  // A note's name in words, from the cell the tracker view draws.
  assert.equal(await page.evaluate(() => kopaPage.cellWords('C#3')), 'C sharp 3');
  assert.equal(await page.evaluate(() => kopaPage.cellWords('E-4')), 'E-4');

  const tree = named(await page.accessibility.snapshot({ interestingOnly: false }));
  const canvas = tree.find((n) => n.role === 'img' || n.role === 'image');
  assert.match(canvas.name, /^KOPA editor, measure 2 of 9, voice 2, step 5, /);
  const log = tree.find((n) => n.role === 'log');
  assert.ok(log, 'a live region');
  const buttons = tree.filter((n) => n.role === 'button').map((n) => n.name);
  for (const name of ['C 3', 'Bass drum', 'Play song', 'Undo', 'Export', 'Load from this computer',
                      'Copy link', 'Hide pad', 'Help (?)', 'Keys as text'])
    assert.ok(buttons.includes(name), `a button "${name}" in ${buttons}`);

  // Tab goes through the pad, then the footer, in the order they stand.
  const order = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent));
  }
  assert.equal(order[0], 'C 3');
  assert.ok(order.indexOf('Help') < order.indexOf('Load from this computer'));
  assert.ok(order.indexOf('Copy link') > order.indexOf('Save to this computer'));

  // The help page as text.
  await page.evaluate(() => kopaPage.showKeys());
  const help = named(await page.accessibility.snapshot({ interestingOnly: false }));
  assert.ok(help.some((n) => n.role === 'dialog' && n.name === 'KOPA keys'));
  assert.match(await page.$eval('#helptable', (t) => t.textContent), /play the song from this measure/);
  assert.deepEqual(page.errors, []);
});

// Everything the live region holds, as the accessibility tree gives it to a screen reader.
async function liveRegionText(page) {
  const log = await page.$('#announce');
  const words = [];
  const walk = (node) => {
    if (node.name) words.push(node.name);
    for (const child of node.children || []) walk(child);
  };
  walk(await page.accessibility.snapshot({ root: log, interestingOnly: false }));
  return words.join('\n');
}

test('a status message, such as a save\'s, is announced through the live region', async () => {
  const page = await freshPage();
  await open(page);
  await page.focus('#screen');
  for (const key of ['e', 's', 't', 'o', 'l', 'd', 'Enter']) {
    await page.keyboard.press(key);
    await settle(page);
  }
  await page.waitForFunction(() => kopa.statusText().startsWith('saved '), WAIT);
  const said = await page.evaluate(() => kopa.statusText());
  assert.equal(said, 'saved /home/web_user/told.ptf');
  const deadline = Date.now() + WAIT.timeout;
  while (!(await liveRegionText(page)).includes(said) && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok((await liveRegionText(page)).includes(said), await liveRegionText(page));
  assert.deepEqual(page.errors, []);
});

test('after the first visit the page starts with its server stopped, and it can be installed', async () => {
  const own = await serve(webBuild);
  const page = await freshPage();
  await open(page, own.url);
  await page.evaluate(() => kopaPage.offline);
  const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((r) => r.json()));
  assert.equal(manifest.start_url, './');
  assert.equal(manifest.display, 'standalone');
  await page.keyboard.press('e');
  await settle(page);
  own.server.close();
  own.server.closeAllConnections();
  await page.reload();
  await page.waitForFunction(() => self.kopa && kopa.ready, WAIT);
  assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller), 'served by the worker');
  assert.equal((await page.evaluate(() => kopa.soundDigest())).length > 64, true, 'the editor runs');
  assert.deepEqual(page.errors, []);
});
