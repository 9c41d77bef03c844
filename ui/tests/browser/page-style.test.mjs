// The style sheet as Chromium applies it: overlays fade out when they close, the page's scroll bars are drawn by
// its own rules (standard scroll bar properties would switch those off in this engine), and no motion runs for ever.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, openPage, signInThroughService, standin } from './harness.mjs';
import { openSocial } from './social-helpers.mjs';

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

// Motion at rest: every animation of a screen ends, so the engine stops drawing frames once nothing changes.
describe('motion at rest', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  /** The page's animations now: what they animate, how many times, and whether they ever end. */
  const animations = (page) => page.evaluate(() => document.getAnimations().map((a) => {
    const timing = a.effect.getComputedTiming();
    const target = a.effect.target;
    return { name: a.animationName, cls: String(target.className), iterations: timing.iterations, ends: Number.isFinite(timing.endTime), duration: timing.duration };
  }));

  test('members playing, requests waiting, placeholders of requests that never answer: every animation ends', { timeout: 120_000 }, async () => {
    const bob = await browser.newContext({ ignoreHTTPSErrors: true });
    await signInThroughService(bob, 'bob');
    await bob.request.post(`${SITE_ORIGIN}/api/chat/status`, { data: { status: 'online', activity: 'Nebula Drift' } });
    await bob.close();
    const page = await openSocial(browser, 'alice');
    await page.waitForSelector('#member-list >> text=Nebula Drift');
    const states = {};
    states.playing = await animations(page);
    await page.click('#btn-friends-panel');
    await page.click('#tab-pending');
    await page.waitForSelector('#friends-content >> text=Demande d\'ami reçue');
    states.request = await animations(page);
    // The friends list and the invite dialog's list are held past the test.
    await standin.fault({ path: '/api/social/friends', method: 'GET', delayMs: 30_000, pass: true, times: 2 });
    await page.click('#tab-all');
    await page.click('#btn-invite-member');
    await page.waitForSelector('#friends-invite-list .animate-pulse');
    states.waiting = await animations(page);
    await standin.clearFaults();

    const pulse = { name: 'pulse', iterations: 3, ends: true };
    const has = (list, cls) => list.filter((a) => a.cls.includes(cls)).map(({ name, iterations, ends }) => ({ name, iterations, ends }));
    assert.deepEqual(has(states.playing, 'text-vh-cyan animate-pulse'), [pulse]);
    assert.deepEqual(has(states.request, 'tracking-widest text-vh-cyan animate-pulse'), [pulse]);
    assert.deepEqual(has(states.waiting, 'animate-spin'), [{ name: 'spin', iterations: 5, ends: true }]);
    assert.deepEqual(has(states.waiting, 'h-12 rounded-xl bg-white/5 animate-pulse'), [pulse]);
    for (const [state, list] of Object.entries(states)) {
      assert.deepEqual(list.filter((a) => !a.ends), [], `${state}: an animation that never ends`);
    }
    await closePage(page);
  });

  test('with reduced motion a pulse is cut short; a loading ring keeps its turns', { timeout: 120_000 }, async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#content');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const timing = await page.evaluate(() => {
      const read = (cls) => {
        const el = document.createElement('div');
        el.className = cls;
        document.body.append(el);
        const t = el.getAnimations()[0].effect.getComputedTiming();
        return { duration: t.duration, iterations: t.iterations };
      };
      return { pulse: read('animate-pulse'), ping: read('animate-ping'), spin: read('animate-spin') };
    });
    assert.deepEqual(timing, { pulse: { duration: 0.01, iterations: 1 }, ping: { duration: 0.01, iterations: 1 }, spin: { duration: 1000, iterations: 5 } });
    await closePage(page);
  });
});
