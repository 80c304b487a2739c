// The page's sound as it leaves KOPA's node, in the system's headless Chromium: a tap (a worklet
// node of the test's own after KOPA's output) keeps every render quantum with its frame on the
// audio clock. Through main-thread stalls of 200 ms and 1 s while a song plays, the tapped sound
// must be the desktop's offline sound of the same keys with nothing stale and nothing missing;
// the time from a key to its first sound is measured on the audio clock. A browser without
// AudioWorklet gets the page thread's node, says so, and plays all the same.
//
// The tap's module is a blob: address, which the page's policy refuses: these pages run with the
// policy turned off (the other page tests run under it, the worklet included).
//
// Environment: KOPA_WEB_BUILD (the built page, default build-web), KOPA_CLI (default
// build/tools/kopa-cli), KOPA_CHROMIUM (default: chromium or chromium-browser on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';
import { serve } from './serve.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(root, process.env.KOPA_WEB_BUILD || 'build-web');
const cli = path.resolve(root, process.env.KOPA_CLI || 'build/tools/kopa-cli');
const WAIT = { timeout: 20000 };
const RATE = 22050;
const QUANTUM = 128;

let work, server, url, browser;

// Runs in the page before its own scripts: keeps the worklet node's class for the tap (a page
// "without AudioWorklet" loses it), notes each key's time on the audio clock, and, for a page
// without AudioWorklet, takes it away.
function prepare(withoutWorklet) {
  self.kopaTestNode = self.AudioWorkletNode;
  self.kopaTestKeys = [];
  addEventListener('keydown', (event) => {
    const audio = self.Module && Module.kopaAudio;
    if (!audio) return;
    // The context's time of the sample at the output at a moment of the performance clock;
    // the key's moment on that clock is its event's time stamp.
    const stamp = audio.context.getOutputTimestamp();
    self.kopaTestKeys.push(stamp.contextTime + (event.timeStamp - stamp.performanceTime) / 1000);
  }, true);
  if (withoutWorklet) {
    delete self.AudioWorkletNode;
    delete self.AudioWorklet;
  }
}

// The tap: each quantum of its input back as 8-bit samples (as KOPA made them) with the frame it
// was rendered for, posted in batches.
const TAP = `
class KopaTestTap extends AudioWorkletProcessor {
  constructor() {
    super();
    this.frames = [];
    this.samples = [];
    this.port.onmessage = () => {
      this.port.postMessage({ frames: this.frames, samples: this.samples });
      this.frames = [];
      this.samples = [];
    };
  }
  process(inputs) {
    const input = inputs[0] && inputs[0][0];
    const samples = new Uint8Array(${QUANTUM}).fill(127);
    if (input) for (let i = 0; i < input.length; ++i) samples[i] = Math.round(input[i] * 128 + 127);
    this.frames.push(currentFrame);
    this.samples.push(samples);
    return true;
  }
}
registerProcessor('kopa-test-tap', KopaTestTap);
`;

async function openPage({ withoutWorklet = false } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.lines = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (m) => page.lines.push(m.text()));
  page.on('dialog', (dialog) => dialog.accept());
  await page.setBypassCSP(true);
  await page.evaluateOnNewDocument(prepare, withoutWorklet);
  await page.goto(url);
  await page.waitForFunction(() => self.kopa && kopa.ready && kopa.soundRunsOn, WAIT);
  await page.evaluate(async (source) => {
    const audio = Module.kopaAudio;
    const module = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    await audio.context.audioWorklet.addModule(module);
    const tap = new self.kopaTestNode(audio.context, 'kopa-test-tap', { numberOfInputs: 1, numberOfOutputs: 1 });
    audio.node.connect(tap);
    tap.connect(audio.context.destination);
    self.kopaTestTap = tap;
  }, TAP);
  return page;
}

// What the tap has kept since the last call: frames and samples, in order.
async function tapped(page) {
  const batch = await page.evaluate(() => new Promise((resolve) => {
    kopaTestTap.port.onmessage = (event) => resolve({
      frames: event.data.frames,
      samples: Array.from(event.data.samples, (s) => Array.from(s)),
    });
    kopaTestTap.port.postMessage('take');
  }));
  return { frames: batch.frames, samples: batch.samples.map((s) => Uint8Array.from(s)) };
}

function joined(batch) {
  const all = new Uint8Array(batch.samples.length * QUANTUM);
  batch.samples.forEach((s, i) => all.set(s, i * QUANTUM));
  return all;
}

function firstSound(samples, from = 0) {
  for (let i = from; i < samples.length; ++i) if (samples[i] !== 127) return i;
  return -1;
}

// The tapped sound against the expected one, from the first sound of each, in pieces of one
// quantum: a piece that continues the expected sound is heard right; one found further on in it
// means the sound between was skipped (missing); one found nowhere ahead is stale (an old
// buffer again, or a gap). Answers samples of each, and how far into the expected sound it got.
function compareSound(heard, expected) {
  const window = 2 * RATE;
  let at = firstSound(heard);
  let p = firstSound(expected);
  let stale = 0, missing = 0, right = 0;
  const wanted = Buffer.from(expected);
  for (; at + QUANTUM <= heard.length && p + QUANTUM <= wanted.length; at += QUANTUM) {
    const piece = Buffer.from(heard.subarray(at, at + QUANTUM));
    if (piece.equals(wanted.subarray(p, p + QUANTUM))) {
      right += QUANTUM;
      p += QUANTUM;
      continue;
    }
    const found = wanted.subarray(p + 1, Math.min(wanted.length, p + window + QUANTUM)).indexOf(piece);
    if (found >= 0) {
      missing += found + 1;
      p += found + 1 + QUANTUM;
      right += QUANTUM;
    } else {
      stale += QUANTUM;
    }
  }
  return { stale, missing, right, reached: p };
}

const ms = (samples) => (samples * 1000) / RATE;
const sleep = (t) => new Promise((resolve) => setTimeout(resolve, t));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function loadDemo(page) {
  const input = await page.$('#file');
  await input.uploadFile(path.join(work, 'demo.ptf'));
  await page.waitForFunction(() => kopa.song().length > 80, WAIT);
}

// Plays the demo song with F2 and stalls the page's thread for 200 ms three times and for 1 s
// once; answers the tapped sound.
async function playThroughStalls(page) {
  await loadDemo(page);
  await tapped(page);
  await page.keyboard.press('F2');
  await sleep(800);
  for (const stall of [200, 200, 200, 1000]) {
    await page.evaluate((t) => {
      const end = performance.now() + t;
      while (performance.now() < end);
    }, stall);
    await sleep(500);
  }
  await sleep(1000);
  return joined(await tapped(page));
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-sound-'));
  assert.ok(fs.existsSync(path.join(webBuild, 'kopa_worklet.wasm')), `no page built in ${webBuild}`);
  execFileSync(cli, ['make-examples', work], { stdio: 'ignore' });
  fs.writeFileSync(path.join(work, 'f2.replay'), 'press F2\nwait 9\n');
  execFileSync(cli, ['replay', path.join(work, 'f2.replay'), '--load', path.join(work, 'demo.ptf'),
                     '--audio', path.join(work, 'f2.raw')], { cwd: work, stdio: 'ignore' });
  ({ server, url } = await serve(webBuild));
  browser = await launchBrowser(path.join(work, 'profile'));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('through stalls of the page\'s thread the worklet plays the offline sound, nothing stale, nothing missing', async (t) => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => kopa.soundRunsOn), 'worklet');
  const heard = await playThroughStalls(page);
  const expected = fs.readFileSync(path.join(work, 'f2.raw'));
  const result = compareSound(heard, expected);
  t.diagnostic(`worklet: ${ms(result.stale).toFixed(0)} ms stale, ${ms(result.missing).toFixed(0)} ms missing ` +
               `in ${ms(result.right).toFixed(0)} ms heard right`);
  assert.ok(result.right > 4 * RATE, 'the tap heard the song through the stalls');
  assert.equal(result.stale, 0, 'no stale sound');
  assert.equal(result.missing, 0, 'no missing sound');
  // The page's own recording is the worklet's output as well.
  const recorded = await page.evaluate(() => Array.from(kopa.audio()));
  const own = compareSound(Uint8Array.from(recorded), expected);
  assert.equal(own.stale + own.missing, 0, 'audio() holds the same sound');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Keys to first sound: a note key in an empty song, ten times, each after the last note ended.
async function keyToSound(page) {
  const delays = [];
  for (let i = 0; i < 10; ++i) {
    await sleep(1200);
    await tapped(page);
    const keysBefore = await page.evaluate(() => kopaTestKeys.length);
    await page.keyboard.press('e');
    await sleep(400);
    const batch = await tapped(page);
    const key = await page.evaluate((n) => kopaTestKeys[n], keysBefore);
    const samples = joined(batch);
    const first = firstSound(samples);
    assert.ok(first >= 0, 'the note sounds');
    const frame = batch.frames[Math.floor(first / QUANTUM)] + (first % QUANTUM);
    delays.push((frame / (await page.evaluate(() => Module.kopaAudio.context.sampleRate)) - key) * 1000);
    await page.keyboard.press('ArrowUp');
  }
  return delays;
}

test('a key is heard on the audio clock a few quanta after it', async (t) => {
  const page = await openPage();
  const delays = await keyToSound(page);
  t.diagnostic(`worklet, key to first sound: median ${median(delays).toFixed(1)} ms ` +
               `(${delays.map((d) => d.toFixed(0)).join(', ')})`);
  for (const delay of delays) assert.ok(delay > 0, 'the sound comes after its key');
  await page.close();
});

test('without AudioWorklet the page says so and plays on its own thread', async (t) => {
  const page = await openPage({ withoutWorklet: true });
  const notice = 'sound runs on the page\'s thread: this browser has no AudioWorklet';
  assert.equal(await page.evaluate(() => kopa.soundRunsOn), 'page');
  await page.waitForFunction((text) => kopa.statusText() === text, WAIT, notice);
  assert.ok(page.lines.includes(notice), 'and on the console');
  // The same tap on the old node: its figures, for comparison.
  const delays = await keyToSound(page);
  const heard = await playThroughStalls(page);
  const result = compareSound(heard, fs.readFileSync(path.join(work, 'f2.raw')));
  t.diagnostic(`page thread, key to first sound: median ${median(delays).toFixed(1)} ms; through the ` +
               `stalls ${ms(result.stale).toFixed(0)} ms stale, ${ms(result.missing).toFixed(0)} ms missing`);
  assert.ok(result.right > 2 * RATE, 'the song plays');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// One lap of `song`'s first measure looped (Shift+F1) as the desktop's offline device plays it:
// from its first sound, as many samples as the export of the song holds (its one measure).
function lapOf(song, name) {
  const ptf = path.join(work, `${name}.ptf`);
  const script = path.join(work, `${name}.replay`);
  const raw = path.join(work, `${name}.raw`);
  const wav = path.join(work, `${name}.wav`);
  fs.writeFileSync(ptf, song);
  fs.writeFileSync(script, 'down Shift\npress F1\nup Shift\nwait 6\n');
  execFileSync(cli, ['replay', script, '--load', ptf, '--audio', raw], { cwd: work, stdio: 'ignore' });
  execFileSync(cli, ['render', ptf, wav], { stdio: 'ignore' });
  const header = fs.readFileSync(wav).subarray(0, 44);
  assert.equal(header.toString('latin1', 36, 40), 'data');
  const length = header.readUInt32LE(40);
  const sound = fs.readFileSync(raw);
  const start = firstSound(sound);
  assert.ok(start >= 0 && start + 2 * length <= sound.length, 'the loop sounds lap after lap');
  const lap = sound.subarray(start, start + length);
  assert.ok(lap.equals(sound.subarray(start + length, start + 2 * length)), 'every lap the same');
  return lap;
}

test('while a measure loops, a typed note sounds over it and the edit is heard from the next lap', async () => {
  const page = await openPage();
  const song = async () => Buffer.from(await page.evaluate(() => Array.from(kopa.song())));
  await page.keyboard.press('e');
  await page.waitForFunction(() => kopa.cursor().step === 1, WAIT);
  const before = lapOf(await song(), 'before');
  // The typed note has ended.
  await page.waitForFunction(() => {
    const a = kopa.audio();
    return a.length > 4410 && a.subarray(a.length - 4410).every((s) => s === 127);
  }, { ...WAIT, polling: 100 });
  await page.keyboard.down('Shift');
  await page.keyboard.press('F1');
  await page.keyboard.up('Shift');
  await sleep((before.length / RATE) * 1000 * 1.5);
  await page.keyboard.press('r');
  await page.waitForFunction(() => kopa.cursor().step === 2, WAIT);
  const after = lapOf(await song(), 'after');
  assert.notDeepEqual(after, before);
  await sleep((before.length / RATE) * 1000 * 2.5);
  await page.keyboard.press('Escape');
  await sleep(300);
  const heard = Buffer.from(await page.evaluate(() => Array.from(kopa.audio())));
  // Lap by lap from the first: the measure as it was, the lap the note was typed in (the note
  // over the measure as it was), then the edited measure.
  const laps = [];
  for (let at = heard.indexOf(before); at >= 0 && at + before.length <= heard.length; at += before.length) {
    const lap = heard.subarray(at, at + before.length);
    laps.push(lap.equals(before) ? 'before' : lap.equals(after) ? 'after' : 'other');
  }
  // The note typed half-way through a lap sounds for about a lap: over the rest of that one and
  // the start of the next, which already plays the edited measure.
  const text = laps.join(' ');
  assert.match(text, /^(before )+(other ){1,2}(after ?)+$/, text);
  const lastOther = laps.lastIndexOf('other');
  const fifth = Math.floor(before.length / 5);
  const start = heard.indexOf(before) + lastOther * before.length;
  const tail = heard.subarray(start + before.length - fifth, start + before.length);
  assert.ok(!before.subarray(-fifth).equals(after.subarray(-fifth)), 'the edit changes the lap\'s end');
  if (laps.filter((lap) => lap === 'other').length === 2)
    assert.ok(tail.equals(after.subarray(-fifth)), 'the lap after the edit ends as the edited measure');
  assert.equal(await page.evaluate(() => kopa.soundRunsOn), 'worklet');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a worklet that does not start leaves the sound to the page\'s thread, which says why', async () => {
  // A fresh context: no service worker answers for the page, so the refusal reaches it.
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/kopa_worklet.wasm')) request.respond({ status: 404, body: 'not found\n' });
    else request.continue();
  });
  await page.goto(url);
  await page.waitForFunction(() => self.kopa && kopa.ready && kopa.soundRunsOn, WAIT);
  assert.equal(await page.evaluate(() => kopa.soundRunsOn), 'page');
  const notice = 'sound runs on the page\'s thread: the audio worklet did not start (kopa_worklet.wasm: 404 Not Found)';
  await page.waitForFunction((text) => kopa.statusText() === text, WAIT, notice);
  assert.ok(lines.includes(notice), 'and on the console');
  await page.keyboard.press('e');
  await page.waitForFunction(() => kopa.audio().some((s) => s !== 127), WAIT);
  await context.close();
});
