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
    const page = await openCatalogPage(browser, {
      before: async (p) => {
        let first = true;
        await p.route(`${SITE_ORIGIN}/api/user/library`, async (route) => {
          const delay = first ? 1500 : 0;
          first = false;
          await new Promise((resolve) => setTimeout(resolve, delay));
          // The earlier answer carries a card that the later one lacks, so a late draw would show.
          const response = await route.fetch();
          const items = await response.json();
          await route.fulfill({ response, json: delay ? [...items, { id: 99, title: 'Fantôme', category: 'game', genre: '' }] : items });
        });
      },
    });
    await page.waitForSelector('#filter-game');
    await page.click('#filter-game');
    await page.waitForSelector('#game-status-container-1');
    await page.waitForTimeout(2500);
    assert.equal(await page.$('#game-status-container-99'), null);
    assert.match(await page.getAttribute('#filter-game', 'class'), /bg-vh-cyan text-vh-dark/);
    await closePage(page);
  });

  test('a late check of an earlier render does not draw into the card of a later one', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installed: { 'Nebula Drift': [{ value: true, delayMs: 1500 }, false] } },
    });
    await page.waitForSelector('#game-status-container-1');
    await page.click('#filter-game');
    await waitForStatus(page, 1, 'Installer');
    await page.waitForFunction(() => window.__catalogHost.log
      .filter((e) => e.kind === 'answer' && e.args.gameName === 'Nebula Drift').length === 2);
    await page.waitForTimeout(100);
    assert.equal(await statusText(page, 1), 'Installer');
    await closePage(page);
  });

  test('after leaving and coming back, a running install ends by updating the card of the new render', async () => {
    const page = await openCatalogPage(browser, { plan: { installs: { 'Iron Hollow': { mode: 'pending' } } } });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForSelector('#progress-text-2');
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid');
    await page.click('#nav-library');
    await waitForStatus(page, 2, 'Installer');
    // The old progress box is gone; events for it draw nothing into the new card.
    await pushHostEvents(page, [['download-progress', { progress: 1, total: 2 }]]);
    await page.waitForTimeout(100);
    assert.equal(await statusText(page, 2), 'Installer');

    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { value: null }));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    const answers = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'answer');
    assert.equal(answers.length, 1);
    await closePage(page);
  });
});
