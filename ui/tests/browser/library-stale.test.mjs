// User task: moving around while the library loads, checks or installs: only what is on screen gets drawn.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, pushHostEvents, standin } from './harness.mjs';
import { hostLog, openCatalogPage, statusText, waitForStatus } from './catalog-host.mjs';

describe('library renders that overlap', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('a slow earlier library load is dropped when a later render has drawn', async () => {
    let firstServed;
    let secondServed;
    const served = new Promise((resolve) => { firstServed = resolve; });
    const laterServed = new Promise((resolve) => { secondServed = resolve; });
    const page = await openCatalogPage(browser, {
      // Were the earlier render to go on, its own check would answer "installed" into the later render's card.
      plan: { installed: { 'Nebula Drift': [false, true] } },
      before: async (p) => {
        let first = true;
        await p.route(`${SITE_ORIGIN}/api/user/library`, async (route) => {
          const late = first;
          first = false;
          // The first answer is held until the second one has been delivered.
          if (late) await laterServed;
          // The earlier answer also carries a card that the later one lacks.
          const response = await route.fetch();
          const items = await response.json();
          await route.fulfill({ response, json: late ? [...items, { id: 99, title: 'Fantôme', category: 'game', genre: '' }] : items });
          (late ? firstServed : secondServed)();
        });
      },
    });
    await page.waitForSelector('#filter-game');
    await page.click('#filter-game');
    await waitForStatus(page, 1, 'Installer');
    await served;
    await page.waitForTimeout(500);
    assert.equal(await page.$('#game-status-container-99'), null);
    assert.equal(await statusText(page, 1), 'Installer');
    assert.equal((await hostLog(page, 'check_game_installed')).filter((e) => e.kind === 'call' && e.args.gameName === 'Nebula Drift').length, 1);
    assert.match(await page.getAttribute('#filter-game', 'class'), /bg-vh-cyan text-vh-dark/);
    await closePage(page);
  });

  test('a late check of an earlier render does not draw into the card of a later one', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installed: { 'Nebula Drift': [{ value: true, held: true }, false] } },
    });
    await page.waitForFunction(() => window.__catalogHost.log.some((e) => e.command === 'check_game_installed' && e.args.gameName === 'Nebula Drift'));
    await page.click('#filter-game');
    await waitForStatus(page, 1, 'Installer');
    // Only now does the first render's check answer "installed".
    assert.equal(await page.evaluate(() => window.__catalogHost.release('Nebula Drift')), 1);
    await page.waitForFunction(() => window.__catalogHost.log
      .filter((e) => e.kind === 'answer' && e.args.gameName === 'Nebula Drift').length === 2);
    await page.waitForTimeout(200);
    assert.equal(await statusText(page, 1), 'Installer');
    await closePage(page);
  });

  test('after leaving and coming back, the running install shows its progress again and is not started twice', async () => {
    const page = await openCatalogPage(browser, { plan: { installs: { 'Iron Hollow': { mode: 'pending' } } } });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForSelector('#progress-text-2');
    await pushHostEvents(page, [['download-progress', { progress: 1, total: 4 }]]);
    await page.waitForFunction(() => document.getElementById('progress-text-2')?.textContent === '25%');
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid');
    await page.click('#nav-library');
    // The new card shows the same install where it is, and the same events feed it.
    await page.waitForFunction(() => document.getElementById('progress-text-2')?.textContent === '25%');
    await pushHostEvents(page, [['download-progress', { progress: 3, total: 4 }]]);
    await page.waitForFunction(() => document.getElementById('progress-bar-2')?.style.width === '75%');
    assert.equal(await statusText(page, 2), 'Téléchargement... 75% Annuler');
    // Its check does not take the box away while the host is still installing.
    const checks = (await hostLog(page, 'check_game_installed')).filter((e) => e.args.gameName === 'Iron Hollow');
    assert.equal(checks.length, 2, 'only the first render checked the title (call and answer)');

    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { value: null }));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    const calls = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'call');
    assert.equal(calls.length, 1);
    await closePage(page);
  });

  test('"Annuler" on a box drawn again asks the host once, and the card goes back to "Installer"', async () => {
    const page = await openCatalogPage(browser, { plan: { installs: { 'Iron Hollow': { mode: 'pending' } } } });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForSelector('#btn-cancel-2');
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid');
    await page.click('#nav-library');
    await page.waitForSelector('#btn-cancel-2');
    await page.click('#btn-cancel-2');
    await page.waitForFunction(() => document.getElementById('btn-cancel-2')?.disabled === true);
    // A second click on the asked button changes nothing.
    await page.click('#btn-cancel-2', { force: true });
    const cancels = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'cancel_install'));
    assert.deepEqual(cancels.map((c) => c.args), [{ gameName: 'Iron Hollow' }]);
    assert.match(await statusText(page, 2), /Annulation\.\.\./);

    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { error: 'Installation annulée.' }));
    await waitForStatus(page, 2, 'Installer');
    await closePage(page);
  });

  test('a title in flight is never installed a second time, from any card that shows it', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installs: { 'Nebula Drift': [{ mode: 'pending' }, { mode: 'error', error: 'deuxième installation' }] } },
      before: (p) => p.route('**/api/user/library', async (route) => {
        const reply = await route.fetch();
        const items = await reply.json();
        // A second card for the same title (the service may list an item twice).
        await route.fulfill({ response: reply, json: [...items, { ...items[0], id: 99 }] });
      }),
    });
    await waitForStatus(page, 1, 'Installer');
    await waitForStatus(page, 99, 'Installer');
    await page.click('#btn-install-1');
    await page.waitForSelector('#progress-text-1');
    await page.click('#btn-install-99');
    await page.waitForSelector('#progress-text-99');
    await pushHostEvents(page, [['download-progress', { progress: 1, total: 2 }]]);
    await page.waitForFunction(() => ['1', '99'].every((id) => document.getElementById(`progress-text-${id}`)?.textContent === '50%'));
    await page.evaluate(() => window.__catalogHost.finish('Nebula Drift', { value: null }));
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await waitForStatus(page, 99, 'Lancer Désinstaller');
    const calls = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'call');
    assert.equal(calls.length, 1);
    await closePage(page);
  });
});
