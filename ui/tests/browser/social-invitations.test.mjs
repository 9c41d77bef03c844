// User task: inviting someone into a guild, and answering a guild invitation.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { openSocial, waitForToast } from './social-helpers.mjs';

describe('social screen: guild invitations', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const invitationsTab = async (page) => {
    await page.click('#btn-friends-panel');
    await page.click('#tab-invitations');
  };

  test('the invite dialog picks a friend, sends the identifier as typed with the chosen role, and reports the answer', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('#btn-invite-member');
    await page.waitForSelector('#invite-form');
    assert.deepEqual(await page.$$eval('#invite-role option', (els) => els.map((e) => [e.value, e.textContent, e.selected])), [
      ['ROLE_GUILD_MEMBER', 'Membre', true], ['ROLE_MODERATOR', 'Modérateur', false], ['ROLE_ADMIN', 'Administrateur', false],
    ]);
    await page.waitForSelector('#friends-invite-list .invite-friend-row');
    await page.click('#friends-invite-list .invite-friend-row');
    assert.equal(await page.inputValue('#invite-identifier'), 'Bob');
    assert.match(await page.getAttribute('#friends-invite-list .invite-friend-row', 'class'), /bg-vh-cyan\/20/);

    // Empty: a toast, nothing sent, the dialog stays.
    await page.fill('#invite-identifier', '');
    await page.click('#invite-form button[type="submit"]');
    await waitForToast(page, 'Veuillez sélectionner un ami ou entrer un identifiant');

    // Bob is already a member: the service's refusal is shown and the dialog stays open.
    await page.fill('#invite-identifier', 'Bob');
    await page.click('#invite-form button[type="submit"]');
    await page.waitForSelector('#notification-container .bg-red-500\\/20 >> nth=1');
    assert.ok(await page.$('#invite-modal'));
    await page.waitForSelector('#loading-modal', { state: 'detached' });

    // Carol by e-mail, as moderator, with Enter in the input.
    const sent = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/social/guilds/101/invitations`);
    await page.fill('#invite-identifier', 'carol@varnholt.test');
    await page.selectOption('#invite-role', 'ROLE_MODERATOR');
    await page.press('#invite-identifier', 'Enter');
    assert.deepEqual((await sent).postDataJSON(), { identifier: 'carol@varnholt.test', role: 'ROLE_MODERATOR' });
    await waitForToast(page, 'Invitation envoyée à carol@varnholt.test');
    await page.waitForSelector('#invite-modal', { state: 'detached' });
    await page.waitForSelector('#loading-modal', { state: 'detached' });

    // Spaces only are sent as typed; "Annuler" closes the dialog.
    await page.click('#btn-invite-member');
    const spaces = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/social/guilds/101/invitations`);
    await page.fill('#invite-identifier', '   ');
    await page.click('#invite-form button[type="submit"]');
    assert.equal((await spaces).postDataJSON().identifier, '   ');
    await page.click('#invite-cancel');
    await page.waitForSelector('#invite-modal', { state: 'detached' });
    await closePage(page);
  });

  test('a friend list that fails to load says so, and the form still works', async () => {
    const page = await openSocial(browser, 'alice');
    await page.route(`${SITE_ORIGIN}/api/social/friends`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"x"}' }));
    await page.click('#btn-invite-member');
    await page.waitForSelector('#friends-invite-list >> text=Erreur de chargement');
    assert.ok(page.consoleLines.some((l) => l.text.startsWith('Error loading friends in invite modal:')));
    await page.fill('#invite-identifier', 'carol@varnholt.test');
    await page.click('#invite-form button[type="submit"]');
    await waitForToast(page, 'Invitation envoyée à carol@varnholt.test');
    await closePage(page);
  });

  test('joining a guild from its card reloads the tab and lists the guild, selected when none was current', async () => {
    const page = await openSocial(browser, 'carol', { waitForChannel: false });
    await page.waitForSelector('#btn-create-guild');
    await invitationsTab(page);
    await page.waitForSelector('.invitation-card');
    assert.equal(await page.textContent('.invitation-guild'), 'Atelier Pixel');
    assert.equal(await page.textContent('.invitation-inviter'), 'Bob');
    await page.click('.invitation-card >> text=Rejoindre');
    await waitForToast(page, 'Invitation acceptée !');
    await page.waitForSelector('#friends-content >> text=Aucune invitation de serveur');
    await page.waitForSelector('#guild-list [data-guild-id="102"]');
    await page.waitForFunction(() => window.currentGuildId === 102);
    await closePage(page);
  });

  test('refusing an invitation, and cards with missing guild or inviter', async () => {
    const page = await openSocial(browser, 'carol', { waitForChannel: false });
    await page.waitForSelector('#btn-create-guild');
    await invitationsTab(page);
    await page.waitForSelector('.invitation-card');
    await page.click('.invitation-card >> text=Refuser');
    await waitForToast(page, 'Invitation refusée');
    await page.waitForSelector('#friends-content >> text=Aucune invitation de serveur');
    assert.equal(await page.$$eval('#guild-list [data-guild-id]', (els) => els.length), 0);

    await page.route(`${SITE_ORIGIN}/api/social/invitations`, (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify([{ id: 77 }, { id: 78, guild: { name: '<b>X</b>', icon: null }, inviter: { username: '', email: 'dan@x.test' } }]),
    }));
    await page.click('#tab-all');
    await page.click('#tab-invitations');
    await page.waitForSelector('.invitation-card >> nth=1');
    assert.deepEqual(await page.$$eval('.invitation-guild', (els) => els.map((e) => e.textContent)), ['Serveur Inconnu', '<b>X</b>']);
    assert.deepEqual(await page.$$eval('.invitation-inviter', (els) => els.map((e) => e.textContent)), ['Inconnu', 'dan@x.test']);
    assert.equal(await page.$$eval('.invitation-card b', (els) => els.length), 0);
    // A refused answer is an error toast with the service's message.
    await page.route(`${SITE_ORIGIN}/api/social/invitations/77/accept`, (route) => route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"Invitation introuvable"}' }));
    await page.click('.invitation-card >> nth=0 >> text=Rejoindre');
    await waitForToast(page, 'Invitation introuvable');
    await closePage(page);
  });
});
