// The system's Chromium, headless, as the browser tests and the figures start it.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// KOPA_CHROMIUM, or chromium / chromium-browser on PATH.
export function findChromium() {
  if (process.env.KOPA_CHROMIUM) return process.env.KOPA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (dir && fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH; set KOPA_CHROMIUM');
}

// A browser on a fresh profile in `profileDir`, talking over a pipe (no debugging port). The
// sandbox is only turned off for root, where Chromium refuses to start with it. Sound may start
// without a gesture, but the tests send a key first all the same, as a user would.
export function launchBrowser(profileDir) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    pipe: true,
    userDataDir: profileDir,
    args,
  });
}

// Lets a KOPA page make `count` more passes, so every key sent so far has reached the editor and
// the frame after it is presented; or fewer when the page comes to rest before (input that
// changes nothing brings no more passes than it needs, and a resting page runs none).
export async function settle(page, count = 2) {
  const target = (await page.evaluate(() => kopa.passStats().passes)) + count;
  await page.evaluate((n) => new Promise((resolve) => {
    let seen = kopa.passStats().passes;
    let quiet = 0;
    const look = setInterval(() => {
      const passes = kopa.passStats().passes;
      quiet = passes === seen ? quiet + 1 : 0;
      seen = passes;
      if (passes >= n || quiet >= 15) {
        clearInterval(look);
        resolve();
      }
    }, 20);
  }), target);
}
