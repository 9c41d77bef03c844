// User task: the profile menu from the social header: opening and closing it, its entries, the presence switch.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, hostCalls, openBrowser, openPage, standin, standinRequest } from './harness.mjs';

describe('profile menu', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const openSocial = async (who) => {
    const page = await openPage(browser, { as: who });
    await page.click('#nav-social');
    await page.waitForSelector('#header-avatar-container');
    return page;
  };

  test('the opener toggles it; a press anywhere else closes it; presses inside keep it', async () => {
    const page = await openSocial('alice');
    await page.click('#header-avatar-container');
    await page.waitForSelector('#profile-menu');
    const text = await page.textContent('#profile-menu');
    for (const label of ['System.Actions', 'Réseau Social', 'Amis & Messages', 'Mon Profil', 'Modifier mes infos', 'Changer Statut', 'Ouvrir le journal', 'Déconnexion', 'Quitter la session']) {
      assert.ok(text.includes(label), label);
    }
    await page.click('#header-avatar-container');
    assert.equal(await page.$('#profile-menu'), null, 'second click on the opener closes it');

    await page.click('#header-avatar-container');
    await page.click('#profile-menu >> text=System.Actions');
    assert.notEqual(await page.$('#profile-menu'), null, 'a press inside keeps it');
    await page.mouse.click(640, 600);
    assert.equal(await page.$('#profile-menu'), null, 'a press elsewhere closes it');

    // After an outside close the opener opens it again (no stale listener closes it at once).
    await page.click('#header-avatar-container');
    await page.waitForSelector('#profile-menu');
    await closePage(page);
  });

  test('"Changer Statut" switches presence in place, keeps the menu open and tells the service', async () => {
    const page = await openSocial('alice');
    await page.click('#header-avatar-container');
    assert.equal(await page.textContent('#menu-status-text'), 'Actuellement: En ligne');
    assert.match(await page.getAttribute('#menu-status-indicator', 'class'), /bg-green-500/);

    const sent = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/chat/status`);
    const answered = page.waitForResponse((r) => r.url() === `${SITE_ORIGIN}/api/chat/status`);
    await page.click('#profile-menu >> text=Changer Statut');
    assert.deepEqual(JSON.parse((await sent).postData()), { status: 'offline', activity: null });
    assert.equal(await page.textContent('#menu-status-text'), 'Actuellement: Invisible');
    assert.match(await page.getAttribute('#menu-status-indicator', 'class'), /bg-gray-500/);
    assert.match(await page.getAttribute('#user-status-indicator', 'class'), /bg-gray-500/);
    assert.notEqual(await page.$('#profile-menu'), null);

    await answered;
    const recorded = await page.evaluate(async (origin) => (await fetch(`${origin}/api/user/status`, { credentials: 'include' })).json(), SITE_ORIGIN);
    assert.equal(recorded.user.status, 'offline');
    // The presence survives a rebuild of the shell.
    await page.click('#profile-menu >> text=Changer Statut');
    await page.click('#profile-menu >> text=Changer Statut');
    await page.click('#social-back-btn');
    await page.waitForSelector('#nav-library');
    assert.match(await page.getAttribute('#user-status-indicator', 'class'), /bg-gray-500/);
    await closePage(page);
  });

  test('"Ouvrir le journal" asks the host for its own log folder, naming no path; a refusal is shown', async () => {
    for (const [answer, toast] of [[{ value: null }, null], [{ error: 'xdg-open was not found on PATH' }, 'xdg-open was not found on PATH']]) {
      const page = await openPage(browser, { as: 'alice', host: { open_log_folder: answer } });
      await page.click('#nav-social');
      await page.click('#header-avatar-container');
      await page.click('#profile-menu >> text=Ouvrir le journal');
      assert.equal(await page.$('#profile-menu'), null, 'the menu closes');
      const calls = (await hostCalls(page)).filter((call) => call.command === 'open_log_folder');
      assert.deepEqual(calls, [{ command: 'open_log_folder', args: {} }]);
      if (toast) {
        await page.waitForSelector(`#notification-container >> text=${toast}`);
        assert.match(await page.textContent('#notification-container'), /Impossible d'ouvrir le journal/);
      }
      await closePage(page);
    }
  });

  test('a user the service reports offline starts invisible', async () => {
    const page = await openSocial('bob');
    await page.click('#header-avatar-container');
    assert.equal(await page.textContent('#menu-status-text'), 'Actuellement: Invisible');
    await closePage(page);
  });

  test('a refused presence change is not reported; the display has switched', async () => {
    await standin.fault({ path: '/api/chat/status', status: 500, contentType: 'application/json', body: '{"error":"x"}' });
    const page = await openSocial('alice');
    await page.click('#header-avatar-container');
    const answered = page.waitForResponse((r) => r.url() === `${SITE_ORIGIN}/api/chat/status`);
    await page.click('#profile-menu >> text=Changer Statut');
    await answered;
    assert.equal(await page.textContent('#menu-status-text'), 'Actuellement: Invisible');
    assert.equal(await page.$('#notification-container > *'), null);
    await closePage(page);
  });

  test('"Mon Profil" closes the menu and opens the edit dialog; "Déconnexion" asks first', async () => {
    const page = await openSocial('alice');
    await page.click('#header-avatar-container');
    await page.click('#profile-menu >> text=Mon Profil');
    assert.equal(await page.$('#profile-menu'), null);
    await page.waitForSelector('#profile-edit-form');
    await page.click('#profile-edit-cancel');
    await page.waitForSelector('#profile-edit-modal', { state: 'detached' });

    await page.click('#header-avatar-container');
    await page.click('#profile-menu >> text=Déconnexion');
    assert.equal(await page.$('#profile-menu'), null);
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    const status = await standinRequest('GET', '/api/user/status');
    assert.equal(status.json.isAuthenticated, false);
    await closePage(page);
  });
});
