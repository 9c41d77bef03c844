// The bridge over WebView2's message port: the page's script drives a stand-in of window.chrome.webview that
// answers the way the Windows host does ({id, document, ok, value | error}, by request id and document key, in
// any order).
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { PAGE_ORIGIN, closePage, openBrowser, openPage, standin } from './harness.mjs';
import { waitForStatus } from './catalog-host.mjs';

/**
 * Replaces the harness's WebKit fake by a chrome.webview stand-in. Every posted message is recorded (as JSON
 * text, as WebView2 serialises it) in window.__webview.posted. Answers come from `answers[command]`: a value or
 * {error}; a command listed in `held` waits until window.__webview.release(id). Answers arrive as message
 * events whose data is the host's JSON, parsed.
 */
function installWebView({ answers, held }) {
  delete window.webkit;
  const target = new EventTarget();
  const waiting = new Map();
  const answer = (message) => {
    const planned = answers[message.command];
    const to = { id: message.id, document: message.document };
    const reply = planned === undefined ? { ...to, ok: false, error: `Command ${message.command} not found` }
      : planned && typeof planned === 'object' && 'error' in planned ? { ...to, ok: false, error: planned.error }
        : { ...to, ok: true, value: planned };
    const event = new MessageEvent('message', { data: JSON.parse(JSON.stringify(reply)) });
    setTimeout(() => target.dispatchEvent(event), 0);
  };
  const webview = {
    posted: [],
    postMessage(message) {
      const text = JSON.stringify(message);
      webview.posted.push(text);
      const copy = JSON.parse(text);
      if (held.includes(copy.command)) waiting.set(copy.id, copy);
      else answer(copy);
    },
    addEventListener: (...args) => target.addEventListener(...args),
    removeEventListener: (...args) => target.removeEventListener(...args),
    release(id) {
      const message = waiting.get(id);
      waiting.delete(id);
      answer(message);
    },
    /** What a host must never confuse the page with: answers to nobody, and data that is no answer. */
    stray(data) {
      target.dispatchEvent(new MessageEvent('message', { data }));
    },
  };
  window.chrome = { webview };
  window.__webview = webview;
}

async function openWebViewPage(browser, options, setup) {
  const page = await openPage(browser, { ...options, goto: false });
  await page.addInitScript(installWebView, setup);
  await page.goto(PAGE_ORIGIN);
  return page;
}

const posted = (page) => page.evaluate(() => window.__webview.posted.map((text) => JSON.parse(text)));

describe('bridge over chrome.webview', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('the library asks the host through postMessage and fills each card from its own answer', async () => {
    const page = await openWebViewPage(browser, { as: 'alice' }, {
      answers: { check_game_installed: false }, held: [],
    });
    // Alice owns Nebula Drift (1), Iron Hollow (2), Void Courier (7) and Frostline Relay (8).
    for (const id of [1, 2, 7, 8]) await waitForStatus(page, id, 'Installer');
    const checks = (await posted(page)).filter((message) => message.command === 'check_game_installed');
    assert.deepEqual(checks.map((message) => message.args.gameName).sort(), ['Frostline Relay', 'Iron Hollow', 'Nebula Drift', 'Void Courier']);
    const ids = checks.map((message) => message.id);
    assert.ok(ids.every(Number.isInteger), `ids must be whole numbers: ${ids}`);
    assert.equal(new Set(ids).size, ids.length, 'every call has its own id');
    assert.equal(await page.evaluate(() => typeof window.webkit), 'undefined');
    await closePage(page);
  });

  test('answers reach their own call in any order; values, texts and strays as the host sends them', async () => {
    const page = await openWebViewPage(browser, {}, {
      answers: {
        greet: 'Hello, Zoë!', launch_game: null, check_game_installed: true,
        uninstall_game: { error: 'invalid args `gameName` for command `uninstall_game`: command uninstall_game missing required key gameName' },
      },
      held: ['launch_game', 'check_game_installed'],
    });
    await page.waitForFunction(() => window.__vhBridge);
    const outcome = await page.evaluate(async () => {
      const { invokeCommand } = window.__vhBridge;
      const settled = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      const launch = settled(invokeCommand('launch_game', { gameName: 'Nebula Drift' }));
      const check = settled(invokeCommand('check_game_installed', { gameName: 'Iron Hollow' }));
      const [launchId, checkId] = window.__webview.posted.map((text) => JSON.parse(text).id);
      // Noise on the port: no id, an id nobody waits for, not an object. None of it settles anything.
      window.__webview.stray({ id: 99999, ok: true, value: 'not yours' });
      window.__webview.stray('text');
      window.__webview.stray(null);
      window.__webview.release(checkId);
      const checkFirst = await check;
      window.__webview.release(launchId);
      return {
        checkFirst,
        launch: await launch,
        greet: await settled(invokeCommand('greet', { name: 'Zoë' })),
        uninstall: await settled(invokeCommand('uninstall_game')),
        unknown: await settled(invokeCommand('Greet', { name: 'x' })),
        sent: window.__webview.posted.map((text) => JSON.parse(text)),
      };
    });
    assert.deepEqual(outcome.checkFirst, { value: true });
    assert.deepEqual(outcome.launch, { value: null });
    assert.deepEqual(outcome.greet, { value: 'Hello, Zoë!' });
    // Rejections are the host's plain texts, not Error objects.
    assert.deepEqual(outcome.uninstall, { error: 'invalid args `gameName` for command `uninstall_game`: command uninstall_game missing required key gameName' });
    assert.deepEqual(outcome.unknown, { error: 'Command Greet not found' });
    assert.deepEqual(outcome.sent.map(({ command, args }) => [command, args]), [
      ['launch_game', { gameName: 'Nebula Drift' }],
      ['check_game_installed', { gameName: 'Iron Hollow' }],
      ['greet', { name: 'Zoë' }],
      ['uninstall_game', {}],
      ['Greet', { name: 'x' }],
    ]);
    await closePage(page);
  });

  test('after a reload, answers meant for the document before never settle the new one\'s calls', async () => {
    const page = await openWebViewPage(browser, {}, { answers: { greet: 'new' }, held: ['greet'] });
    await page.waitForFunction(() => window.__vhBridge);
    const before = await page.evaluate(() => {
      window.__vhBridge.invokeCommand('greet', { name: 'before' });
      return JSON.parse(window.__webview.posted[0]);
    });
    await page.reload();
    await page.waitForFunction(() => window.__vhBridge);
    const outcome = await page.evaluate(async (old) => {
      const settled = [];
      const call = window.__vhBridge.invokeCommand('greet', { name: 'after' }).then((value) => settled.push(value));
      const mine = JSON.parse(window.__webview.posted[0]);
      // What a host still answering the old document would send: same id, the old key or none.
      window.__webview.stray({ id: old.id, document: old.document, ok: true, value: 'old' });
      window.__webview.stray({ id: old.id, ok: true, value: 'old without key' });
      await new Promise((resolve) => setTimeout(resolve, 0)); // the strays' handlers and their promise turns
      const early = [...settled];
      window.__webview.release(mine.id);
      await call;
      return { mine, early, settled };
    }, before);
    // Both documents number from 1; only the key tells them apart.
    assert.equal(before.id, 1);
    assert.equal(outcome.mine.id, 1);
    assert.match(before.document, /^[0-9a-f]{32}$/);
    assert.notEqual(outcome.mine.document, before.document);
    assert.deepEqual(outcome.early, []);
    assert.deepEqual(outcome.settled, ['new']);
    await closePage(page);
  });

  test('host events still arrive in batches through __vhBridge.receive, in order', async () => {
    const page = await openWebViewPage(browser, {}, { answers: {}, held: [] });
    await page.waitForFunction(() => window.__vhBridge);
    const seen = await page.evaluate(async () => {
      const got = [];
      const stop = await window.__vhBridge.listenHostEvent('download-progress', (event) => got.push(event.payload.progress));
      window.__vhBridge.receive([['download-progress', { progress: 1, total: 3 }], ['install-status', 'Extracting...'],
        ['download-progress', { progress: 3, total: 3 }]]);
      await stop();
      window.__vhBridge.receive([['download-progress', { progress: 4, total: 3 }]]);
      return got;
    });
    assert.deepEqual(seen, [1, 3]);
    await closePage(page);
  });
});
