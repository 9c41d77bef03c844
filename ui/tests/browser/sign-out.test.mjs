// User task: signing out (confirmed or cancelled), and finding the same view and filter after signing in again.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, openPage, signInWithForm, standin, standinRequest } from './harness.mjs';

describe('sign-out and navigation', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const statusInPage = (page) =>
    page.evaluate(async (origin) => (await fetch(`${origin}/api/user/status`, { credentials: 'include' })).json(), SITE_ORIGIN);

  test('the sidebar button asks first; cancelling leaves the shell untouched', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#btn-logout');
    await page.waitForSelector('#custom-modal');
    assert.equal(await page.textContent('#custom-modal h2'), 'Déconnexion');
    assert.equal(await page.textContent('#custom-modal p'), 'Voulez-vous vraiment vous déconnecter de votre compte ?');
    await page.click('#modal-cancel');
    await page.waitForSelector('#custom-modal', { state: 'detached' });
    assert.equal(await page.textContent('#sidebar-username'), 'Alice');
    assert.equal((await statusInPage(page)).isAuthenticated, true);
    await closePage(page);
  });

  test('confirming ends the session at the service and shows the sign-in page', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#btn-logout');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    assert.equal((await statusInPage(page)).isAuthenticated, false);
    assert.equal(await page.evaluate(() => window.user), null);
    const lines = page.consoleLines.map((l) => l.text);
    assert.ok(lines.indexOf('Tentative de déconnexion...') < lines.indexOf('Déconnexion réussie, retour au login'));
    await closePage(page);
  });

  test('a sign-out the service refuses is logged and the page signs out all the same', async () => {
    await standin.fault({ path: '/api/logout', status: 500, contentType: 'application/json', body: '{"error":"x"}' });
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#btn-logout');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    assert.ok(page.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Erreur déconnexion:')));
    await closePage(page);
  });

  test('the view and the category filter survive sign-out; the filter is shared by store and library', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#nav-store');
    await page.waitForSelector('#store-filter-game');
    await page.click('#store-filter-game');
    assert.match(await page.getAttribute('#store-filter-game', 'class'), /bg-vh-cyan text-vh-dark/);
    await page.click('#nav-library');
    assert.match(await page.getAttribute('#filter-game', 'class'), /bg-vh-cyan text-vh-dark/);
    assert.match(await page.getAttribute('#filter-all', 'class'), /text-white\/50/);
    await page.click('#nav-store');
    await page.click('#btn-logout');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    await signInWithForm(page, 'bob');
    await page.waitForSelector('#store-filter-game');
    assert.match(await page.getAttribute('#nav-store', 'class'), /bg-vh-cyan\/10 text-vh-cyan/);
    assert.match(await page.getAttribute('#store-filter-game', 'class'), /bg-vh-cyan text-vh-dark/);
    assert.equal(await page.textContent('#sidebar-username'), 'Bob');
    await closePage(page);
  });

  test('every navigation rebuilds the view, even to the view already shown', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid', { state: 'attached' });
    await page.evaluate(() => { document.getElementById('store-grid').dataset.marker = 'old'; });
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid:not([data-marker])', { state: 'attached' });
    assert.match(await page.getAttribute('#nav-store', 'class'), /text-vh-cyan/);
    await closePage(page);
  });

  test('the social view takes the whole window and its back button brings the library and the sidebar back', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.click('#nav-social');
    await page.waitForSelector('#social-back-btn');
    assert.equal(await page.isHidden('#app > aside'), true);
    assert.match(await page.getAttribute('#app > main', 'class'), /\bp-0\b/);
    await page.click('#social-back-btn');
    await page.waitForSelector('#filter-all');
    assert.equal(await page.isVisible('#app > aside'), true);
    const mainClass = await page.getAttribute('#app > main', 'class');
    assert.match(mainClass, /\bp-10\b/);
    assert.doesNotMatch(mainClass, /\bp-0\b|overflow-hidden/);
    assert.match(await page.getAttribute('#nav-library', 'class'), /text-vh-cyan/);
    await closePage(page);
  });

  test('the page never scrolls as a whole, even when the content is taller than the window', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#content');
    await page.evaluate(() => { document.getElementById('content').style.height = '5000px'; });
    const scroll = await page.evaluate(() => ({
      window: document.scrollingElement.scrollHeight <= window.innerHeight,
      main: document.querySelector('#app > main').scrollHeight > window.innerHeight,
    }));
    assert.deepEqual(scroll, { window: true, main: true });
    await closePage(page);
  });

  test('the stand-in answers the page origin with exact CORS headers', async () => {
    const reply = await standinRequest('GET', '/api/user/status', undefined, { Origin: process.env.VH_TEST_PAGE_ORIGIN });
    assert.equal(reply.headers['access-control-allow-origin'], process.env.VH_TEST_PAGE_ORIGIN);
    assert.equal(reply.headers['access-control-allow-credentials'], 'true');
  });
});
