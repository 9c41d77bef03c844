// Helpers shared by the social browser tests: opening the social screen and reading its lists.
import { openPage } from './harness.mjs';

/** A signed-in page on the social screen with its first guild, channel and members loaded. */
export async function openSocial(browser, who, options = {}) {
  const page = await openPage(browser, { as: who, ...options });
  await page.click('#nav-social');
  if (options.waitForChannel !== false) {
    await page.waitForSelector('#channel-list [data-channel-id]');
    await page.waitForSelector('#message-container .message-row, #message-container .opacity-20');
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
