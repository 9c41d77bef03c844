// Shared harness of the browser tests: Chromium, a fake host bridge, the stand-in's test controls, sign-in helpers.
// Each test file opens one browser (openBrowser in before(), close in after()) and one page per test (openPage).
import fs from 'node:fs';
import https from 'node:https';
import { chromium } from 'playwright-core';
import { encodePng } from '../../../tools/standin/lib/png.mjs';

export const PAGE_ORIGIN = process.env.VH_TEST_PAGE_ORIGIN;
export const SITE_ORIGIN = process.env.VH_TEST_STANDIN_ORIGIN;
const CA = process.env.VH_TEST_STANDIN_CA;
if (!PAGE_ORIGIN || !SITE_ORIGIN) throw new Error('run the browser tests through tests/browser/run.mjs');

/** A valid 2x2 PNG for upload tests, so they need no file. */
export function tinyPng() {
  return encodePng(2, 2, (x, y) => [x ? 0 : 255, y ? 255 : 0, 0, 255]);
}

export const ACCOUNTS = {
  alice: { email: 'alice@varnholt.test', password: 'alice-demo' },
  bob: { email: 'bob@varnholt.test', password: 'bob-demo' },
  carol: { email: 'carol@varnholt.test', password: 'carol-demo' },
};

const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

/** Headless Chromium of the system, with a fresh profile (Playwright makes one per launch). */
export function openBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
}

/** A call to the stand-in from the test itself (not through the page). */
export function standinRequest(method, path, body, headers = {}) {
  const payload = body === undefined ? null : Buffer.from(JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = https.request(`${SITE_ORIGIN}${path}`, {
      method,
      ca: CA ? fs.readFileSync(CA) : undefined,
      headers: payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length, ...headers } : headers,
    }, (res) => {
      const parts = [];
      res.on('data', (part) => parts.push(part));
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.setTimeout(10_000, () => req.destroy(new Error('stand-in request timed out')));
    req.end(payload ?? undefined);
  });
}

/** Test controls of the stand-in: back to the demo data, and scripted faults for the next requests. */
export const standin = {
  reset: () => standinRequest('POST', '/__standin/reset'),
  /** { path, method?, status?, contentType?, body?, times?, delayMs?, drop?, pass? (delay only) } */
  fault: (planned) => standinRequest('POST', '/__standin/faults', planned),
  clearFaults: () => standinRequest('DELETE', '/__standin/faults'),
  /** The real-time hub: "close" ends every open stream; "restart" also forgets the updates it kept. */
  hub: (action) => standinRequest('POST', `/__standin/hub/${action}`),
};

/**
 * The fake host bridge, installed before the page's script runs. Every command call is recorded in
 * window.__fakeHost.calls; answers come from window.__fakeHost.answers[command]:
 *   { value } resolves, { error } rejects with that text, { pending: true } waits until the test calls
 *   window.__fakeHost.settle(command, { value } | { error }), { delayMs, value|error } answers later.
 * Host events are pushed with window.__vhBridge.receive([[name, payload], ...]) (see pushHostEvents).
 */
function installFakeHost(answers) {
  const calls = [];
  const waiting = [];
  const host = {
    calls,
    answers: {
      greet: { value: 'Bonjour depuis le faux hôte' },
      open_url: { value: null },
      check_game_installed: { value: false },
      download_and_install_game: { value: null },
      launch_game: { value: null },
      uninstall_game: { value: null },
      cancel_install: { value: true },
      open_log_folder: { value: null },
      ...answers,
    },
    waiting,
    settle(command, outcome) {
      const index = waiting.findIndex((w) => w.command === command);
      if (index === -1) return false;
      const [entry] = waiting.splice(index, 1);
      if ('error' in outcome) entry.reject(outcome.error);
      else entry.resolve(outcome.value ?? null);
      return true;
    },
  };
  window.__fakeHost = host;
  const answer = (command) => {
    const planned = host.answers[command];
    if (!planned) return Promise.reject(`Commande inconnue : ${command}`);
    if (planned.pending) return new Promise((resolve, reject) => waiting.push({ command, resolve, reject }));
    const settle = () => ('error' in planned ? Promise.reject(planned.error) : Promise.resolve(planned.value ?? null));
    if (planned.delayMs) return new Promise((r) => setTimeout(r, planned.delayMs)).then(settle);
    return settle();
  };
  window.webkit = {
    messageHandlers: {
      vh: {
        postMessage(message) {
          calls.push(JSON.parse(JSON.stringify(message)));
          return answer(message.command);
        },
      },
    },
  };
}

/**
 * A fresh context and page. options: { as: 'alice'|'bob'|'carol' (signed in through the service first),
 * remember, host: answers for the fake host, clock: true to install Playwright's fake clock, goto: false to
 * stay on about:blank }. The page's console lines are collected in page.consoleLines ({type, text}).
 */
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  if (options.as) await signInThroughService(context, options.as, options.remember);
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => page.consoleLines.push({ type: 'pageerror', text: String(error) }));
  await page.addInitScript(installFakeHost, options.host ?? {});
  if (options.clock) await page.clock.install();
  if (options.goto !== false) await page.goto(PAGE_ORIGIN);
  return page;
}

/** Signs in with the context's own request client, so the session cookie lands in that context. */
export async function signInThroughService(context, who, remember = false) {
  const account = ACCOUNTS[who];
  const response = await context.request.post(`${SITE_ORIGIN}/login/`, {
    headers: { Accept: 'application/json' },
    multipart: { email: account.email, password: account.password, ...(remember ? { _remember_me: 'on' } : {}) },
  });
  if (!response.ok()) throw new Error(`sign-in of ${who} failed: ${response.status()}`);
}

/** Fills and sends the sign-in form. */
export async function signInWithForm(page, who, { remember = false, password } = {}) {
  const account = ACCOUNTS[who];
  await page.fill('#login-email', account.email);
  await page.fill('#login-password', password ?? account.password);
  if (remember) await page.check('#login-remember');
  await page.click('#login-submit');
}

export function pushHostEvents(page, batch) {
  return page.evaluate((events) => window.__vhBridge.receive(events), batch);
}

export function hostCalls(page) {
  return page.evaluate(() => window.__fakeHost.calls);
}

/** Closes a page together with its context. */
export function closePage(page) {
  return page.context().close();
}
