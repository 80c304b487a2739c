// The page's own ways of losing work or misleading its user, in the system's headless Chromium:
// leaving the page at once after a change, saving into a full, blocked or missing storage, the
// file dialog's way out of the kept folder, long exports, the footer's buttons while the editor
// does not run, q, and the keys the browser keeps.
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
const WAIT = { timeout: 20000 };

let work, server, url, browser;
// Per page: errors the page threw and what its confirm() asked.
const pageErrors = new Map();

function runCli(...args) {
  execFileSync(cli, args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
}

// A page on `within` (a browser), with its errors recorded; confirm() and beforeunload are
// answered with page.answer (true unless a test says otherwise).
const openPages = new Set();
const ownBrowsers = new Set();
async function ownBrowser(profile) {
  const made = await launchBrowser(profile);
  ownBrowsers.add(made);
  return made;
}
async function newPage(within = browser) {
  const page = await within.newPage();
  openPages.add(page);
  const errors = [];
  pageErrors.set(page, errors);
  page.answer = true;
  page.asked = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push('console: ' + m.text());
  });
  page.on('dialog', (dialog) => {
    page.asked.push(dialog.message());
    return page.answer || dialog.type() === 'beforeunload' ? dialog.accept() : dialog.dismiss();
  });
  return page;
}
async function openPage(page, query = '') {
  await page.goto(url + query);
  await page.waitForFunction(() => self.kopa && kopa.ready, WAIT);
}
// Keys by puppeteer's names; "+" before one holds Shift.
async function type(page, keys) {
  for (const key of keys) {
    if (key.startsWith('+')) {
      await page.keyboard.down('Shift');
      await page.keyboard.press(key.slice(1));
      await page.keyboard.up('Shift');
    } else {
      await page.keyboard.press(key);
    }
    await settle(page);
  }
}
const letters = (text) => text.split('');
async function statusText(page) {
  return page.evaluate(() => kopa.statusText());
}
async function waitForStatus(page, prefix) {
  await page.waitForFunction((p) => kopa.statusText().startsWith(p), WAIT, prefix);
  return statusText(page);
}
async function song(page) {
  return Buffer.from(await page.evaluate(() => Array.from(kopa.song())));
}
async function footerMessage(page) {
  return page.$eval('#message', (m) => m.textContent);
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-page-'));
  assert.ok(fs.existsSync(path.join(webBuild, 'kopa.wasm')), `no page built in ${webBuild}`);
  ({ server, url } = await serve(webBuild));
  browser = await launchBrowser(path.join(work, 'profile'));
  runCli('make-examples', work);
  // 3000 empty measures: about 80 minutes of sound.
  const script = path.join(work, 'long.replay');
  fs.writeFileSync(script, 'press Insert\n'.repeat(2999));
  runCli('replay', script, '--save', path.join(work, 'long.ptf'));
});

// A test that failed half-way leaves no page behind that would hold the storage's lock.
afterEach(async () => {
  for (const page of openPages) if (!page.isClosed()) await page.close();
  openPages.clear();
  for (const made of ownBrowsers) await made.close();
  ownBrowsers.clear();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('unsaved work survives a reload right after the change, and a close', async () => {
  const page = await newPage();
  await openPage(page);
  // The page asked the browser to keep its storage (headless Chromium may say no).
  await page.waitForFunction(() => kopa.persistent !== null, WAIT);
  await type(page, ['e', 'r', 't']);
  const unsaved = await song(page);
  // No wait for the storage: the page goes at once.
  await page.reload();
  await page.waitForFunction(() => kopa.ready, WAIT);
  assert.equal(await page.evaluate(() => kopa.recoverable), 1, 'the work is offered');
  assert.equal(await page.$eval('#recover', (b) => b.hidden), false);
  await page.click('#recover');
  assert.deepEqual(await song(page), unsaved);

  // Closing the tab instead: the next page has it as well.
  await type(page, ['u']);
  const more = await song(page);
  await page.close({ runBeforeUnload: true });
  const next = await newPage();
  await openPage(next);
  assert.ok(await next.evaluate(() => kopa.recoverable) >= 1);
  assert.ok(await next.evaluate(() => kopa.recover()));
  assert.deepEqual(await song(next), more);
  // Saved, the work is no longer offered.
  await type(next, ['s', ...letters('kept'), 'Enter']);
  await waitForStatus(next, 'saved ');
  await next.reload();
  await next.waitForFunction(() => kopa.ready, WAIT);
  assert.equal(await next.evaluate(() => kopa.recoverable), 0);
  assert.deepEqual(pageErrors.get(next), []);
  await next.close();
});

test('the file dialog keeps to the folder the browser keeps', async () => {
  const page = await newPage();
  await openPage(page);
  await type(page, ['e']);
  // A typed way out is refused with the reason, and nothing is saved.
  await type(page, ['s', '.', '.', '/', ...letters('escaped'), 'Enter']);
  assert.equal(await page.evaluate(() => kopa.fileName()), '');
  assert.ok(await page.evaluate(() => kopa.modified()));
  await type(page, ['Escape']);
  // Backspace on an empty name stops at the folder; the save lands there.
  await type(page, ['s', 'Backspace', 'Backspace', 'Backspace', ...letters('inside'), 'Enter']);
  await waitForStatus(page, 'saved ');
  assert.equal(await page.evaluate(() => kopa.fileName()), '/home/web_user/inside.ptf');
  assert.equal(await page.evaluate(() => kopa.modified()), false);
  await page.close();
});

test('a save says "saved" only once the storage has it', async () => {
  // A profile of its own: the quota is checked against what the other tests left stored, which
  // the browser counts its own way.
  const own = await ownBrowser(path.join(work, 'quota-profile'));
  const page = await newPage(own);
  await openPage(page);
  const session = await page.createCDPSession();
  const origin = new URL(url).origin;
  const cases = [
    {
      name: 'full',
      // No room beyond what is stored now.
      block: async () => {
        const { usage } = await session.send('Storage.getUsageAndQuota', { origin });
        await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: usage });
      },
      unblock: () => session.send('Storage.overrideQuotaForOrigin', { origin }),
      reason: "the browser's storage for this page is full",
    },
  ];
  // A song of some size, so that its save needs room.
  await (await page.$('#file')).uploadFile(path.join(work, 'long.ptf'));
  await page.waitForFunction(() => document.getElementById('message').textContent === 'long.ptf loaded', WAIT);
  for (const { name, block, unblock, reason } of cases) {
    await type(page, ['e']);
    // What the page had still to write back is written: the save's write is the next one.
    await page.waitForFunction(() => kopa.storageSynced, WAIT);
    await block();
    await type(page, ['s', ...letters(name), 'Enter']);
    const shown = await waitForStatus(page, 'cannot save ');
    assert.equal(shown, `cannot save /home/web_user/${name}.ptf: ${reason}`);
    assert.ok(await page.evaluate(() => kopa.modified()), 'the song stays modified');
    assert.equal(await page.title(), 'KOPA - long.ptf *');
    assert.equal(await page.evaluate(() => kopa.fileName()), '/home/web_user/long.ptf');
    await unblock();
    // Once there is room, the same save is kept and said.
    await type(page, ['s', ...letters(name), 'Enter', 'y']);
    assert.equal(await waitForStatus(page, 'saved '), `saved /home/web_user/${name}.ptf`);
    assert.equal(await page.evaluate(() => kopa.modified()), false);
  }
  await page.close();
});

// Storage the browser refuses: the page starts all the same and says what it cannot do.
const BLOCKED = [
  {
    name: 'no IndexedDB',
    prepare: (page) => page.evaluateOnNewDocument(() => {
      Object.defineProperty(self, 'indexedDB', { value: undefined });
    }),
  },
  {
    name: 'site data blocked',
    profile: { profile: { default_content_setting_values: { cookies: 2 } } },
  },
];

test('with storage blocked the page starts, says songs cannot be kept, and saves fail', async () => {
  for (const { name, prepare, profile } of BLOCKED) {
    let own = null;
    if (profile) {
      const dir = path.join(work, 'blocked-profile');
      fs.mkdirSync(path.join(dir, 'Default'), { recursive: true });
      fs.writeFileSync(path.join(dir, 'Default', 'Preferences'), JSON.stringify(profile));
      own = await ownBrowser(dir);
    }
    const page = await newPage(own || browser);
    if (prepare) await prepare(page);
    await openPage(page);
    assert.equal(await page.evaluate(() => kopa.storage), false, name);
    assert.match(await footerMessage(page), /^Songs cannot be kept: /, name);
    await type(page, ['e', 's', ...letters('lost'), 'Enter']);
    const shown = await waitForStatus(page, 'cannot save ');
    assert.match(shown, /^cannot save \/home\/web_user\/lost\.ptf: songs cannot be kept: /, name);
    assert.ok(await page.evaluate(() => kopa.modified()), name);
    assert.ok(!pageErrors.get(page).some((e) => e.includes('Aborted')), name);
    await page.close();
  }
});

test('the footer acts only while the editor runs, and asks before unsaved work goes', async () => {
  const page = await newPage();
  await openPage(page);
  const second = await newPage();
  await second.goto(url);
  await second.waitForFunction(() => self.kopa && kopa.waiting, WAIT);
  assert.ok(await second.$eval('#save', (b) => b.disabled), 'the buttons are off while waiting');
  const result = await second.evaluate(() => kopa.saveToComputer());
  assert.match(result.reason, /another tab/);
  assert.deepEqual(pageErrors.get(second), []);
  await second.close();

  const demo = path.join(work, 'demo.ptf');
  const input = await page.$('#file');
  await type(page, ['e']);
  const edited = await song(page);
  page.answer = false;
  await input.uploadFile(demo);
  await page.waitForFunction(() => document.getElementById('message').textContent.endsWith('not loaded'), WAIT);
  assert.deepEqual(page.asked, ['Load demo.ptf? All changes will be lost.']);
  assert.deepEqual(await song(page), edited, 'kept when the answer is no');
  page.answer = true;
  await input.uploadFile(demo);
  await page.waitForFunction(() => document.getElementById('message').textContent === 'demo.ptf loaded', WAIT);
  assert.deepEqual(await song(page), fs.readFileSync(demo));

  // A file that is no song: the footer says why.
  const bad = path.join(work, 'bad.ptf');
  fs.writeFileSync(bad, Buffer.from('not a song at all'));
  await input.uploadFile(bad);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('cannot load'), WAIT);
  assert.match(await footerMessage(page), /^cannot load bad\.ptf: .+/);
  await page.close();
});

test('q asks even with nothing unsaved, and an ended page says so on the canvas', async () => {
  const page = await newPage();
  await openPage(page);
  await type(page, ['q']);
  assert.equal(await page.evaluate(() => kopa.ended), false, 'q alone does not end the page');
  await type(page, ['n', 'q']);
  assert.equal(await page.evaluate(() => kopa.ended), false);
  await page.keyboard.press('y');
  await page.waitForFunction(() => kopa.ended, WAIT);
  const differing = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const last = kopa.frame();
    let n = 0;
    for (let i = 0; i < last.length; ++i) n += shown[i] !== last[i];
    return n;
  });
  assert.ok(differing > 100000, `the canvas differs from the editor's last frame (${differing} bytes)`);
  assert.ok(await page.$eval('#load', (b) => b.disabled));
  await page.close();
});

test('zoom, Tab and Alt+arrows stay the browser\'s', async () => {
  const page = await newPage();
  await openPage(page);
  await page.evaluate(() => {
    self.kept = [];
    addEventListener('keydown', (e) => kept.push([e.key, e.defaultPrevented]));
  });
  const press = async (modifier, key) => {
    if (modifier) await page.keyboard.down(modifier);
    await page.keyboard.press(key);
    if (modifier) await page.keyboard.up(modifier);
  };
  await press('Control', 'Equal');
  await press('Control', 'Minus');
  await press('', 'Tab');
  await press('Alt', 'ArrowLeft');
  await press('Alt', 'ArrowRight');
  await press('', 'ArrowDown');
  const seen = (await page.evaluate(() => kept)).filter(([key]) => !['Control', 'Alt'].includes(key));
  assert.deepEqual(seen, [['=', false], ['-', false], ['Tab', false], ['ArrowLeft', false],
                          ['ArrowRight', false], ['ArrowDown', true]]);
  await page.close();
});

test('a long export runs in slices with progress, Escape cancels it, a failure is said', async () => {
  const page = await newPage();
  await openPage(page);
  await (await page.$('#file')).uploadFile(path.join(work, 'long.ptf'));
  await page.waitForFunction(() => document.getElementById('message').textContent === 'long.ptf loaded', WAIT);

  await type(page, ['F10', ...letters('long'), 'Enter']);
  const first = await waitForStatus(page, 'exporting ');
  // The page goes on making passes, and the progress moves.
  await page.waitForFunction((shown) => kopa.statusText() !== shown &&
                             kopa.statusText().startsWith('exporting '), WAIT, first);
  assert.match(await statusText(page), /^exporting \/home\/web_user\/long\.wav \d+% \(Escape cancels\)$/);
  await page.keyboard.press('Escape');
  assert.equal(await waitForStatus(page, 'export of '), 'export of /home/web_user/long.wav cancelled');

  // The browser cannot keep the bytes: the status line says so, whether the file system of the
  // origin refuses them or, without one, the Blobs do.
  const failures = [
    ['opfs', () => {
      FileSystemWritableFileStream.prototype.write = () =>
        Promise.reject(new DOMException('no room', 'QuotaExceededError'));
    }],
    ['blob', () => {
      delete StorageManager.prototype.getDirectory;
      self.Blob = function () { throw new Error('out of memory'); };
    }],
  ];
  for (const [name, block] of failures) {
    await page.evaluate(block);
    await type(page, ['F10', ...letters(name), 'Enter']);
    await page.waitForFunction((n) => kopa.statusText().startsWith('cannot export ') &&
                               kopa.statusText().includes(n + '.wav: '), WAIT, name);
    assert.match(await statusText(page), /^cannot export (\/home\/web_user\/)?\w+\.wav: .+/, name);
  }
  await page.close();
});

// An idle page runs no pass per browser frame, yet follows a playing song, and its sound stops
// after five quiet seconds and comes back with the next key.
test('an idle page rests, follows a song it plays, and stops its sound until the next key', async () => {
  const page = await newPage();
  await openPage(page);
  await (await page.$('#file')).uploadFile(path.join(work, 'demo.ptf'));
  await page.waitForFunction(() => document.getElementById('message').textContent === 'demo.ptf loaded', WAIT);
  const sound = () => page.evaluate(() => Module.kopaAudio.context.state);
  const framesAndPasses = () => page.evaluate(() => new Promise((resolve) => {
    const passes = kopa.passStats().passes;
    let frames = 0;
    const count = () => {
      if (++frames < 90) requestAnimationFrame(count);
      else resolve({ frames, passes: kopa.passStats().passes - passes });
    };
    requestAnimationFrame(count);
  }));
  await page.focus('#screen');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => kopa.cursor().step === 1, WAIT);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const resting = await framesAndPasses();
  assert.ok(resting.passes <= 6, `${resting.passes} passes in ${resting.frames} browser frames`);

  // The playing measure moves on without a key.
  await page.keyboard.press('F2');
  await page.waitForFunction(() => kopa.cursor().measure >= 1, WAIT);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => Module.kopaAudio.context.state === 'suspended', WAIT);
  const silent = await page.evaluate(() => kopa.audio().length);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await page.evaluate(() => kopa.audio().length), silent, 'nothing runs while it rests');
  await page.keyboard.press('e');
  await page.waitForFunction((from) => kopa.audio().subarray(from).some((s) => s !== 127), WAIT, silent);
  assert.equal(await sound(), 'running');
  assert.deepEqual(pageErrors.get(page), []);
});

// At rest the page runs a pass only when something it does by time is due: the recovery copy
// after its delay, the sound's idle stop, an error's expiry ten seconds after it showed.
test('a resting page wakes only for what is due, and each on time', async () => {
  const page = await newPage();
  await openPage(page, '?KOPA_AUTOSAVE_SECONDS=2');
  await page.focus('#screen');
  await type(page, ['x']); // a note-off: a change that plays nothing
  const copyKept = () => page.evaluate(() => FS.analyzePath(UTF8ToString(_kopa_web_copy_path())).exists);
  const told = await page.evaluate(() => {
    kopaTellError('cannot keep the test: it is a test');
    return performance.now();
  });
  await waitForStatus(page, 'cannot keep the test');
  const step = await page.evaluate(() => kopa.cursor().step);
  await page.keyboard.press('ArrowRight'); // seen: it goes once its ten seconds are up
  await page.waitForFunction((from) => kopa.cursor().step === from + 1, WAIT, step);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const passes = await page.evaluate(() => kopa.passStats().passes);
  await page.waitForFunction(() => kopa.statusText() === '', { timeout: 15000 });
  const [gone, rested] = await page.evaluate(() => [performance.now(), kopa.passStats().passes]);
  assert.ok(gone - told >= 9900 && gone - told <= 10900, `the error went after ${gone - told} ms`);
  assert.ok(await copyKept(), 'the copy was written meanwhile');
  // The copy, the sound's stop, the error, and the frame that showed it gone, with a spare one.
  assert.ok(rested - passes <= 6, `${rested - passes} passes in ${Math.round(gone - told)} ms`);
  assert.equal(await page.evaluate(() => Module.kopaAudio.context.state), 'suspended');
  const after = await page.evaluate(() => kopa.passStats().passes);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(await page.evaluate(() => kopa.passStats().passes), after, 'nothing is due any more');
  assert.deepEqual(pageErrors.get(page), ['console: cannot keep the test: it is a test']);
});

// localStorage holds about 5 MB of text: the copy of a bigger song cannot go there when the
// page goes, and the page says so at that moment instead of losing it without a word.
test('unsaved work too big for localStorage is said on the status line when the page goes', async () => {
  // A measure full of notes, copied into 24,000 more.
  const keys = [];
  for (let voice = 0; voice < 4; ++voice)
    keys.push(...Array(16).fill('press E'), 'press PageUp', ...(voice < 3 ? ['press Down'] : []));
  keys.push('press F5');
  for (let i = 0; i < 24000; ++i) keys.push('press PageDown', 'press F7', 'press Insert');
  const script = path.join(work, 'big.replay');
  fs.writeFileSync(script, keys.join('\n') + '\n');
  execFileSync(cli, ['replay', script, '--save', path.join(work, 'big.ptf')], { cwd: work, stdio: 'ignore' });
  assert.ok(fs.statSync(path.join(work, 'big.ptf')).size > 4e6, 'a song of more than 4 MB');
  const page = await newPage();
  const said = [];
  page.on('console', (m) => said.push(m.text()));
  await openPage(page, '?KOPA_AUTOSAVE_SECONDS=0');
  await (await page.$('#file')).uploadFile(path.join(work, 'big.ptf'));
  await page.waitForFunction(() => document.getElementById('message').textContent === 'big.ptf loaded', WAIT);
  await type(page, ['x']);
  assert.ok(await page.evaluate(() => kopa.modified()));
  await page.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
  const line = await waitForStatus(page, 'cannot keep ');
  assert.match(line, /^cannot keep \/home\/web_user\/\.local\/state\/kopa\/\S+\.ptf in localStorage on leaving: the unsaved work is 4\.\d MB, more than localStorage holds; /);
  assert.ok(said.includes(line), 'and on the console');
  await page.close();
});
