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
