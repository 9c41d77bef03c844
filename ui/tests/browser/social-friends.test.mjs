// User task: managing friends in the social screen: the panel's tabs, requests, the friend menu, removal,
// blocking and the add-friend dialog.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { openSocial, waitForToast } from './social-helpers.mjs';

describe('social screen: friends', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  const openPanel = async (page) => {
    await page.click('#btn-friends-panel');
    await page.waitForSelector('#friends-content');
  };
  const activeTab = (page) => page.evaluate(() =>
    ['tab-all', 'tab-pending', 'tab-invitations'].filter((id) => document.getElementById(id).classList.contains('bg-vh-cyan')));

  test('the panel lists friends and requests; accepting and declining reload the right tab', async () => {
    const page = await openSocial(browser, 'alice');
    await openPanel(page);
    assert.equal(await page.textContent('#current-channel-name'), 'Amis & Social');
    assert.ok((await page.textContent('#message-container')).includes('Connectez-vous avec d\'autres utilisateurs'));
    await page.waitForSelector('.friend-card[data-friend-id="2"]');
    assert.deepEqual(await activeTab(page), ['tab-all']);
    assert.equal(await page.textContent('.friend-card[data-friend-id="2"] .friend-presence'), 'offline');
    // The selection is left as it was: the channel is still open behind the panel.
    assert.equal(await page.evaluate(() => window.currentChannelId), 101);

    await page.click('#tab-pending');
    await page.waitForSelector('.friend-request-card');
    assert.deepEqual(await activeTab(page), ['tab-pending']);
    // Carol has no user name: the card shows her e-mail's local part.
    assert.ok((await page.textContent('.friend-request-card')).includes('carol'));
    assert.ok((await page.textContent('.friend-request-card')).includes('Demande d\'ami reçue'));
    await page.click('.friend-request-card >> text=Accepter');
    await page.waitForSelector('#friends-content .empty-state >> text=Aucune demande en attente');
    assert.deepEqual(await activeTab(page), ['tab-pending']);

    await page.click('#tab-all');
    await page.waitForSelector('.friend-card[data-friend-id="3"]');
    assert.equal(await page.textContent('.friend-card[data-friend-id="3"] .text-sm'), 'carol');
    // "✕" ends the friendship and reloads "all", without opening the menu.
    await page.click('.friend-card[data-friend-id="3"] [data-role="remove"]');
    await page.waitForSelector('.friend-card[data-friend-id="3"]', { state: 'detached' });
    assert.equal(await page.$('#friend-menu'), null);
    assert.deepEqual(await activeTab(page), ['tab-all']);
    assert.equal(await page.$$eval('.friend-card', (els) => els.length), 1);
    await closePage(page);
  });

  test('the friend menu opens at the pointer inside the window, one at a time, and closes on a press outside', async () => {
    const page = await openSocial(browser, 'alice');
    await openPanel(page);
    await page.waitForSelector('.friend-card[data-friend-id="2"]');
    await page.click('.friend-card[data-friend-id="2"]', { position: { x: 20, y: 20 } });
    await page.waitForSelector('#friend-menu');
    const text = await page.textContent('#friend-menu');
    for (const expected of ['Bob', 'Hors-ligne', 'Message privé', 'Retirer des amis', 'Bloquer l\'utilisateur']) assert.ok(text.includes(expected), expected);
    assert.ok(!text.includes('À propos'));
    // The press that opened it did not close it; a second opening replaces it.
    await page.waitForTimeout(50);
    assert.equal(await page.$$eval('#friend-menu', (els) => els.length), 1);
    await page.evaluate(() => {
      const friend = { id: 2, username: 'Bob', status: 'online', bio: 'Salut', currentActivity: 'Nebula Drift' };
      window.showFriendMenu(friend, { clientX: window.innerWidth - 10, clientY: window.innerHeight - 10 }, 101);
    });
    assert.equal(await page.$$eval('#friend-menu', (els) => els.length), 1);
    const box = await page.$eval('#friend-menu', (el) => ({ left: parseFloat(el.style.left), top: parseFloat(el.style.top), w: innerWidth, h: innerHeight }));
    assert.deepEqual([box.left, box.top], [box.w - 270, box.h - 400]);
    const second = await page.textContent('#friend-menu');
    for (const expected of ['En ligne', 'À propos', 'Salut', 'Activité actuelle', 'Nebula Drift']) assert.ok(second.includes(expected), expected);
    await page.waitForTimeout(50);
    await page.mouse.click(5, 5);
    await page.waitForSelector('#friend-menu', { state: 'detached' });

    // "Message privé" in the menu opens the conversation like the card's button.
    await page.click('.friend-card[data-friend-id="2"]', { position: { x: 20, y: 20 } });
    await page.click('#menu-dm');
    await page.waitForSelector('#current-channel-name >> text=@Bob');
    assert.equal(await page.$('#friend-menu'), null);
    await closePage(page);
  });

  test('removing a friend asks, tells and rebuilds the screen; a refused block shows the service\'s message', async () => {
    const page = await openSocial(browser, 'alice');
    await openPanel(page);
    await page.click('.friend-card[data-friend-id="2"]', { position: { x: 20, y: 20 } });
    await page.click('#menu-remove');
    assert.equal(await page.textContent('#custom-modal h2'), 'Retirer des amis');
    assert.ok((await page.textContent('#custom-modal')).includes('Êtes-vous sûr de vouloir retirer Bob de votre liste d\'amis ?'));
    const removed = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/social/friends/remove/101`);
    await page.click('#modal-confirm');
    await removed;
    await waitForToast(page, 'Bob a été retiré de vos amis');
    await page.waitForSelector('#friends-content', { state: 'detached' });
    assert.ok(await page.$('#guild-list'));

    // Carol accepted as a friend, then a block that the service refuses.
    await page.evaluate(() => window.handleAcceptFriend(102));
    await openPanel(page);
    await page.waitForSelector('.friend-card[data-friend-id="3"]');
    await page.route(`${SITE_ORIGIN}/api/social/friends/block/3`, (route) => route.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"Blocage impossible"}' }));
    await page.click('.friend-card[data-friend-id="3"]', { position: { x: 20, y: 20 } });
    await page.click('#menu-block');
    assert.ok((await page.textContent('#custom-modal')).includes('Vous ne pourrez plus communiquer ensemble.'));
    await page.click('#modal-confirm');
    await waitForToast(page, 'Blocage impossible');
    assert.ok(await page.$('#friends-content'));
    await closePage(page);
  });

  test('a failing tab shows its error pane; "Réessayer" loads the same tab', async () => {
    const page = await openSocial(browser, 'alice');
    let fail = true;
    await page.route(`${SITE_ORIGIN}/api/social/invitations`, (route) => (fail
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Service indisponible"}' }) : route.continue()));
    await openPanel(page);
    await page.click('#tab-invitations');
    await page.waitForSelector('#friends-content >> text=Erreur de chargement');
    assert.ok((await page.textContent('#friends-content')).includes('Service indisponible'));
    fail = false;
    await page.click('#friends-content >> text=Réessayer');
    await page.waitForSelector('#friends-content .empty-state >> text=Aucune invitation de serveur');
    assert.deepEqual(await activeTab(page), ['tab-invitations']);
    await closePage(page);
  });

  test('the add-friend dialog sends the trimmed name, shows refusals under the input, and redraws the panel', async () => {
    const page = await openSocial(browser, 'alice');
    await openPanel(page);
    await page.click('#btn-add-friend');
    await page.waitForSelector('#friend-username');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'friend-username');
    assert.equal(await page.getAttribute('#friend-username', 'placeholder'), 'PSEUDO_ICI');

    let requests = 0;
    page.on('request', (r) => { if (r.url().endsWith('/api/social/friends/request')) requests += 1; });
    await page.fill('#friend-username', '   ');
    await page.click('#btn-submit-friend');
    await page.press('#friend-username', 'Enter');
    await page.waitForTimeout(200);
    assert.equal(requests, 0);
    assert.ok(await page.$('#add-friend-modal'));

    // Already friends: the service's message shows under the input and the button comes back.
    await page.fill('#friend-username', '  Bob ');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/social/friends/request'));
    await page.click('#btn-submit-friend');
    assert.deepEqual((await sent).postDataJSON(), { username: 'Bob' });
    await page.waitForSelector('#add-friend-error:not(.hidden)');
    assert.equal(await page.textContent('#add-friend-error'), 'Vous êtes déjà amis');
    assert.equal(await page.textContent('#btn-submit-friend'), 'Envoyer la demande');
    assert.equal(await page.isEnabled('#btn-submit-friend'), true);
    await page.click('#btn-close-friend-modal');
    await page.waitForSelector('#add-friend-modal', { state: 'detached' });
    await closePage(page);

    // Carol asks Bob: the dialog goes away and the panel is drawn again on "all".
    const carol = await openSocial(browser, 'carol', { waitForChannel: false });
    await carol.waitForSelector('#btn-create-guild');
    await openPanel(carol);
    await carol.click('#btn-add-friend');
    await carol.fill('#friend-username', 'bob');
    await carol.click('#btn-submit-friend');
    await carol.waitForSelector('#add-friend-modal', { state: 'detached' });
    await carol.waitForSelector('#friends-content .empty-state >> text=Aucun ami pour le moment');
    assert.equal(await carol.$$eval('#notification-container > *', (els) => els.length).catch(() => 0), 0);
    await closePage(carol);
  });

  test('"Réseau Social" in the profile menu opens the panel from another view', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('#social-back-btn');
    await page.waitForSelector('#app > aside:not(.hidden)');
    await page.evaluate(() => window.toggleProfileMenu());
    await page.click('#profile-menu >> text=Réseau Social');
    await page.waitForSelector('#friends-content .friend-card');
    assert.equal(await page.isHidden('#app > aside'), true);
    // The first channel is selected behind the panel without pushing it away.
    await page.waitForFunction(() => window.currentChannelId === 101);
    await page.waitForTimeout(300);
    assert.ok(await page.$('#friends-content'));
    assert.equal(await page.textContent('#current-channel-name'), 'Amis & Social');
    await closePage(page);
  });
});
