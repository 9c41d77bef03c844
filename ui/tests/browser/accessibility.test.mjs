// Accessibility audit: every view, dialog and menu in its open state, checked by axe-core. A view is loaded
// once and its dialogs and menus are opened over it in turn.
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, openPage, standin } from './harness.mjs';
import { openCatalogPage, waitForStatus } from './catalog-host.mjs';
import { openSocial, waitForToast } from './social-helpers.mjs';
import { assertAccessible, prepareAudit } from './a11y-helpers.mjs';

describe('accessibility audit (axe-core)', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('sign-in page, with its error', async () => {
    const page = await openPage(browser);
    await prepareAudit(page);
    await page.waitForSelector('#login-form');
    await assertAccessible(page, 'sign-in');
    await page.fill('#login-email', 'alice@varnholt.test');
    await page.fill('#login-password', 'wrong');
    await page.click('#login-submit');
    await page.waitForSelector('#login-error:not(.hidden)');
    await assertAccessible(page, 'sign-in error');
    await closePage(page);
  });

  test('library (installed, not installed, installing), store, and the shell\'s dialogs and toasts', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installed: { 'Nebula Drift': true },
        installs: { 'Iron Hollow': { mode: 'pending', announce: { progress: 1, total: 8 } } },
      },
    });
    await prepareAudit(page);
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForSelector('#btn-cancel-2');
    await assertAccessible(page, 'library');

    await page.click('#btn-uninstall-1');
    await page.waitForSelector('#custom-modal [role="dialog"]');
    await assertAccessible(page, 'confirmation dialog');
    await page.click('#modal-cancel');
    await page.waitForSelector('#custom-modal', { state: 'detached' });

    await page.evaluate(() => {
      window.showNotification('Profil mis à jour avec succès', 'success');
      window.showNotification('Erreur lors de la mise à jour', 'error');
      window.closeBusy = window.showLoadingModal('Patience...');
    });
    await waitForToast(page, 'Erreur lors de la mise à jour');
    await assertAccessible(page, 'toasts and busy dialog');
    await page.evaluate(() => window.closeBusy());
    await page.waitForSelector('#loading-modal', { state: 'detached' });

    await page.click('#user-profile-trigger');
    await page.waitForSelector('#profile-edit-modal [role="dialog"]');
    await assertAccessible(page, 'profile edit dialog');
    await page.click('#profile-edit-cancel');
    await page.waitForSelector('#profile-edit-modal', { state: 'detached' });

    await page.click('#nav-store');
    await page.waitForSelector('#store-grid [id^="store-action-"]');
    await assertAccessible(page, 'store');
    await closePage(page);
  });

  test('library with an install queue: a download, a title in line, a paused one, and the downloads control', async () => {
    const page = await openCatalogPage(browser, {
      before: (p) => p.context().request.post(`${SITE_ORIGIN}/api/claim-free-game`, { data: { gameId: 3 } }),
      plan: {
        jobs: {
          listed: [
            { gameName: 'Nebula Drift', state: 'paused', progress: 300, total: 1000 },
            { gameName: 'Pixel Forge', state: 'downloading', progress: 100, total: 1000 },
            { gameName: 'Iron Hollow', state: 'waiting' },
          ],
        },
        installs: { 'Pixel Forge': { mode: 'job', holdAt: 200 } },
      },
    });
    await prepareAudit(page);
    await page.waitForSelector('#btn-resume-1');
    await page.waitForSelector('#btn-pause-3');
    await page.waitForSelector('#install-place-2');
    await page.waitForSelector('#install-limit', { state: 'visible' });
    await assertAccessible(page, 'library install queue');
    await closePage(page);
  });

  test('library with an update offered, a check of files running, one\'s findings, and a card menu open', async () => {
    const page = await openCatalogPage(browser, {
      before: (p) => p.context().request.post(`${SITE_ORIGIN}/api/claim-free-game`, { data: { gameId: 3 } }),
      plan: {
        installed: { 'Nebula Drift': true, 'Iron Hollow': true, 'Pixel Forge': true },
        updates: { 'Nebula Drift': { update: true, downloadSize: 157286400 } },
        verify: {
          'Nebula Drift': { holdAt: 300 },
          'Pixel Forge': { result: { checked: 9, missing: ['data/level2.pak'], damaged: ['a', 'b', 'c', 'd', 'e', 'f'] } },
        },
      },
    });
    await prepareAudit(page);
    await page.waitForSelector('#btn-update-1');
    await assertAccessible(page, 'library with an update offered');
    for (const id of [3, 1]) {
      await page.click(`#btn-menu-${id}`);
      await page.click('#game-menu [role="menuitem"]');
    }
    await page.waitForSelector('#btn-repair-3');
    await page.waitForSelector('#btn-verify-cancel-1');
    await page.click('#btn-menu-2');
    await page.waitForSelector('#game-menu');
    await assertAccessible(page, 'card menu, a check running and its findings');
    await closePage(page);
  });

  test('social screen: channel, menus, friends panel and its tabs, dialogs, private conversation', async () => {
    const page = await openSocial(browser, 'alice');
    await prepareAudit(page);
    await page.waitForSelector('#member-list [data-user-id]');
    await assertAccessible(page, 'social channel');

    await page.click('#header-avatar-container');
    await page.waitForSelector('#profile-menu');
    await assertAccessible(page, 'profile menu');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#profile-menu', { state: 'detached' });

    await page.click('#btn-emoji');
    await page.waitForSelector('#emoji-picker');
    await assertAccessible(page, 'emoji picker');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#emoji-picker', { state: 'detached' });

    await page.click('#btn-invite-member');
    await page.waitForSelector('#friends-invite-list .invite-friend-row');
    await assertAccessible(page, 'invite dialog');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#invite-modal', { state: 'detached' });

    await page.click('#member-list [data-user-id]');
    await page.waitForSelector('#profile-view-modal [role="dialog"]');
    await assertAccessible(page, 'profile card');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#profile-view-modal', { state: 'detached' });

    await page.click('#btn-friends-panel');
    await page.waitForSelector('.friend-card');
    await assertAccessible(page, 'friends tab "Tous"');
    await page.click('.friend-card [data-role="menu"]');
    await page.waitForSelector('#friend-menu');
    await assertAccessible(page, 'friend menu');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#friend-menu', { state: 'detached' });

    await page.click('#btn-add-friend');
    await page.waitForSelector('#add-friend-modal [role="dialog"]');
    await assertAccessible(page, 'add-friend dialog');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#add-friend-modal', { state: 'detached' });

    await page.click('#tab-pending');
    await page.waitForSelector('.friend-request-card');
    await assertAccessible(page, 'friends tab "En attente"');
    await page.click('#tab-invitations');
    await page.waitForSelector('#friends-content .empty-state, .invitation-card');
    await assertAccessible(page, 'friends tab "Invitations"');

    await page.click('#tab-all');
    await page.click('.friend-card [data-role="dm"]');
    await page.waitForSelector('#message-container .message-row, #message-container .empty-state');
    await assertAccessible(page, 'private conversation');
    await closePage(page);
  });
});
