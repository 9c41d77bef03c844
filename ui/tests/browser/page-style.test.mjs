// The style sheet as Chromium applies it: overlays fade out when they close, and the page's scroll bars are
// drawn by its own rules (standard scroll bar properties would switch those off in this engine).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { closePage, openBrowser, openPage } from './harness.mjs';

describe('page style in Chromium', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });

  test('a closing dialog runs the fade-out, not its entrance again', { timeout: 120_000 }, async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#content');
    await page.evaluate(() => window.showConfirmModal('Titre', 'Message', () => {}));
    const overlay = page.locator('#custom-modal');
    await overlay.waitFor();
    assert.equal(await overlay.evaluate((el) => getComputedStyle(el).animationName), 'fade-in');
    // Closing adds the exit classes to the entrance ones; the exit animation must be the one that applies.
    const closing = await page.evaluate(() => {
      const el = document.getElementById('custom-modal');
      el.querySelector('#modal-cancel').click();
      const style = getComputedStyle(el);
      return { classes: [...el.classList].filter((c) => /^(animate|fade)-/.test(c)).sort(), name: style.animationName, duration: style.animationDuration };
    });
    assert.deepEqual(closing, { classes: ['animate-in', 'animate-out', 'fade-in', 'fade-out'], name: 'fade-out', duration: '0.3s' });
    await overlay.waitFor({ state: 'detached' });
    await closePage(page);
  });

  test('scroll bars follow the page rules: 4 px, 6 px in custom-scrollbar areas, no standard override', { timeout: 120_000 }, async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#content');
    const styles = await page.evaluate(() => {
      const plain = document.createElement('div');
      const custom = document.createElement('div');
      custom.className = 'custom-scrollbar';
      document.body.append(plain, custom);
      const read = (el) => ({
        standardWidth: getComputedStyle(el).scrollbarWidth,
        standardColor: getComputedStyle(el).scrollbarColor,
        barWidth: getComputedStyle(el, '::-webkit-scrollbar').width,
      });
      return { supports: CSS.supports('selector(::-webkit-scrollbar)'), plain: read(plain), custom: read(custom) };
    });
    assert.equal(styles.supports, true);
    assert.deepEqual(styles.plain, { standardWidth: 'auto', standardColor: 'auto', barWidth: '4px' });
    assert.deepEqual(styles.custom, { standardWidth: 'auto', standardColor: 'auto', barWidth: '6px' });
    await closePage(page);
  });
});
