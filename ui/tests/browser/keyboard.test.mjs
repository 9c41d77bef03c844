// The keyboard alone: signing in, installing from the library, choosing a channel and writing in it, answering
// a friend request, and every dialog and menu opened, kept and closed with Escape, focus given back.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { ACCOUNTS, closePage, openBrowser, standin } from './harness.mjs';
import { hostLog, openCatalogPage, waitForStatus } from './catalog-host.mjs';
import { openSocial, waitForStreamsOpen } from './social-helpers.mjs';
import { focused, tabTo } from './a11y-helpers.mjs';

const is = (id) => (now) => now === id;

describe('keyboard only', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('sign in, then start an install from the library; the phase is a polite live region', async () => {
    const page = await openCatalogPage(browser, {
      as: null,
      plan: { installs: { 'Iron Hollow': { mode: 'pending', announce: { progress: 1, total: 8 } } } },
    });
    await page.waitForSelector('#login-form');
    await tabTo(page, is('login-email'));
    await page.keyboard.type(ACCOUNTS.alice.email);
    await tabTo(page, is('login-password'));
    await page.keyboard.type(ACCOUNTS.alice.password);
    await page.keyboard.press('Enter');
    await waitForStatus(page, 2, 'Installer');

    await tabTo(page, is('btn-install-2'));
    await page.keyboard.press('Enter');
    await page.waitForSelector('#btn-cancel-2');
    const [install] = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'call');
    assert.equal(install.args.gameName, 'Iron Hollow');
    assert.equal(await page.getAttribute('#game-status-container-2 [data-role="phase"]', 'aria-live'), 'polite');
    assert.equal(await page.getAttribute('#progress-bar-2', 'style'), 'width: 13%;');
    assert.equal(await page.getAttribute('#game-status-container-2 [role="progressbar"]', 'aria-valuenow'), '13');
    await closePage(page);
  });

  test('choose a channel and send a message (Shift+Enter adds a line); the other member hears of it', async () => {
    const alice = await openSocial(browser, 'alice');
    const bob = await openSocial(browser, 'bob');
    await waitForStreamsOpen(alice);
    await waitForStreamsOpen(bob);

    // The second channel of the guild, reached with Tab from the top of the page.
    const channel = await alice.$eval('#channel-list [data-channel-id]:nth-child(2)', (row) => {
      row.id = 'second-channel';
      return row.textContent.replace('#', '').trim();
    });
    await alice.$eval('#channel-list [data-channel-id]:nth-child(1)', (row) => { row.id = 'first-channel'; });
    await tabTo(alice, is('second-channel'));
    await alice.keyboard.press('Enter');
    await alice.waitForFunction((name) => document.getElementById('current-channel-name').textContent.trim() === name, channel);
    assert.equal(await alice.getAttribute('#second-channel', 'aria-current'), 'true');
    // Back to the first channel, where Bob is.
    await tabTo(alice, is('first-channel'), { key: 'Shift+Tab' });
    await alice.keyboard.press('Enter');
    await alice.waitForSelector('#first-channel[aria-current="true"]');
    await alice.waitForSelector('#message-container .message-row');

    await tabTo(alice, is('chat-input'));
    await alice.keyboard.type('Ligne un');
    await alice.keyboard.press('Shift+Enter');
    await alice.keyboard.type('Ligne deux');
    assert.equal(await alice.inputValue('#chat-input'), 'Ligne un\nLigne deux');
    await alice.keyboard.press('Enter');
    await alice.waitForFunction(() => document.getElementById('chat-input').value === '');
    await bob.waitForSelector('#message-container .message-row:first-child >> text=Ligne deux');
    await bob.waitForFunction(() => document.getElementById('page-announcer').textContent.includes('Ligne deux'));
    assert.equal(await bob.textContent('#page-announcer'), 'Nouveau message de Alice : Ligne un Ligne deux');
    assert.equal(await bob.getAttribute('#page-announcer', 'aria-live'), 'polite');
    // Her own message is not read out to its author.
    await alice.waitForSelector('#message-container .message-row:first-child >> text=Ligne deux');
    assert.equal(await alice.textContent('#page-announcer'), '');
    await closePage(alice);
    await closePage(bob);
  });

  test('answer a friend request from the friends panel', async () => {
    const page = await openSocial(browser, 'alice');
    await tabTo(page, is('btn-friends-panel'));
    await page.keyboard.press('Enter');
    await page.waitForSelector('.friend-card');
    await tabTo(page, is('tab-pending'));
    await page.keyboard.press('Enter');
    await page.waitForSelector('.friend-request-card');
    assert.equal(await page.getAttribute('#tab-pending', 'aria-pressed'), 'true');
    await tabTo(page, is('button:Accepter'));
    await page.keyboard.press('Enter');
    await page.waitForSelector('#friends-content .empty-state >> text=Aucune demande en attente');
    await closePage(page);
  });

  // Each dialog or menu: where it opens from, what is open then, and whether Tab is kept inside it.
  const OPENERS = [
    { name: 'profile edit', view: 'library', opener: '#user-profile-trigger', open: '#profile-edit-modal [role="dialog"]', trap: true },
    { name: 'sign-out confirmation', view: 'library', opener: '#btn-logout', open: '#custom-modal [role="dialog"]', trap: true },
    { name: 'guild creation confirmation', view: 'social', opener: '#btn-create-guild', open: '#custom-modal [role="dialog"]', trap: true },
    { name: 'invite', view: 'social', opener: '#btn-invite-member', open: '#invite-modal [role="dialog"]', trap: true },
    { name: 'member profile card', view: 'social', opener: '#member-list [data-user-id]', open: '#profile-view-modal [role="dialog"]', trap: true },
    { name: 'add friend', view: 'friends', opener: '#btn-add-friend', open: '#add-friend-modal [role="dialog"]', trap: true },
    { name: 'profile menu', view: 'social', opener: '#header-avatar-container', open: '#profile-menu [role="menu"]' },
    { name: 'friend menu', view: 'friends', opener: '.friend-card [data-role="menu"]', open: '#friend-menu [role="menu"]' },
    { name: 'emoji picker', view: 'social', opener: '#btn-emoji', open: '#emoji-picker' },
  ];

  /** Opens `opener` with Enter; checks focus is inside, Tab (when trapped) stays inside, Escape closes and gives focus back. */
  async function openAndEscape(page, { name, opener, open, trap }) {
    await page.waitForSelector(opener);
    await page.$eval(opener, (element, label) => { element.dataset.testOpener = label; element.focus(); }, name);
    await page.keyboard.press('Enter');
    await page.waitForSelector(open);
    const inside = () => page.$eval(open, (element) => element.contains(document.activeElement));
    assert.ok(await inside(), `${name}: focus moved in (${await focused(page)})`);
    if (trap) {
      const labelled = await page.$eval(open, (element) => ({
        modal: element.getAttribute('aria-modal'),
        title: document.getElementById(element.getAttribute('aria-labelledby'))?.textContent.trim(),
      }));
      assert.equal(labelled.modal, 'true', name);
      assert.ok(labelled.title, `${name}: labelled by its title`);
      for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
        await page.keyboard.press(key);
        assert.ok(await inside(), `${name}: ${key} left the dialog for ${await focused(page)}`);
      }
    } else {
      await page.keyboard.press('ArrowDown');
      assert.ok(await inside(), `${name}: the arrow keys stay in the menu`);
      assert.equal(await page.$eval(opener, (element) => element.getAttribute('aria-expanded')), 'true', name);
    }
    await page.keyboard.press('Escape');
    await page.waitForFunction((selector) => {
      const element = document.querySelector(selector);
      return !element || element.closest('[inert]');
    }, open);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testOpener ?? null), name, `${name}: focus given back`);
  }

  test('each dialog and menu opens on Enter, keeps focus, closes on Escape and gives focus back to its opener', async () => {
    const page = await openSocial(browser, 'alice', { waitForChannel: true });
    for (const view of ['social', 'friends']) {
      if (view === 'friends') {
        await page.focus('#btn-friends-panel');
        await page.keyboard.press('Enter');
        await page.waitForSelector('.friend-card');
      }
      for (const entry of OPENERS.filter((e) => e.view === view)) await openAndEscape(page, entry);
    }
    await page.focus('#social-back-btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#library-grid');
    for (const entry of OPENERS.filter((e) => e.view === 'library')) await openAndEscape(page, entry);

    // The busy dialog is not the user's to close.
    await page.evaluate(() => { window.closeBusy = window.showLoadingModal('Patience...'); });
    await page.keyboard.press('Escape');
    assert.ok(await page.$eval('#loading-modal [role="dialog"]', (element) => element.contains(document.activeElement)));
    await page.evaluate(() => window.closeBusy());
    await closePage(page);
  });

  test('the profile menu: arrows move between entries, and a dialog opened from it gives focus back to the avatar', async () => {
    const page = await openSocial(browser, 'alice');
    await page.focus('#header-avatar-container');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#profile-menu');
    const entry = () => page.evaluate(() => document.activeElement.dataset.action);
    assert.equal(await entry(), 'friends');
    await page.keyboard.press('ArrowDown');
    assert.equal(await entry(), 'profile');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await entry(), 'logout');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#profile-edit-modal [role="dialog"]');
    assert.equal(await page.$('#profile-menu'), null);
    assert.equal(await focused(page), 'profile-username');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.id === 'header-avatar-container');
    assert.equal(await page.getAttribute('#header-avatar-container', 'aria-expanded'), 'false');
    await closePage(page);
  });
});
