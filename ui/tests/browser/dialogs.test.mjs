// User task: reading notifications and answering dialogs; service and user texts always shown as text.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { closePage, openBrowser, openPage, standin, standinRequest } from './harness.mjs';

describe('notifications and dialogs', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const toasts = (page) => page.$$eval('#notification-container > div', (els) => els.map((e) => ({ text: e.textContent.trim(), cls: e.className })));

  test('toasts stack newest lowest, each leaving 5.5 s after its own creation; unknown types look like info', async () => {
    const page = await openPage(browser, { clock: true });
    await page.waitForSelector('#login-form');
    // From here on page time moves only when the test says so.
    await page.clock.pauseAt(new Date(Date.now() + 60_000));
    await page.evaluate(() => window.showNotification('un', 'success'));
    await page.clock.runFor(1000);
    await page.evaluate(() => window.showNotification('deux', 'error'));
    await page.clock.runFor(1000);
    await page.evaluate(() => window.showNotification('trois', 'warning'));
    let shown = await toasts(page);
    assert.deepEqual(shown.map((t) => t.text), ['un', 'deux', 'trois']);
    assert.match(shown[0].cls, /bg-green-500\/20/);
    assert.match(shown[1].cls, /bg-red-500\/20/);
    assert.match(shown[2].cls, /bg-vh-cyan\/20/);
    assert.ok(shown.every((t) => t.cls.includes('animate-slide-in-right')));

    await page.clock.runFor(3000); // t = 5000 for the first
    shown = await toasts(page);
    assert.match(shown[0].cls, /animate-slide-out-right/);
    assert.doesNotMatch(shown[0].cls, /animate-slide-in-right/);
    assert.match(shown[1].cls, /animate-slide-in-right/);
    await page.clock.runFor(500); // t = 5500
    assert.deepEqual((await toasts(page)).map((t) => t.text), ['deux', 'trois']);
    await page.clock.runFor(1000);
    assert.deepEqual((await toasts(page)).map((t) => t.text), ['trois']);
    await page.clock.runFor(1000);
    assert.deepEqual(await toasts(page), []);
    assert.notEqual(await page.$('#notification-container'), null, 'the stack stays');
    await closePage(page);
  });

  test('a toast raised before the sign-in page is rendered survives it', async () => {
    const page = await openPage(browser, { as: 'alice', clock: true });
    await page.waitForSelector('#btn-logout');
    await page.clock.pauseAt(new Date(Date.now() + 60_000));
    await page.evaluate(() => window.showNotification('Au revoir'));
    await page.click('#btn-logout');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    await page.clock.runFor(4900);
    assert.deepEqual((await toasts(page)).map((t) => t.text), ['Au revoir']);
    await closePage(page);
  });

  test('the confirmation dialog: inside the panel nothing happens, the overlay cancels, "Confirmer" runs once and closes', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await page.evaluate(() => {
      window.confirmed = 0;
      window.showConfirmModal('Titre', 'Message', () => { window.confirmed++; });
    });
    await page.click('#custom-modal p');
    assert.notEqual(await page.$('#custom-modal'), null);
    await page.mouse.click(5, 5);
    await page.waitForSelector('#custom-modal', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.confirmed), 0);

    await page.evaluate(() => window.showConfirmModal('Titre', 'Message', () => new Promise(() => { window.confirmed++; })));
    await page.click('#modal-confirm');
    await page.waitForSelector('#custom-modal', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.confirmed), 1);
    await closePage(page);
  });

  test('the busy dialog cannot be dismissed by the user, and closing it twice is harmless', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await page.evaluate(() => { window.closeBusy = window.showLoadingModal('Patience...'); });
    assert.ok((await page.textContent('#loading-modal')).includes('Action en cours'));
    await page.mouse.click(5, 5);
    assert.notEqual(await page.$('#loading-modal'), null);
    await page.evaluate(() => { window.closeBusy(); window.closeBusy(); });
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    assert.ok(!page.consoleLines.some((l) => l.type === 'pageerror'));
    await closePage(page);
  });

  test('markup in user and service texts is shown literally everywhere', async () => {
    const evil = '<img src=x onerror=__pwned=1>Eve'; // fits the service's 32-character name limit
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#sidebar-username');
    // The name goes through the service like any profile change.
    await page.evaluate(async ({ origin, name }) => {
      const form = new FormData();
      form.append('username', name);
      await fetch(`${origin}/api/user/profile/update`, { method: 'POST', body: form, credentials: 'include' });
    }, { origin: process.env.VH_TEST_STANDIN_ORIGIN, name: evil });
    await page.reload();
    await page.waitForSelector('#sidebar-username');
    assert.equal(await page.textContent('#sidebar-username'), evil);
    await page.click('#user-profile-trigger');
    assert.equal(await page.inputValue('#profile-username'), evil);
    await page.click('#profile-edit-cancel');
    await page.evaluate((name) => {
      window.showNotification(name, 'error');
      window.showConfirmModal(name, name, () => {});
      window.showProfileViewModal({ username: name, bio: name });
      window.showLoadingModal(name);
    }, evil);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$$eval('img[src="x"]', (els) => els.length), 0);
    const literal = await page.$$eval('body *', (els, name) => els.filter((e) => e.children.length === 0 && e.textContent === name).length, evil);
    assert.ok(literal >= 6, `name shown as text in every place (${literal})`);
    await closePage(page);

    // A sign-in error text carrying markup, too.
    await standin.fault({ path: '/login/', method: 'POST', status: 401, contentType: 'application/json', body: JSON.stringify({ message: evil }) });
    const signIn = await openPage(browser);
    await signIn.fill('#login-email', 'alice@varnholt.test');
    await signIn.fill('#login-password', 'x');
    await signIn.click('#login-submit');
    await signIn.waitForSelector('#login-error:not(.hidden)');
    assert.equal(await signIn.textContent('#login-error'), evil);
    assert.equal(await signIn.$$eval('#login-error img', (els) => els.length), 0);
    await closePage(signIn);
    await standinRequest('DELETE', '/__standin/faults');
  });
});
