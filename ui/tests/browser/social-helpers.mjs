// Helpers shared by the social browser tests: opening the social screen and reading its lists.
import { PAGE_ORIGIN, openPage } from './harness.mjs';

export { tinyPng } from './harness.mjs';

/** Records every event source the page opens, so tests can see which streams are open. */
export function recordEventSources() {
  const Original = window.EventSource;
  window.__streams = [];
  window.EventSource = class extends Original {
    constructor(url, init) {
      super(url, init);
      window.__streams.push(this);
    }
  };
}

/** Waits until every event source the page has not closed is connected. */
export function waitForStreamsOpen(page) {
  return page.waitForFunction(() => {
    const live = window.__streams.filter((s) => s.readyState !== 2);
    return live.length > 0 && live.every((s) => s.readyState === 1);
  });
}

/** A signed-in page on the social screen with its first guild, channel and members loaded. */
export async function openSocial(browser, who, options = {}) {
  const page = await openPage(browser, { as: who, ...options, goto: false });
  await page.addInitScript(recordEventSources);
  await page.goto(PAGE_ORIGIN);
  await page.click('#nav-social');
  if (options.waitForChannel !== false) {
    await page.waitForSelector('#channel-list [data-channel-id]');
    await page.waitForSelector('#message-container .message-row, #message-container .empty-state');
  }
  return page;
}

/** Texts of the member list in order: headings and names. */
export function memberListTexts(page) {
  return page.$$eval('#member-list .member-group-heading, #member-list .member-name', (els) => els.map((e) => e.textContent.trim()));
}

/** The messages on screen from top to bottom, as { author, content, continuation }. */
export function shownMessages(page) {
  return page.$$eval('#message-container .message-row', (rows) => rows.reverse().map((row) => ({
    author: row.querySelector('.msg-author')?.textContent.trim() ?? null,
    content: row.querySelector('.msg-content')?.textContent ?? '',
    continuation: row.classList.contains('message-continuation'),
  })));
}

/** Waits until a toast with that text shows. */
export function waitForToast(page, text) {
  return page.waitForSelector(`#notification-container >> text=${text}`);
}


/** Resolves once the page logs a console line starting with `prefix` after line number `from`. */
export function waitForConsole(page, prefix, from = 0, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const check = () => {
      const line = page.consoleLines.slice(from).find((l) => l.text.startsWith(prefix));
      if (line) resolve(line);
      else if (Date.now() > deadline) reject(new Error(`no console line "${prefix}"`));
      else setTimeout(check, 50);
    };
    check();
  });
}
