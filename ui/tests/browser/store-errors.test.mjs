// User task: the store when the catalogue cannot be loaded, and when loads overlap.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { openCatalogPage } from './catalog-host.mjs';

describe('store load failures', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  for (const [name, fault, expected] of [
    ['a 500 with a JSON error shows that text', { status: 500, contentType: 'application/json', body: '{"error":"Catalogue <indisponible>"}' }, 'Catalogue <indisponible>'],
    ['a malformed JSON reply is explained', { status: 200, contentType: 'application/json', body: '[{"id": 1,' }, 'Réponse invalide du serveur (JSON attendu)'],
  ]) {
    test(`${name}; "Réessayer" loads again`, async () => {
      const page = await openCatalogPage(browser);
      await page.waitForSelector('#library-grid');
      await standin.fault({ path: '/api/games', ...fault });
      await page.click('#nav-store');
      await page.waitForSelector('#store-retry');
      assert.match(await page.textContent('#store-grid h2'), /Erreur de chargement/);
      assert.equal(await page.textContent('#store-grid p'), expected);
      assert.equal(await page.locator('#store-grid indisponible').count(), 0);
      await page.click('#store-retry');
      await page.waitForSelector('#btn-view-1');
      await closePage(page);
    });
  }

  test('a 401 without a JSON body leads to the sign-in page', async () => {
    const page = await openCatalogPage(browser);
    await page.waitForSelector('#library-grid');
    await standin.fault({ path: '/api/games', status: 401, contentType: 'text/html', body: 'Unauthorized' });
    await page.click('#nav-store');
    await page.waitForSelector('#login-form');
    await closePage(page);
  });

  test('a slow earlier load never draws over a later one', async () => {
    const page = await openCatalogPage(browser);
    await page.waitForSelector('#library-grid');
    let first = true;
    let firstServed;
    let secondServed;
    const served = new Promise((resolve) => { firstServed = resolve; });
    const laterServed = new Promise((resolve) => { secondServed = resolve; });
    await page.route(`${SITE_ORIGIN}/api/games`, async (route) => {
      const late = first;
      first = false;
      // The first (unfiltered) answer is held until the second one has been delivered.
      if (late) await laterServed;
      await route.fulfill({ response: await route.fetch() });
      (late ? firstServed : secondServed)();
    });
    await page.click('#nav-store');
    await page.waitForSelector('#store-filter-app');
    await page.click('#store-filter-app');
    await page.waitForSelector('#btn-view-3');
    // Once the first (unfiltered) answer has arrived, the apps-only grid must still be the one shown.
    await served;
    await page.waitForTimeout(500);
    assert.deepEqual(await page.$$eval('#store-grid [id^="btn-view-"]', (b) => b.map((x) => x.id)), ['btn-view-3', 'btn-view-5']);
    await closePage(page);
  });
});
