// The KOPA page in the system's headless Chromium, driven with real keyboard events, against
// the desktop build's kopa-cli on the same keys: the same start frame, the same song and frame
// after a melody and after random sessions, the same samples for F1; and the page's own ways:
// a save through the file dialog that survives a reload, keys faster than the frames, songs to
// and from the computer, recovery of unsaved work, one page at a time on the storage.
//
// Environment: KOPA_WEB_BUILD (the built page, default build-web), KOPA_CLI (default
// build/tools/kopa-cli), KOPA_CHROMIUM (default: chromium or chromium-browser on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, settle as settlePage } from './browser.mjs';
import { serve } from './serve.mjs';
import { readPng } from './png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(root, process.env.KOPA_WEB_BUILD || 'build-web');
const cli = path.resolve(root, process.env.KOPA_CLI || 'build/tools/kopa-cli');
const WAIT = { timeout: 20000 };

// Keys as the page gets them (puppeteer key names, "+" for Shift held, "^" for Control) and as a
// replay script names them: a melody over two voices with a delayed note, drums, a note-off, an
// octave change and a volume entry.
const MELODY = [
  ['e', 'E'], ['r', 'R'], ['t', 'T'], ['+y', 'Y'], ['u', 'U'], ['x', 'X'], ['i', 'I'],
  ['ArrowDown', 'Down'], ['1', '49'], ['2', '50'], ['0', '48'], ['3', '51'],
  ['ArrowDown', 'Down'], ['=', 'Equals'], ['e', 'E'], ['h', 'H'], ['k', 'K'],
  ['v', 'V'], ['4', '52'], ['0', '48'], ['o', 'O'], ['ArrowUp', 'Up'], ['Home', 'Home'],
];

function replayLines(items) {
  const lines = [];
  for (const [key, name] of items) {
    if (key.startsWith('^')) lines.push('down Control', `press ${name}`, 'up Control');
    else if (key.startsWith('+')) lines.push('down Shift', `press ${name}`, 'up Shift');
    else lines.push(`press ${name}`);
  }
  return lines;
}

let work, server, url, browser, page;

function runCli(...args) {
  execFileSync(cli, args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
}
function replay(lines, ...outputs) {
  const script = path.join(work, 'keys.replay');
  fs.writeFileSync(script, lines.join('\n') + '\n');
  runCli('replay', script, ...outputs);
}

// Lets this file's page make a few passes (see settle in browser.mjs).
async function settle(count = 2) {
  await settlePage(page, count);
}
// Keys by puppeteer's names; "+" before one holds Shift, "^" holds Control.
async function type(keys) {
  for (const key of keys) {
    if (key.startsWith('^')) {
      await page.keyboard.down('Control');
      await page.keyboard.press(key.slice(1));
      await page.keyboard.up('Control');
    } else if (key.startsWith('+')) {
      await page.keyboard.down('Shift');
      await page.keyboard.press(key.slice(1).toUpperCase());
      await page.keyboard.up('Shift');
    } else {
      await page.keyboard.press(key);
    }
    await settle();
  }
}
async function openPage(query = '') {
  await page.goto(url + query);
  await page.waitForFunction(() => self.kopa && kopa.ready, WAIT);
}
async function pageFrame() {
  return new Uint8Array(await page.evaluate(() => Array.from(kopa.frame())));
}
async function pageSong() {
  return Buffer.from(await page.evaluate(() => Array.from(kopa.song())));
}
function samePixels(actual, pngPath) {
  const expected = readPng(fs.readFileSync(pngPath));
  assert.equal(expected.width, 640);
  assert.equal(expected.height, 400);
  assert.equal(actual.length, expected.rgba.length);
  let differing = 0;
  for (let i = 0; i < actual.length; ++i) differing += actual[i] !== expected.rgba[i];
  assert.equal(differing, 0, `${differing} bytes of the frame differ from ${pngPath}`);
}
function withoutSilenceAround(samples) {
  let start = 0, end = samples.length;
  while (start < end && samples[start] === 127) ++start;
  while (end > start && samples[end - 1] === 127) --end;
  return Buffer.from(samples.subarray(start, end));
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-web-'));
  assert.ok(fs.existsSync(path.join(webBuild, 'kopa.wasm')), `no page built in ${webBuild}`);
  ({ server, url } = await serve(webBuild));
  browser = await launchBrowser(path.join(work, 'profile'));
  page = await browser.newPage();
  page.on('pageerror', (error) => console.error('page error:', error.message));
  // A page with unsaved changes asks before a reload; the tests always leave.
  page.on('dialog', (dialog) => dialog.accept());
  page.on('console', (m) => {
    if (m.type() === 'error') console.error('page console:', m.text());
  });
  await openPage();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the start frame is the desktop start screen, pixel for pixel', async () => {
  runCli('frame', path.join(work, 'start.png'));
  samePixels(await pageFrame(), path.join(work, 'start.png'));
});

test('typed keys give the song and the frame the desktop replay gives', async () => {
  await type(MELODY.map(([key]) => key));
  await settle();
  replay(replayLines(MELODY), '--save', path.join(work, 'melody.ptf'), '--frame',
         path.join(work, 'melody.png'));
  assert.deepEqual(await pageSong(), fs.readFileSync(path.join(work, 'melody.ptf')));
  samePixels(await pageFrame(), path.join(work, 'melody.png'));
});

test('F1 plays exactly the samples of the offline device', async () => {
  const seconds = 3;
  // Whatever sounded while typing has ended: the callback has output silence for a while.
  await page.waitForFunction(() => {
    const a = kopa.audio();
    return a.length > 4410 && a.subarray(a.length - 4410).every((s) => s === 127);
  }, { ...WAIT, polling: 100 });
  const mark = await page.evaluate(() => kopa.audio().length);
  // The melody's last note fills the measure's last step, which moved the cursor on into a new
  // empty measure: back to the melody's.
  await type(['PageUp', 'F1']);
  await page.waitForFunction((n) => kopa.audio().length >= n, { ...WAIT, polling: 100 },
                             mark + (seconds + 0.5) * 22050);
  const heard = new Uint8Array(await page.evaluate((from) => Array.from(kopa.audio().subarray(from)), mark));
  replay([...replayLines(MELODY), 'press PageUp', 'press F1', `wait ${seconds}`], '--audio',
         path.join(work, 'f1.raw'));
  const expected = withoutSilenceAround(fs.readFileSync(path.join(work, 'f1.raw')));
  assert.ok(expected.length > 22050, 'the measure sounds for more than a second');
  const actual = withoutSilenceAround(heard);
  assert.equal(actual.length, expected.length, 'as many samples between the silences');
  assert.ok(actual.equals(expected), 'the same samples');
});

test('a song saved through the file dialog is there after a reload', async () => {
  // The name comes as text: "!" is Shift+1 on the page's US layout.
  await type(['s', 'w', 'e', 'b', '+!', 't', 'u', 'n', 'e', 'Enter']);
  await page.waitForFunction(() => kopa.storageSynced, WAIT);
  assert.equal(await page.evaluate(() => kopa.fileName()), '/home/web_user/web!tune.ptf');
  const saved = await pageSong();
  await openPage();
  assert.notDeepEqual(await pageSong(), saved, 'a fresh page starts with the default song');
  await type(['l', 'w', 'e', 'b', '+!', 't', 'u', 'n', 'e', 'Enter']);
  await settle();
  assert.deepEqual(await pageSong(), saved);
});

// Keys for random sessions, as the page and a replay name them: everything that edits, moves or
// prompts, without the keys that play (their sound and the cursor that follows it run on the
// page's clock), open a dialog, or quit. "+" holds Shift, "^" Control.
const RANDOM_KEYS = [
  ...'ertyuiop'.split('').map((k) => [k, k.toUpperCase()]),
  ...'45789'.split('').map((k) => [k, String(k.charCodeAt(0))]),
  ...'0123'.split('').map((k) => [k, String(k.charCodeAt(0))]),
  ...'xhjkvmny'.split('').map((k) => [k, k.toUpperCase()]),
  ...'ertvm'.split('').map((k) => ['+' + k, k.toUpperCase()]),
  ['.', 'Period'], ['Backspace', 'Backspace'], ['=', 'Equals'], ['NumpadAdd', 'KeypadPlus'],
  ['NumpadSubtract', 'KeypadMinus'], ['NumpadDecimal', 'KeypadPeriod'],
  ['ArrowLeft', 'Left'], ['ArrowRight', 'Right'], ['ArrowUp', 'Up'], ['ArrowDown', 'Down'],
  ['Home', 'Home'], ['End', 'End'], ['^Home', 'Home'], ['^End', 'End'],
  ['PageUp', 'PageUp'], ['PageDown', 'PageDown'], ['Insert', 'Insert'], ['Delete', 'Delete'],
  ['F3', 'F3'], ['F5', 'F5'], ['+F5', 'F5'], ['F7', 'F7'], ['Enter', 'Enter'],
  ['Escape', 'Escape'], [' ', 'Space'],
];

// A small seeded generator, so a failing session can be run again (KOPA_WEB_SEED).
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test('random key sessions give the song and the frame of the replay', async () => {
  const seed = Number(process.env.KOPA_WEB_SEED || 20261222);
  const next = generator(seed);
  await openPage();
  const session = Array.from({ length: 200 }, () => RANDOM_KEYS[Math.floor(next() * RANDOM_KEYS.length)]);
  await type(session.map(([key]) => key));
  await settle();
  replay(replayLines(session), '--save', path.join(work, 'random.ptf'), '--frame', path.join(work, 'random.png'));
  assert.deepEqual(await pageSong(), fs.readFileSync(path.join(work, 'random.ptf')), `seed ${seed}`);
  samePixels(await pageFrame(), path.join(work, 'random.png'));
});

// Waits for a finished download of `name` in `folder` and answers its bytes.
async function downloaded(folder, name) {
  const file = path.join(folder, name);
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download of ${name}`);
}

test('keys typed faster than the frames all count, one pass after another', async () => {
  // No wait between the keys: s asks for the dialog, and the name typed right after it reaches
  // the dialog all the same.
  for (const key of ['s', 'f', 'a', 's', 't', 'Enter']) await page.keyboard.press(key);
  await page.waitForFunction(() => kopa.fileName() === '/home/web_user/fast.ptf', WAIT);
});

test('songs come in from the computer and go out to it, exports as well', async () => {
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  runCli('make-examples', work);
  const demo = fs.readFileSync(path.join(work, 'demo.ptf'));

  const input = await page.$('#file');
  await input.uploadFile(path.join(work, 'demo.ptf'));
  await page.waitForFunction((n) => kopa.song().length === n, WAIT, demo.length);
  assert.deepEqual(await pageSong(), demo);

  await page.click('#save');
  assert.deepEqual(await downloaded(downloads, 'demo.ptf'), demo, 'saved under the name it came with');

  await type(['F10', 'd', 'e', 'm', 'o', 'Enter']);
  runCli('render', path.join(work, 'demo.ptf'), path.join(work, 'demo.wav'));
  assert.deepEqual(await downloaded(downloads, 'demo.wav'), fs.readFileSync(path.join(work, 'demo.wav')));
});

// The page's export sounds as the desktop's: songs of the digest table brought into the page and
// exported with F10 give the table's fingerprints (the 16-bit row through the dialog's choices).
test('songs exported in the page have the fingerprints of the digest table', async () => {
  const downloads = path.join(work, 'digest-downloads');
  fs.mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const table = new Map();
  for (const line of fs.readFileSync(path.join(root, 'tests/data/sound_digests.txt'), 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [sha, bytes, ...args] = line.split(' ');
    table.set(args.join(' '), `${sha} ${bytes}`);
  }
  const rows = [
    ['examples/demo.ptf', [], 'fpdemo'],
    ['tests/data/sound/wild-values.ptf', [], 'wild'],
    ['tests/data/sound/tempo-limits.ptf', [], 'tempo'],
    ['tests/data/sound/random.ptf', [], 'random'],
    ['examples/demo.ptf --format s16 --rate 44100', ['Tab', 'ArrowRight', 'ArrowRight'], 'wide'],
  ];
  for (const [args, choices, name] of rows) {
    const song = fs.readFileSync(path.join(root, args.split(' ')[0]));
    const input = await page.$('#file');
    await input.uploadFile(path.join(root, args.split(' ')[0]));
    await page.waitForFunction((n) => kopa.song().length === n, WAIT, song.length);
    await type(['F10', ...choices, ...name.split(''), 'Enter']);
    const wav = await downloaded(downloads, `${name}.wav`);
    const data = wav.subarray(44);
    const digest = `${crypto.createHash('sha256').update(data).digest('hex')} ${data.length}`;
    assert.ok(table.has(args), `${args} is in the table`);
    assert.equal(digest, table.get(args), `the page's export of ${args}`);
  }
});

test('unsaved work is kept when the page goes, and recovered in the next one', async () => {
  // The copy is written at the first frame after a change.
  await openPage('?KOPA_AUTOSAVE_SECONDS=0');
  await type(['e', 'r', 't', 'ArrowDown', '1']);
  await page.waitForFunction(() => kopa.storageSynced, WAIT);
  const unsaved = await pageSong();
  await openPage();
  assert.ok(await page.evaluate(() => kopa.recoverable) >= 1, 'the copy is announced');
  assert.equal(await page.$eval('#recover', (button) => button.hidden), false);
  assert.notDeepEqual(await pageSong(), unsaved);
  await page.click('#recover');
  assert.deepEqual(await pageSong(), unsaved);
});

test('F8 opens the unsaved work the announcement names, as the button does', async () => {
  // The work recovered before is let go: copies written in the same second would leave the
  // newest to their names.
  await type(['n', 'y']);
  await openPage('?KOPA_AUTOSAVE_SECONDS=0');
  await type(['e', 'e', 'ArrowDown', '2']);
  await page.waitForFunction(() => kopa.storageSynced, WAIT);
  const unsaved = await pageSong();
  await openPage();
  assert.notDeepEqual(await pageSong(), unsaved);
  const offered = await page.evaluate(() => kopa.recoverable);
  assert.ok(offered >= 1);
  await type(['F8']);
  await page.waitForFunction((n) => kopa.song().length === n, WAIT, unsaved.length);
  assert.deepEqual(await pageSong(), unsaved);
  // The button counts what is left, and goes with the last copy.
  assert.equal(await page.evaluate(() => kopa.recoverable), offered - 1);
  assert.equal(await page.$eval('#recover', (button) => button.hidden), offered === 1);
  // "Keys as text" lists the key with the rest.
  await page.click('#helpkeys');
  const rows = await page.$$eval('#helptable tr', (all) => all.map((row) => row.textContent));
  assert.ok(rows.includes('F8open the unsaved work the status line announces'),
            rows.join('\n'));
  await page.click('#helpclose');
});

test('a second page waits until the first one is closed', async () => {
  const second = await browser.newPage();
  await second.goto(url);
  await second.waitForFunction(() => self.kopa && kopa.waiting, WAIT);
  assert.equal(await second.evaluate(() => kopa.ready), false);
  await page.close({ runBeforeUnload: false });
  await second.waitForFunction(() => kopa.ready, WAIT);
  page = second;
});

test('the Help button opens the help page the ? key opens, and closes it', async () => {
  await openPage();
  await page.click('#help');
  await settle();
  replay(['down Shift', 'press Slash', 'up Shift'], '--frame', path.join(work, 'help.png'));
  samePixels(await pageFrame(), path.join(work, 'help.png'));
  await page.click('#help');
  await settle();
  const helpRgba = readPng(fs.readFileSync(path.join(work, 'help.png'))).rgba;
  assert.ok(!Buffer.from(await pageFrame()).equals(Buffer.from(helpRgba)), 'the page closed');
});

// The piano layout by the keys' places: an AZERTY keyboard's w, s and a (where a US keyboard has
// z, s and q) write the C, C# and upper C that e, 4 and p write in the written layout.
test('the piano layout plays by position on an AZERTY keyboard', async () => {
  await openPage('?KOPA_LAYOUT=piano');
  for (const [key, code] of [['w', 'KeyZ'], ['s', 'KeyS'], ['a', 'KeyQ']]) {
    await page.evaluate((key, code) => {
      for (const type of ['keydown', 'keyup'])
        self.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true }));
    }, key, code);
    await settle();
  }
  replay(['press e', 'press 4', 'press p'], '--save', path.join(work, 'piano.ptf'));
  assert.deepEqual(await pageSong(), fs.readFileSync(path.join(work, 'piano.ptf')));
});
