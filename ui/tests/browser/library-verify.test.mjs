// User task: the menu of an installed game: checking an archive game's files (progress, what is missing or
// damaged, "Réparer", cancel, failure) and running an installer game's installer again.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { hostLog, openCatalogPage, statusText, waitForStatus } from './catalog-host.mjs';
import { focused } from './a11y-helpers.mjs';

// Alice owns Nebula Drift (1, archive), Iron Hollow (2, installer) and Void Courier (7, no file).
const calls = async (page, command) => (await hostLog(page, command)).filter((e) => e.kind === 'call').map((e) => e.args);
const menuEntries = (page) => page.$$eval('#game-menu [role="menuitem"]', (items) => items.map((item) => item.textContent.trim()));

describe('library card menu', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('checking an archive game shows its progress, then what is missing and damaged; "Réparer" repairs it', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        jobs: {},
        installed: { 'Nebula Drift': true },
        verify: {
          'Nebula Drift': {
            total: 1000, step: 100, holdAt: 400,
            result: { checked: 40, missing: ['data/level2.pak'], damaged: ['game.exe', 'data/sounds/theme.ogg'] },
          },
        },
        installs: { 'Nebula Drift': { mode: 'job', holdAt: 500 } },
      },
    });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.click('#btn-menu-1');
    assert.deepEqual(await menuEntries(page), ['Vérifier les fichiers']);
    assert.equal(await page.getAttribute('#btn-menu-1', 'aria-expanded'), 'true');
    await page.click('#game-menu [role="menuitem"]');
    await page.waitForSelector('#game-menu', { state: 'detached' });
    await waitForStatus(page, 1, 'Vérification… 40 % Annuler');
    assert.equal(await page.getAttribute('#game-status-container-1 [role="progressbar"]', 'aria-valuenow'), '40');
    assert.deepEqual(await calls(page, 'verify_game_files'), [{ gameName: 'Nebula Drift' }]);

    await page.evaluate(() => window.__catalogHost.proceedVerify('Nebula Drift'));
    await waitForStatus(page, 1,
      'Lancer 1 fichier manquant data/level2.pak 2 fichiers endommagés game.exe data/sounds/theme.ogg Réparer Désinstaller');
    await page.waitForFunction(() => document.getElementById('page-announcer')?.textContent
      === 'Nebula Drift : 1 fichier manquant, 2 fichiers endommagés.');

    await page.click('#btn-repair-1');
    await waitForStatus(page, 1, 'Réparation Téléchargement... 50% Pause Annuler');
    await page.evaluate(() => window.__catalogHost.proceed('Nebula Drift'));
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    assert.deepEqual(await calls(page, 'repair_game'), [{ gameName: 'Nebula Drift', downloadUrl: `${SITE_ORIGIN}/downloads/nebula-drift.zip` }]);
    await page.waitForFunction(() => window.__catalogHost.log.filter((e) => e.kind === 'call' && e.command === 'check_game_update').length === 2);

    // Checked again after the repair: nothing left to mend.
    await page.click('#btn-menu-1');
    await page.click('#game-menu [role="menuitem"]');
    await waitForStatus(page, 1, 'Lancer Tous les fichiers sont intacts. Désinstaller');
    await closePage(page);
  });

  test('the menu by keyboard; a cancelled check leaves the card as it was; a failed one shows the host\'s message', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installed: { 'Nebula Drift': true },
        verify: { 'Nebula Drift': [{ total: 1000, step: 100, holdAt: 200 }, { error: 'Dossier du jeu introuvable.' }] },
      },
    });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    // Escape closes the menu and gives the keyboard back to its button; a press elsewhere closes it too.
    await page.focus('#btn-menu-1');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#game-menu');
    assert.equal(await focused(page), 'menuitem:Vérifier les fichiers');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#game-menu', { state: 'detached' });
    assert.equal(await focused(page), 'btn-menu-1');
    assert.equal(await page.getAttribute('#btn-menu-1', 'aria-expanded'), 'false');
    await page.click('#btn-menu-1');
    await page.waitForSelector('#game-menu');
    await page.click('#content h1');
    await page.waitForSelector('#game-menu', { state: 'detached' });

    await page.focus('#btn-menu-1');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await waitForStatus(page, 1, 'Vérification… 20 % Annuler');
    assert.equal(await focused(page), 'btn-verify-cancel-1');
    await page.keyboard.press('Enter');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    assert.deepEqual(await calls(page, 'cancel_verify'), [{ gameName: 'Nebula Drift' }]);
    assert.deepEqual((await hostLog(page, 'verify_game_files')).filter((e) => e.kind === 'answer').map((e) => e.error), ['Vérification annulée.']);

    await page.click('#btn-menu-1');
    await page.click('#game-menu [role="menuitem"]');
    await waitForStatus(page, 1, 'Lancer Dossier du jeu introuvable. Désinstaller');
    assert.equal((await calls(page, 'verify_game_files')).length, 2);
    await closePage(page);
  });

  test('an installer game\'s menu runs the installer again as an install; a game without a file has no menu', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        jobs: {},
        installed: { 'Iron Hollow': true, 'Void Courier': true },
        installs: { 'Iron Hollow': { mode: 'job', holdAt: 100 } },
      },
    });
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    await waitForStatus(page, 7, 'Lancer Désinstaller');
    assert.equal(await page.$('#btn-menu-7'), null);
    await page.click('#btn-menu-2');
    assert.deepEqual(await menuEntries(page), ["Relancer l'installateur"]);
    await page.click('#game-menu [role="menuitem"]');
    await waitForStatus(page, 2, 'Téléchargement... 10% Pause Annuler');
    await page.evaluate(() => window.__catalogHost.proceed('Iron Hollow'));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    assert.deepEqual(await calls(page, 'download_and_install_game'),
      [{ gameName: 'Iron Hollow', downloadUrl: `${SITE_ORIGIN}/downloads/iron-hollow-setup.exe` }]);
    assert.deepEqual(await calls(page, 'verify_game_files'), []);
    assert.equal(await statusText(page, 7), 'Lancer Désinstaller');
    await closePage(page);
  });
});
