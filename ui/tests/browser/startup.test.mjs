// User task: starting the launcher, with and without a session kept in the cookies.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, openPage, standin } from './harness.mjs';

describe('start-up', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('without a session the sign-in page is shown with its texts and links', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    const text = await page.textContent('#app');
    for (const expected of ['Connexion', 'Varnholt Ecosystem', 'Email', 'Mot de passe', 'Rester connecté', 'Se connecter', 'Pas encore de compte ?', 'S\'inscrire sur le site']) {
      assert.ok(text.includes(expected), `missing "${expected}"`);
    }
    assert.equal(await page.getAttribute('a[target="_blank"]', 'href'), `${SITE_ORIGIN}/register/`);
    assert.equal(await page.getAttribute('img[alt="VH Launcher"]', 'src'), `${SITE_ORIGIN}/Images/vh.png`);
    assert.equal(await page.isHidden('#login-error'), true);
    assert.ok(page.consoleLines.some((l) => l.text === 'Utilisateur non connecté, affichage du login'));
    // The logo really loads from the service (cross-origin image served by the stand-in).
    assert.ok(await page.$eval('img[alt="VH Launcher"]', (img) => img.complete && img.naturalWidth > 0));
    await closePage(page);
  });

  test('with a session the shell opens on the library with the user block filled', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#nav-library');
    assert.match(await page.getAttribute('#nav-library', 'class'), /bg-vh-cyan\/10 text-vh-cyan/);
    assert.doesNotMatch(await page.getAttribute('#nav-store', 'class'), /bg-vh-cyan\/10/);
    assert.equal(await page.textContent('#sidebar-username'), 'Alice');
    assert.equal(await page.getAttribute('#sidebar-avatar-container img', 'src'), `${SITE_ORIGIN}/uploads/avatars/alice.png`);
    assert.equal(await page.textContent('#content h1'), 'Ma Bibliothèque');
    assert.equal(await page.evaluate(() => window.user?.email), 'alice@varnholt.test');
    await closePage(page);
  });

  test('a user without name or picture shows "U" and the e-mail address', async () => {
    const page = await openPage(browser, { as: 'carol' });
    await page.waitForSelector('#sidebar-username');
    assert.equal(await page.textContent('#sidebar-username'), 'carol@varnholt.test');
    assert.equal((await page.textContent('#sidebar-avatar-container')).trim(), 'U');
    await closePage(page);
  });

  test('a session check answering 500 shows the sign-in page and logs no error', async () => {
    await standin.fault({ path: '/api/user/status', status: 500, contentType: 'application/json', body: '{"error":"boom"}' });
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#login-form');
    assert.equal(page.consoleLines.filter((l) => l.type === 'error' && !l.text.includes('Failed to load resource')).length, 0);
    await closePage(page);
  });

  test('a service that cannot be reached logs the error and the connection warning, then shows the sign-in page', async () => {
    const page = await openPage(browser, { goto: false });
    await page.route(`${SITE_ORIGIN}/**`, (route) => route.abort('connectionrefused'));
    await page.goto(process.env.VH_TEST_PAGE_ORIGIN);
    await page.waitForSelector('#login-form');
    assert.ok(page.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Erreur lors de la vérification de l\'auth:')));
    assert.ok(page.consoleLines.some((l) => l.type === 'warning' && l.text === 'Problème de connexion au serveur Symfony détecté.'));
    await closePage(page);
  });
});
