// User task: uninstalling a game from the library, confirmed or cancelled.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { closePage, openBrowser, standin } from './harness.mjs';
import { hostLog, openCatalogPage, statusText, waitForConsole, waitForStatus } from './catalog-host.mjs';

const calls = async (page, command) => (await hostLog(page, command)).filter((e) => e.kind === 'call');

describe('library uninstall', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('confirmed: the host uninstalls by title, a new check follows and the card offers to install', async () => {
    const page = await openCatalogPage(browser, { plan: { installed: { 'Nebula Drift': true } } });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.click('#btn-uninstall-1');
    await page.waitForSelector('#custom-modal');
    assert.equal(await page.textContent('#custom-modal h2'), 'Désinstallation');
    assert.equal(await page.textContent('#custom-modal p'), 'Voulez-vous vraiment désinstaller Nebula Drift de votre ordinateur ?');
    await page.click('#modal-confirm');
    await waitForStatus(page, 1, 'Installer');
    assert.deepEqual((await calls(page, 'uninstall_game')).map((e) => e.args), [{ gameName: 'Nebula Drift' }]);
    assert.equal((await calls(page, 'check_game_installed')).filter((e) => e.args.gameName === 'Nebula Drift').length, 2);
    await closePage(page);
  });

  test('cancelled: nothing is called and the card stays', async () => {
    const page = await openCatalogPage(browser, { plan: { installed: { 'Nebula Drift': true } } });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.click('#btn-uninstall-1');
    await page.click('#modal-cancel');
    await page.waitForSelector('#custom-modal', { state: 'detached' });
    assert.equal((await calls(page, 'uninstall_game')).length, 0);
    assert.equal(await statusText(page, 1), 'Lancer Désinstaller');
    await closePage(page);
  });

  test('a refused uninstall is only logged and the card stays as it was', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installed: { 'Nebula Drift': true } },
      host: { uninstall_game: { error: 'Désinstalleur introuvable' } },
    });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.click('#btn-uninstall-1');
    await page.click('#modal-confirm');
    await page.waitForFunction(() => window.__catalogHost.log.some((e) => e.kind === 'answer' && e.command === 'uninstall_game'));
    await page.waitForSelector('#custom-modal', { state: 'detached' });
    const [logged] = await waitForConsole(page, 'Erreur désinstallation:');
    assert.match(logged.text, /Désinstalleur introuvable/);
    assert.equal(await statusText(page, 1), 'Lancer Désinstaller');
    assert.equal((await calls(page, 'check_game_installed')).filter((e) => e.args.gameName === 'Nebula Drift').length, 1);
    await closePage(page);
  });
});
