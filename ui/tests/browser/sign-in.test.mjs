// User task: signing in from the sign-in page, and what the user sees when it fails.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { PAGE_ORIGIN, SITE_ORIGIN, closePage, openBrowser, openPage, signInWithForm, standin } from './harness.mjs';

describe('sign-in', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const sessionCookie = async (page) => (await page.context().cookies(SITE_ORIGIN)).find((c) => c.name === 'VHSESSID');

  test('valid credentials open the shell; without "Rester connecté" the cookie lasts the browser session', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await signInWithForm(page, 'bob');
    await page.waitForSelector('#sidebar-username');
    assert.equal(await page.textContent('#sidebar-username'), 'Bob');
    const cookie = await sessionCookie(page);
    assert.equal(cookie.expires, -1, 'a session cookie has no expiry');
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.secure, true);
    assert.equal(cookie.sameSite, 'None');
    const lines = page.consoleLines.map((l) => l.text);
    assert.ok(lines.includes('Tentative de connexion pour: bob@varnholt.test'));
    assert.ok(lines.includes('Connexion réussie, appel de init()'));
    assert.ok(!lines.some((l) => l.includes('bob-demo')), 'the password is never logged');
    await closePage(page);
  });

  test('"Rester connecté" keeps a lasting cookie that still opens the shell in a new page', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await signInWithForm(page, 'alice', { remember: true });
    await page.waitForSelector('#sidebar-username');
    const cookie = await sessionCookie(page);
    const days = (cookie.expires - Date.now() / 1000) / 86400;
    assert.ok(days > 29 && days <= 30, `lasting cookie, got ${days} days`);
    const again = await page.context().newPage();
    await again.addInitScript(() => { window.webkit = { messageHandlers: { vh: { postMessage: async () => null } } }; });
    await again.goto(PAGE_ORIGIN);
    await again.waitForSelector('#sidebar-username');
    assert.equal(await again.textContent('#sidebar-username'), 'Alice');
    await closePage(page);
  });

  const failures = [
    {
      name: 'wrong password: the service\'s JSON message',
      prepare: async () => {},
      password: 'wrong',
      expected: 'Adresse e-mail ou mot de passe incorrect.',
    },
    {
      name: 'a refusal without JSON: the fixed text',
      prepare: () => standin.fault({ path: '/login/', method: 'POST', status: 403, contentType: 'text/html', body: '<h1>Forbidden</h1>' }),
      expected: 'Identifiants invalides',
    },
    {
      name: 'service down: the connection text with the site origin',
      prepare: async (page) => page.route(`${SITE_ORIGIN}/login/`, (route) => route.abort('connectionrefused')),
      expected: `Erreur de connexion : Impossible de joindre le serveur à ${SITE_ORIGIN}. Vérifiez que le serveur est lancé.`,
    },
  ];
  for (const failure of failures) {
    test(`failure shows the error box and keeps the values: ${failure.name}`, async () => {
      const page = await openPage(browser);
      await page.waitForSelector('#login-form');
      await failure.prepare(page);
      await signInWithForm(page, 'alice', { password: failure.password });
      await page.waitForSelector('#login-error:not(.hidden)');
      assert.equal(await page.textContent('#login-error'), failure.expected);
      assert.equal(await page.textContent('#login-submit'), 'Se connecter');
      assert.equal(await page.isEnabled('#login-submit'), true);
      assert.equal(await page.inputValue('#login-email'), 'alice@varnholt.test');
      assert.ok(page.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Erreur de connexion:')));
      await closePage(page);
    });
  }

  test('while the sign-in runs the button is disabled and reads "Connexion..."; a second error hides the first until it answers', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await signInWithForm(page, 'alice', { password: 'wrong' });
    await page.waitForSelector('#login-error:not(.hidden)');
    await standin.fault({ path: '/login/', method: 'POST', status: 401, contentType: 'application/json', body: '{"message":"Compte verrouillé"}', delayMs: 1500 });
    await page.click('#login-submit');
    await page.waitForSelector('#login-error.hidden', { state: 'attached' });
    assert.equal(await page.textContent('#login-submit'), 'Connexion...');
    assert.equal(await page.isDisabled('#login-submit'), true);
    await page.waitForSelector('#login-error:not(.hidden)');
    assert.equal(await page.textContent('#login-error'), 'Compte verrouillé');
    await closePage(page);
  });

  test('a sign-in the service accepts but whose session check says no session gives a fresh, silent sign-in page', async () => {
    const page = await openPage(browser);
    await page.waitForSelector('#login-form');
    await standin.fault({ path: '/api/user/status', status: 200, contentType: 'application/json', body: '{"isAuthenticated":false}' });
    await signInWithForm(page, 'alice');
    await page.waitForFunction(() => document.getElementById('login-email')?.value === '');
    assert.equal(await page.isHidden('#login-error'), true);
    assert.equal(await page.textContent('#login-submit'), 'Se connecter');
    await closePage(page);
  });
});
