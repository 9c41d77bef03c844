// User task: updating an installed game: the library asks the host which titles have an update, offers
// "Mettre à jour" with the size to download, runs the update as a job of the queue and ends on "Lancer".
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { hostLog, openCatalogPage, statusText, waitForConsole, waitForStatus } from './catalog-host.mjs';

// Alice owns Nebula Drift (1, archive), Iron Hollow (2, installer) and Void Courier (7, no file).
const calls = async (page, command) => (await hostLog(page, command)).filter((e) => e.kind === 'call').map((e) => e.args);
const answered = async (page, command) => (await hostLog(page, command)).filter((e) => e.kind === 'answer').length;

/** Nebula Drift installed, 2 Ko of update offered; its update job stops at `holdAt` bytes of 1000. */
const offeredUpdate = (holdAt) => ({
  jobs: {},
  installed: { 'Nebula Drift': true },
  updates: { 'Nebula Drift': { update: true, downloadSize: 2048 } },
  installs: { 'Nebula Drift': { mode: 'job', holdAt } },
});

describe('library updates', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('"Mettre à jour" shows only where the host offers an update, with its size; "Lancer" still starts the game', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installed: { 'Nebula Drift': true, 'Iron Hollow': true, 'Void Courier': true },
        updates: {
          'Nebula Drift': { update: true, downloadSize: 1572864 },
          'Iron Hollow': { error: 'Serveur des mises à jour injoignable.' },
        },
      },
    });
    await waitForStatus(page, 1, 'Lancer Mettre à jour 1.5 Mo à télécharger Désinstaller');
    await page.waitForFunction(() => window.__catalogHost.log.filter((e) => e.kind === 'answer' && e.command === 'check_game_update').length === 2);
    // A failed question leaves the card as it was, says nothing to the user and is logged.
    const [failure] = await waitForConsole(page, 'Erreur vérification de mise à jour:');
    assert.match(failure.text, /Iron Hollow Serveur des mises à jour injoignable\./);
    assert.equal(await statusText(page, 2), 'Lancer Désinstaller');
    assert.equal(await page.textContent('#notification-container'), '');
    // A title without a download address is not asked about.
    assert.equal(await statusText(page, 7), 'Lancer Désinstaller');
    assert.deepEqual((await calls(page, 'check_game_update')).sort((a, b) => a.gameName.localeCompare(b.gameName)), [
      { gameName: 'Iron Hollow', downloadUrl: `${SITE_ORIGIN}/downloads/iron-hollow-setup.exe` },
      { gameName: 'Nebula Drift', downloadUrl: `${SITE_ORIGIN}/downloads/nebula-drift.zip` },
    ]);
    // The size describes the button for assistive technology.
    const described = await page.$eval('#btn-update-1', (button) => document.getElementById(button.getAttribute('aria-describedby'))?.textContent);
    assert.equal(described, '1.5 Mo à télécharger');

    await page.click('#btn-launch-1');
    await page.waitForFunction(() => window.__catalogHost.log.some((e) => e.command === 'launch_game'));
    assert.deepEqual(await calls(page, 'launch_game'), [{ gameName: 'Nebula Drift' }]);
    assert.deepEqual(await calls(page, 'update_game'), []);
    await closePage(page);
  });

  test('an update runs in the job box (pause, resume) without "Lancer", then the card offers "Lancer" and asks again', async () => {
    const page = await openCatalogPage(browser, { plan: offeredUpdate(300) });
    await waitForStatus(page, 1, 'Lancer Mettre à jour 2.0 Ko à télécharger Désinstaller');
    await page.click('#btn-update-1');
    await waitForStatus(page, 1, 'Mise à jour Téléchargement... 30% Pause Annuler');
    assert.equal(await page.$('#btn-launch-1'), null);
    await page.click('#btn-pause-1');
    await waitForStatus(page, 1, 'Mise à jour En pause 30% Reprendre Annuler');
    assert.equal(await answered(page, 'update_game'), 0, 'a paused update keeps its command waiting');
    await page.click('#btn-resume-1');
    await waitForStatus(page, 1, 'Mise à jour Téléchargement... 30% Pause Annuler');
    await page.evaluate(() => window.__catalogHost.proceed('Nebula Drift'));
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.waitForFunction(() => window.__catalogHost.log.filter((e) => e.kind === 'answer' && e.command === 'check_game_update').length === 2);
    assert.equal(await statusText(page, 1), 'Lancer Désinstaller');

    assert.deepEqual(await calls(page, 'update_game'), [{ gameName: 'Nebula Drift', downloadUrl: `${SITE_ORIGIN}/downloads/nebula-drift.zip` }]);
    assert.deepEqual((await hostLog(page, 'update_game')).filter((e) => e.kind === 'answer').map((e) => e.value), [null]);
    assert.deepEqual((await calls(page, 'check_game_update')).map((args) => args.gameName), ['Nebula Drift', 'Nebula Drift']);
    await waitForConsole(page, 'Mise à jour terminée: Nebula Drift');
    await closePage(page);
  });

  test('a cancelled update goes back to "Lancer" with the update offered again', async () => {
    const page = await openCatalogPage(browser, { plan: offeredUpdate(100) });
    await page.click('#btn-update-1');
    await waitForStatus(page, 1, 'Mise à jour Téléchargement... 10% Pause Annuler');
    await page.click('#btn-cancel-1');
    await waitForStatus(page, 1, 'Lancer Mettre à jour 2.0 Ko à télécharger Désinstaller');
    assert.deepEqual((await hostLog(page, 'update_game')).filter((e) => e.kind === 'answer').map((e) => e.error), ['Mise à jour annulée.']);
    assert.equal((await calls(page, 'check_game_update')).length, 2);
    await closePage(page);
  });

  test('after a reload the host\'s update and repair jobs show in their boxes, named, and end on "Lancer"', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installed: { 'Nebula Drift': true, 'Iron Hollow': true },
        jobs: {
          limit: 2,
          listed: [
            { gameName: 'Nebula Drift', state: 'paused', kind: 'update', progress: 300, total: 1000 },
            { gameName: 'Iron Hollow', state: 'downloading', kind: 'repair', progress: 100, total: 1000 },
          ],
        },
        installs: { 'Iron Hollow': { mode: 'job', holdAt: 200 } },
      },
    });
    await waitForStatus(page, 1, 'Mise à jour En pause 30% Reprendre Annuler');
    await waitForStatus(page, 2, 'Réparation Téléchargement... 20% Pause Annuler');
    // Neither card was drawn installed: no update question yet.
    assert.deepEqual(await calls(page, 'check_game_update'), []);
    await page.click('#btn-resume-1');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.evaluate(() => window.__catalogHost.proceed('Iron Hollow'));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    await page.waitForFunction(() => window.__catalogHost.log.filter((e) => e.kind === 'answer' && e.command === 'check_game_update').length === 2);
    assert.deepEqual((await calls(page, 'check_game_update')).map((args) => args.gameName).sort(), ['Iron Hollow', 'Nebula Drift']);
    await closePage(page);
  });
});
