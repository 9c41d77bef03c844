// Benchmark of the library view: how fast 300 owned items settle, and what 100,000 progress events cost the page.
//
// Usage (from the repository root, after `npm ci` in ui/):  node bench/page/catalog-bench.mjs [--runs N]
// The built page is served to headless Chromium through request interception on one made-up origin, which is
// also the service origin: the session check and the library answer from here, and a fake host bridge answers
// every installation check after 50 ms. Nothing listens on the network.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const UI = path.resolve(HERE, '..', '..', 'ui');
const require = createRequire(path.join(UI, 'package.json'));
const { chromium } = require('playwright-core');

const ORIGIN = 'http://catalog-bench.test';
const ITEMS = 300;
const CHECK_DELAY_MS = 50;
const EVENTS = 100_000;
const EVENT_TOTAL = 4 * 1024 ** 3; // a 4 GiB download
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Math.max(1, Number(process.argv[runsArg + 1]) || 5) : 5;

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
// 1x1 transparent PNG for the covers, so the page draws real images as it would against the service.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

function buildPage(outDir) {
  const build = spawnSync(path.join(UI, 'node_modules', '.bin', 'vite'), ['build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: UI,
    env: { ...process.env, VH_SITE_ORIGIN: ORIGIN },
    stdio: 'inherit',
  });
  if (build.status !== 0) throw new Error('page build failed');
}

function library() {
  return Array.from({ length: ITEMS }, (_, i) => ({
    id: i + 1,
    title: `Jeu de test ${i + 1}`,
    genre: i % 3 ? 'Aventure' : 'Outil',
    image: `/uploads/covers/${i + 1}.png`,
    category: i % 3 ? 'game' : 'app',
    exeFile: `/downloads/${i + 1}.zip`,
  }));
}

async function serve(page, dist) {
  const items = JSON.stringify(library());
  const user = { id: 1, email: 'bench@varnholt.test', username: 'Bench', avatar: null };
  await page.route(`${ORIGIN}/**`, (route) => {
    const { pathname } = new URL(route.request().url());
    const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body });
    if (pathname === '/api/user/status') return json(JSON.stringify({ isAuthenticated: true, user }));
    if (pathname === '/api/user/library') return json(items);
    if (pathname.startsWith('/api/')) return json('{}');
    if (pathname.startsWith('/uploads/') || pathname.startsWith('/Images/')) return route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL });
    const file = path.join(dist, pathname === '/' ? 'index.html' : pathname);
    if (!file.startsWith(dist) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream', body: fs.readFileSync(file) });
  });
}

/** The host as the page sees it: checks answer after a fixed delay, installs never end (progress is pushed). */
function fakeHost(checkDelayMs) {
  window.webkit = {
    messageHandlers: {
      vh: {
        postMessage({ command, args }) {
          if (command === 'check_game_installed') {
            const id = Number(String(args.gameName).split(' ').pop());
            const delay = window.__benchCheckDelay ?? checkDelayMs;
            return new Promise((resolve) => setTimeout(() => resolve(id % 2 === 0), delay));
          }
          if (command === 'download_and_install_game') return new Promise(() => {});
          return Promise.resolve(null);
        },
      },
    },
  };
}

/** Renders the library and waits until no card is still checking; returns milliseconds. */
function timeLibrarySettle(expected) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const settled = () => {
      const blocks = document.querySelectorAll('[id^="game-status-container-"]');
      if (blocks.length !== expected) return false;
      for (const block of blocks) if (block.textContent.includes('Vérification...')) return false;
      return true;
    };
    const observer = new MutationObserver(() => {
      if (!settled()) return;
      observer.disconnect();
      resolve(performance.now() - started);
    });
    observer.observe(document.getElementById('content'), { subtree: true, childList: true, characterData: true });
    setTimeout(() => { observer.disconnect(); reject(new Error('library did not settle within 60 s')); }, 60_000);
    window.renderLibrary();
  });
}

/**
 * Delivers `count` download-progress events in batches of `batch`, one batch per task as the host's script
 * calls arrive, and measures: the script time of all deliveries, the wall time until the last value is drawn,
 * the longest task (Long Tasks API, which only reports tasks over 50 ms) and the longest gap between frames.
 * mode "page": through the page's bridge to the library's own handler. mode "naive": the bridge delivers an
 * event nobody listens to, then the same two writes the library would make per event, done at once.
 */
function deliverProgress({ mode, count, batch, total, itemId }) {
  const text = document.getElementById(mode === 'page' ? `progress-text-${itemId}` : 'naive-progress-text');
  const bar = document.getElementById(mode === 'page' ? `progress-bar-${itemId}` : 'naive-progress-bar');
  const naive = (payload) => {
    const percent = Math.round((payload.progress / payload.total) * 100);
    bar.style.width = `${percent}%`;
    text.textContent = `${percent}%`;
  };
  const eventName = mode === 'page' ? 'download-progress' : 'bench-unheard-event';
  return new Promise((resolve) => {
    let longTask = 0;
    const longTasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTask = Math.max(longTask, entry.duration);
    });
    longTasks.observe({ type: 'longtask' });
    let lastFrame = performance.now();
    let frameGap = 0;
    let watching = true;
    const frame = (now) => {
      frameGap = Math.max(frameGap, now - lastFrame);
      lastFrame = now;
      if (watching) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);

    const channel = new MessageChannel();
    let sent = 0;
    let scriptTime = 0;
    const started = performance.now();
    const finish = () => {
      const finalText = `${Math.round((count / count) * 100)}%`;
      const check = () => {
        if (text.textContent !== finalText) return requestAnimationFrame(check);
        const wall = performance.now() - started;
        // One more frame so the last gap and any long task are recorded.
        requestAnimationFrame(() => setTimeout(() => {
          watching = false;
          longTasks.disconnect();
          resolve({ scriptTime, wall, longTask, frameGap, shown: text.textContent });
        }, 100));
      };
      check();
    };
    channel.port1.onmessage = () => {
      const t0 = performance.now();
      const events = [];
      const end = Math.min(count, sent + batch);
      for (let i = sent + 1; i <= end; i += 1) events.push([eventName, { progress: Math.floor((total * i) / count), total }]);
      sent = end;
      window.__vhBridge.receive(events);
      if (mode === 'naive') for (const [, payload] of events) naive(payload);
      scriptTime += performance.now() - t0;
      if (sent < count) channel.port2.postMessage(0);
      else finish();
    };
    channel.port2.postMessage(0);
  });
}

/** The same long-task and frame-gap watch with no events at all: what the page costs while it only shows. */
function watchIdle(durationMs) {
  return new Promise((resolve) => {
    let longTask = 0;
    const longTasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTask = Math.max(longTask, entry.duration);
    });
    longTasks.observe({ type: 'longtask' });
    let lastFrame = performance.now();
    let frameGap = 0;
    const started = lastFrame;
    const frame = (now) => {
      frameGap = Math.max(frameGap, now - lastFrame);
      lastFrame = now;
      if (now - started < durationMs) requestAnimationFrame(frame);
      else setTimeout(() => { longTasks.disconnect(); resolve({ longTask, frameGap }); }, 100);
    };
    requestAnimationFrame(frame);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-catalog-bench-'));
  const dist = path.join(work, 'dist');
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    buildPage(dist);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.addInitScript(fakeHost, CHECK_DELAY_MS);
    await serve(page, dist);
    await page.goto(`${ORIGIN}/`);
    await page.waitForSelector('#game-status-container-300', { timeout: 60_000 });

    // 1. Render to settled, several times (each run fetches the library and checks all 300 items again).
    // Runs alternate between checks that answer at once (the page's own cost: fetch, markup, 300 draws) and
    // checks that answer after 50 ms, so both figures see the same machine load.
    const settles = { 0: [], [CHECK_DELAY_MS]: [] };
    for (let run = 0; run < RUNS; run += 1) {
      for (const delay of [0, CHECK_DELAY_MS]) {
        await page.evaluate((d) => { window.__benchCheckDelay = d; }, delay);
        settles[delay].push(await page.evaluate(timeLibrarySettle, ITEMS));
      }
    }
    await page.evaluate(() => { delete window.__benchCheckDelay; });
    const instant = median(settles[0]);
    const settle = median(settles[CHECK_DELAY_MS]);
    console.log(`library of ${ITEMS} items (median of ${RUNS} runs each)`);
    console.log(`  render to all cards settled, checks answering at once:      ${ms(instant)} (min ${ms(Math.min(...settles[0]))})`);
    console.log(`  render to all cards settled, checks answering after ${CHECK_DELAY_MS} ms: ${ms(settle)} (min ${ms(Math.min(...settles[CHECK_DELAY_MS]))})`);
    console.log(`  time added by the ${CHECK_DELAY_MS} ms checks: ${ms(settle - instant)} (all at once: ideal ${CHECK_DELAY_MS} ms; one after another: ${ITEMS * CHECK_DELAY_MS} ms)`);

    // 2. Progress events: start an install on the first uninstalled card, and give the naive writer a box alike.
    await page.click('#btn-install-1');
    await page.waitForSelector('#progress-text-1');
    await page.evaluate(() => {
      const box = document.querySelector('#game-status-container-1 > div').cloneNode(true);
      box.querySelector('#progress-text-1').id = 'naive-progress-text';
      box.querySelector('#progress-bar-1').id = 'naive-progress-bar';
      document.getElementById('game-status-container-3').replaceChildren(box);
    });
    const idle = await page.evaluate(watchIdle, 3000);
    console.log(`${EVENTS.toLocaleString('en')} download-progress events`);
    console.log(`  page idle for 3 s with the progress box shown (reference): longest task ${idle.longTask ? ms(idle.longTask) : '< 50 ms'}, longest frame gap ${ms(idle.frameGap)}`);
    for (const batch of [1, 100]) {
      const results = {};
      for (const mode of ['naive', 'page']) {
        const runs = [];
        // One event per call is slow to deliver at all (100,000 tasks): measured once; batches three times.
        for (let run = 0; run < (batch === 1 ? 1 : 3); run += 1) {
          runs.push(await page.evaluate(deliverProgress, { mode, count: EVENTS, batch, total: EVENT_TOTAL, itemId: 1 }));
        }
        results[mode] = {
          scriptTime: median(runs.map((r) => r.scriptTime)),
          wall: median(runs.map((r) => r.wall)),
          longTask: Math.max(...runs.map((r) => r.longTask)),
          frameGap: median(runs.map((r) => r.frameGap)),
          shown: runs.at(-1).shown,
        };
      }
      const { naive, page: ours } = results;
      console.log(`  ${batch === 1 ? 'one event per host call' : `${batch} events per host call`}:`);
      for (const [name, r] of [['per-event DOM writes (baseline)', naive], ['library handler (one write per frame)', ours]]) {
        console.log(`    ${name.padEnd(40)} script ${ms(r.scriptTime).padStart(10)}  wall ${ms(r.wall).padStart(10)}  longest task ${r.longTask ? ms(r.longTask) : '< 50 ms'}  longest frame gap ${ms(r.frameGap)}  shows ${r.shown}`);
      }
      console.log(`    script time ratio baseline / library: ${(naive.scriptTime / ours.scriptTime).toFixed(2)}x`);
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`catalog bench: ${error.message}`);
  process.exit(1);
});
