// The page's idle cost in the system's headless Chromium, for the README's figures:
//   node tests/web/idle_figures.mjs [SECONDS]
// CPU time of every process of a fresh browser (each thread's run time from
// /proc/PID/task/TID/schedstat, in nanoseconds) over SECONDS (30 by default) while nobody
// touches the page, as a share of one core: an empty page, the KOPA page before any key, and the
// KOPA page after a key started its sound (and a note played and ended). Each case in its own
// browser, after a settling time of 10 s (the page stops its sound 5 s after the last key or
// playing). KOPA_IDLE_THREADS=1 lists the busiest threads. Uses build-web/.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';
import { serve } from './serve.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(root, process.env.KOPA_WEB_BUILD || 'build-web');
const seconds = Number(process.argv[2] || 30);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The browser's process and all below it.
function processTree(pid) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; ++i)
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  return tree;
}

// Run time in nanoseconds of every thread of these processes, by thread.
function runTimes(pids) {
  const times = new Map();
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
        const comm = fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
        const type = (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [, 'browser'])[1];
        times.set(`${pid}/${task} ${type}:${comm}`, ns);
      } catch {
        // gone meanwhile
      }
    }
  }
  return times;
}

async function measure(label, prepare) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kopa-idle-'));
  const { server, url } = await serve(webBuild);
  const browser = await launchBrowser(path.join(work, 'profile'));
  try {
    const page = await browser.newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await page.setViewport({ width: 1000, height: 680 });
    await prepare(page, url);
    await sleep(10000);
    const pids = processTree(browser.process().pid);
    const before = runTimes(pids);
    const start = process.hrtime.bigint();
    await sleep(seconds * 1000);
    const after = runTimes(pids);
    const wall = Number(process.hrtime.bigint() - start);
    let busy = 0;
    const byThread = [];
    for (const [task, ns] of after) {
      const spent = ns - (before.get(task) ?? ns);
      busy += spent;
      if (process.env.KOPA_IDLE_THREADS && spent > 0) byThread.push([spent, task]);
    }
    byThread.sort((a, b) => b[0] - a[0]).slice(0, 12)
      .forEach(([spent, task]) => console.log(`  ${((spent / wall) * 100).toFixed(3)} % ${task}`));
    const passes = await page.evaluate(() => (self.kopa && kopa.ready ? kopa.passStats().passes : 0));
    const sound = await page.evaluate(() => self.Module && Module.kopaAudio ? Module.kopaAudio.context.state : '');
    console.log(`${label}: ${((busy / wall) * 100).toFixed(3)} % of a core over ${seconds} s ` +
                `(${pids.length} processes)${passes ? `, ${passes} passes so far` : ''}` +
                `${sound ? `, sound ${sound}` : ''}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const ready = (page) => page.waitForFunction(() => self.kopa && kopa.ready);
await measure('empty page', (page) => page.goto('about:blank'));
await measure('KOPA page, no key yet', async (page, url) => {
  await page.goto(url);
  await ready(page);
});
await measure('KOPA page, after a note', async (page, url) => {
  await page.goto(url);
  await ready(page);
  await page.focus('#screen');
  await page.keyboard.press('e'); // a note in the default layout: starts the sound
});
