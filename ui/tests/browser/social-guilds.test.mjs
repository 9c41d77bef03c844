// User task: finding one's way in the social screen: guild strip, channels, members, creating and deleting a
// guild, and the error panes with their retry buttons.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, openPage, signInWithForm, standin } from './harness.mjs';
import { memberListTexts, openSocial, waitForToast } from './social-helpers.mjs';

describe('social screen: guilds, channels, members', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('the screen opens full-window with its texts, selects the first guild and channel, and groups members', async () => {
    const page = await openSocial(browser, 'alice');
    assert.equal(await page.isHidden('#app > aside'), true);
    const mainClass = await page.getAttribute('#app > main', 'class');
    assert.match(mainClass, /\bp-0\b/);
    assert.doesNotMatch(mainClass, /\bp-10\b/);
    const text = await page.textContent('#content');
    for (const expected of ['System.Exit', 'VARNHOLT_SOCIAL', 'Connection Secure // Node: VH-01', 'Frequency.Ch', 'Amis & Social', 'Active.Users', 'Latency: 24ms', 'Channel_Status: Synchronized']) {
      assert.ok(text.includes(expected), `missing "${expected}"`);
    }
    assert.equal(await page.getAttribute('#chat-input', 'placeholder'), 'Envoyer un message dans #général...');
    assert.equal(await page.textContent('#current-channel-name'), 'général');
    assert.ok((await page.getAttribute('#content [style*="grid.png"]', 'style')).includes(`${SITE_ORIGIN}/Images/grid.png`));
    assert.equal(await page.$eval('#message-container', (el) => getComputedStyle(el).flexDirection), 'column-reverse');

    // The strip: Alice's one guild with the bar and ring, then the "+" tile; the owner sees the delete button.
    assert.deepEqual(await page.$$eval('#guild-list [data-guild-id]', (els) => els.map((e) => e.dataset.guildId)), ['101']);
    assert.match(await page.getAttribute('[data-guild-id="101"] .guild-bar', 'class'), /\bw-8\b/);
    assert.match(await page.getAttribute('[data-guild-id="101"] .guild-tile', 'class'), /ring-vh-cyan/);
    assert.equal((await page.textContent('[data-guild-id="101"] .guild-tile')).trim(), 'Le');
    assert.ok(await page.$('#btn-create-guild'));
    assert.ok(await page.$('#btn-delete-guild'));
    assert.equal(await page.getAttribute('#btn-invite-member', 'title'), 'Inviter un membre');
    assert.equal(await page.evaluate(() => [window.currentGuildId, window.currentChannelId, window.currentPrivateUserId].join()), '101,101,');

    // Channels: both rows, the first selected.
    assert.deepEqual(await page.$$eval('#channel-list [data-channel-id]', (els) => els.map((e) => e.textContent.replace(/\s+/g, ''))), ['#général', '#captures']);
    assert.match(await page.getAttribute('[data-channel-id="101"]', 'class'), /bg-white\/10/);
    assert.match(await page.getAttribute('[data-channel-id="102"]', 'class'), /text-white\/50/);

    // Members grouped by presence (Alice online, Bob offline), with an em dash; the count counts both.
    await page.waitForSelector('#member-list .member-name');
    assert.deepEqual(await memberListTexts(page), ['Active.Nodes — 1', 'Alice', 'Standby.Nodes — 1', 'Bob']);
    assert.equal(await page.textContent('#member-count'), '2 connectés');
    assert.match(await page.getAttribute('[data-user-id="1"] .member-dot', 'class'), /bg-green-500/);
    assert.match(await page.getAttribute('[data-user-id="2"] .member-dot', 'class'), /bg-gray-500/);
    assert.match(await page.getAttribute('[data-user-id="2"]', 'class'), /opacity-60/);

    // A member row opens the profile card.
    await page.click('[data-user-id="2"]');
    await page.waitForSelector('#profile-view-modal >> text=Hors-ligne');
    await page.click('#profile-view-close');

    // Selecting the other channel moves the marking and changes title and placeholder.
    await page.click('[data-channel-id="102"]');
    assert.equal(await page.textContent('#current-channel-name'), 'captures');
    assert.equal(await page.getAttribute('#chat-input', 'placeholder'), 'Envoyer un message dans #captures...');
    assert.match(await page.getAttribute('[data-channel-id="102"]', 'class'), /bg-white\/10/);
    assert.doesNotMatch(await page.getAttribute('[data-channel-id="101"]', 'class'), /bg-white\/10/);
    await page.waitForSelector('#message-container >> text=Début de l\'historique');

    // Back to the library restores the shell; coming back selects the current guild again.
    await page.click('#social-back-btn');
    await page.waitForSelector('#app > aside:not(.hidden)');
    assert.match(await page.getAttribute('#app > main', 'class'), /\bp-10\b/);
    assert.match(await page.getAttribute('#nav-library', 'class'), /bg-vh-cyan\/10/);
    await page.click('#nav-social');
    await page.waitForSelector('#member-list .member-name');
    await page.waitForSelector('[data-channel-id="102"].bg-white\\/10');
    assert.equal(await page.textContent('#current-channel-name'), 'captures');
    await closePage(page);
  });

  test('only the owner sees the delete button; a non-owner selects another guild by its tile', async () => {
    const page = await openSocial(browser, 'bob');
    const ids = await page.$$eval('#guild-list [data-guild-id]', (els) => els.map((e) => e.dataset.guildId));
    assert.deepEqual(ids, ['101', '102']);
    // Guild 101 (Alice's) is selected first: Bob sees only the invite button.
    assert.equal(await page.$('#btn-delete-guild'), null);
    assert.ok(await page.$('#btn-invite-member'));

    await page.click('[data-guild-id="102"] .guild-tile');
    await page.waitForSelector('#btn-delete-guild');
    assert.match(await page.getAttribute('[data-guild-id="102"] .guild-tile', 'class'), /ring-vh-cyan/);
    assert.doesNotMatch(await page.getAttribute('[data-guild-id="101"] .guild-tile', 'class'), /ring-vh-cyan/);
    // The channel of the other guild stays open until one of this guild is chosen.
    assert.equal(await page.evaluate(() => window.currentChannelId), 101);
    await page.waitForSelector('#channel-list [data-channel-id="103"]');
    // Bob is the only member of his guild and shows as offline. Guild 101's list has a "Standby.Nodes — 1" heading
    // too, so wait for the whole list of this guild, not for one of its lines.
    await page.waitForFunction(() => document.querySelector('#member-count')?.textContent === '1 connectés');
    assert.deepEqual(await memberListTexts(page), ['Standby.Nodes — 1', 'Bob']);
    await closePage(page);
  });

  test('creating a guild names it after the user and keeps the current guild; deleting it selects the first one', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('#btn-create-guild');
    assert.equal(await page.textContent('#custom-modal h2'), 'Nouveau Serveur');
    assert.ok((await page.textContent('#custom-modal')).includes('Voulez-vous créer un nouveau serveur Varnholt Social ?'));
    const created = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/social/guilds` && r.method() === 'POST');
    await page.click('#modal-confirm');
    assert.deepEqual((await created).postDataJSON(), { name: 'Serveur de Alice' });
    await page.waitForFunction(() => document.querySelectorAll('#guild-list [data-guild-id]').length === 2);
    const newId = await page.$eval('#guild-list [data-guild-id]:nth-child(2)', (el) => el.dataset.guildId);
    assert.equal(await page.evaluate(() => window.currentGuildId), 101);
    assert.doesNotMatch(await page.getAttribute(`[data-guild-id="${newId}"] .guild-bar`, 'class'), /\bw-8\b/);

    // Select the new guild, then delete it: its channel is closed and the first guild comes back.
    await page.click(`[data-guild-id="${newId}"] .guild-tile`);
    await page.waitForSelector('#btn-delete-guild');
    await page.click('#btn-delete-guild');
    assert.equal(await page.textContent('#custom-modal h2'), 'Supprimer le serveur');
    assert.ok((await page.textContent('#custom-modal')).includes('Êtes-vous sûr de vouloir supprimer définitivement Serveur de Alice ? Cette action est irréversible et supprimera tous les salons et messages.'));
    await page.click('#modal-confirm');
    await waitForToast(page, 'Serveur supprimé avec succès');
    await page.waitForFunction(() => document.querySelectorAll('#guild-list [data-guild-id]').length === 1);
    await page.waitForFunction(() => window.currentGuildId === 101);
    await page.waitForSelector('#member-list .member-name');
    await closePage(page);
  });

  test('deleting the current guild closes its channel; deleting the last guild leaves only the "+" tile', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('#btn-delete-guild');
    await page.click('#modal-confirm');
    await waitForToast(page, 'Serveur supprimé avec succès');
    await page.waitForFunction(() => document.querySelectorAll('#guild-list [data-guild-id]').length === 0);
    assert.ok(await page.$('#btn-create-guild'));
    assert.equal(await page.evaluate(() => [window.currentGuildId, window.currentChannelId].join()), ',');
    assert.equal(await page.textContent('#current-channel-name'), 'Waiting_For_Input');
    assert.equal(await page.$$eval('#channel-list > *, #member-list > *', (els) => els.length), 0);
    assert.ok((await page.textContent('#message-container')).includes('Sélectionnez un salon ou un ami'));
    await closePage(page);
  });

  test('a user without guilds sees only the "+" tile and the waiting title', async () => {
    const page = await openSocial(browser, 'carol', { waitForChannel: false });
    await page.waitForSelector('#btn-create-guild');
    assert.equal(await page.$$eval('#guild-list [data-guild-id]', (els) => els.length), 0);
    assert.equal(await page.textContent('#current-channel-name'), 'Waiting_For_Input');
    assert.equal(await page.textContent('#member-count'), '0 connected');
    // Carol has no user name: her guild is named after her e-mail.
    const created = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/social/guilds` && r.method() === 'POST');
    await page.click('#btn-create-guild');
    await page.click('#modal-confirm');
    assert.deepEqual((await created).postDataJSON(), { name: 'Serveur de carol' });
    // No guild was current, so the new one is selected with its channel.
    await page.waitForSelector('#channel-list [data-channel-id]');
    assert.equal(await page.textContent('#current-channel-name'), 'général');
    await closePage(page);
  });

  test('signing out clears the selection, so the next user starts on their own first guild', async () => {
    const page = await openSocial(browser, 'bob');
    await page.click('[data-guild-id="102"] .guild-tile');
    await page.click('#channel-list [data-channel-id="103"]');
    assert.equal(await page.evaluate(() => [window.currentGuildId, window.currentChannelId].join()), '102,103');
    await page.click('#header-avatar-container');
    await page.click('#profile-menu >> text=Déconnexion');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    assert.equal(await page.evaluate(() => [window.currentGuildId, window.currentChannelId, window.currentPrivateUserId].join()), ',,');

    await signInWithForm(page, 'alice');
    await page.waitForSelector('#channel-list [data-channel-id="101"]');
    await page.waitForFunction(() => window.currentGuildId === 101 && window.currentChannelId === 101);
    assert.equal(await page.textContent('#current-channel-name'), 'général');
    await closePage(page);
  });

  test('load failures show their panes, and the retry buttons load again', async () => {
    const page = await openPage(browser, { as: 'alice', goto: false });
    let failGuilds = true;
    await page.route(`${SITE_ORIGIN}/api/social/guilds`, (route) => (failGuilds && route.request().method() === 'GET'
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"panne"}' })
      : route.continue()));
    await page.goto(process.env.VH_TEST_PAGE_ORIGIN);
    await page.click('#nav-social');
    await page.waitForSelector('#guild-error-tile');
    assert.equal(await page.getAttribute('#guild-error-tile', 'title'), 'Erreur de chargement. Cliquez pour réessayer.');
    assert.ok((await page.textContent('#guild-list')).includes('Erreur serveur'));
    assert.ok(page.consoleLines.some((l) => l.text.startsWith('Error loading guilds:')));

    // Channels and members fail once each after the retry of the strip.
    failGuilds = false;
    let failChannels = true;
    let failMembers = true;
    await page.route(`${SITE_ORIGIN}/api/social/guilds/101/channels`, (route) => (failChannels
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"x"}' }) : route.continue()));
    await page.route(`${SITE_ORIGIN}/api/social/guilds/101/members`, (route) => (failMembers
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"x"}' }) : route.continue()));
    await page.click('#guild-error-tile');
    await page.waitForSelector('#channel-list >> text=Erreur Salons');
    await page.waitForSelector('#member-list >> text=Erreur Index');
    failChannels = false;
    failMembers = false;
    await page.click('#channel-list >> text=Réessayer');
    await page.click('#member-list >> text=Réessayer');
    await page.waitForSelector('#channel-list [data-channel-id="101"]');
    await page.waitForSelector('#member-list .member-name');
    assert.equal(await page.textContent('#member-count'), '2 connectés');

    // A failing message load shows its pane; "Tenter de reconnecter" loads again.
    let failMessages = true;
    await page.route(`${SITE_ORIGIN}/api/social/channels/102/messages`, (route) => (failMessages
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"x"}' }) : route.continue()));
    await page.click('[data-channel-id="102"]');
    await page.waitForSelector('#message-container >> text=Erreur de synchronisation');
    failMessages = false;
    await page.click('#message-container >> text=Tenter de reconnecter');
    await page.waitForSelector('#message-container >> text=Début de l\'historique');
    await closePage(page);
  });
});
