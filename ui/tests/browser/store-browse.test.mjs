// User task: browsing the store: cards with price, badge and action, the web page of an item, the shared filter.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, hostCalls, openBrowser, standin } from './harness.mjs';
import { openCatalogPage } from './catalog-host.mjs';

async function openStore(browser, options) {
  const page = await openCatalogPage(browser, options);
  await page.click('#nav-store');
  await page.waitForSelector('#store-grid [id^="store-action-"]');
  return page;
}

/** Every card as the user reads it: title, badge, price and the texts of its action block. */
function cards(page) {
  return page.$$eval('#store-grid > div', (nodes) => nodes.map((card) => ({
    title: card.querySelector('h2').textContent,
    badge: card.querySelector('span.absolute.top-4').textContent,
    price: card.querySelector('span.absolute.bottom-4').textContent,
    actions: [...card.querySelectorAll('[id^="store-action-"] button')].map((b) => (b.id ? `${b.id}:` : '') + b.textContent),
  })));
}

describe('store', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('every item shows its price text, badge and the action its state allows', async () => {
    const page = await openStore(browser);
    assert.equal(await page.textContent('#content h1'), 'Boutique');
    assert.deepEqual(await cards(page), [
      { title: 'Nebula Drift', badge: 'Jeu', price: '14,99 €', actions: ['Déjà possédé', 'btn-view-1:Voir sur le site'] },
      { title: 'Iron Hollow', badge: 'Jeu', price: 'GRATUIT', actions: ['Déjà possédé', 'btn-view-2:Voir sur le site'] },
      { title: 'Pixel Forge', badge: 'Application', price: 'GRATUIT', actions: ['btn-buy-3:Ajouter à la bibliothèque', 'btn-view-3:Voir sur le site'] },
      { title: 'Starlight Tactics', badge: 'Jeu', price: '20€', actions: ['btn-buy-4:Acheter maintenant', 'btn-view-4:Voir sur le site'] },
      { title: 'Echo Chamber', badge: 'Application', price: '9,99 €', actions: ['Indisponible', 'btn-view-5:Voir sur le site'] },
      { title: 'Rune & <Rust>', badge: 'Jeu', price: 'GRATUIT', actions: ['btn-buy-6:Ajouter à la bibliothèque', 'btn-view-6:Voir sur le site'] },
      { title: 'Void Courier', badge: 'Jeu', price: 'GRATUIT', actions: ['Déjà possédé', 'btn-view-7:Voir sur le site'] },
      { title: 'Frostline Relay', badge: 'Jeu', price: 'GRATUIT', actions: ['Déjà possédé', 'btn-view-8:Voir sur le site'] },
    ]);
    // Markup in the service's texts stays text.
    assert.equal(await page.locator('#store-grid rust, #store-grid b, #store-grid i').count(), 0);
    assert.match(await page.textContent('#store-grid'), /<i>Rogue-like<\/i>.*des <b>balises<\/b>/s);
    // Covers come from the site; an item without one shows the placeholder, which really draws.
    assert.equal(await page.getAttribute('#store-grid img[alt="Pixel Forge"]', 'src'), `${SITE_ORIGIN}/uploads/covers/pixel-forge.png`);
    const placeholder = page.locator('#store-grid > div', { has: page.locator('#btn-view-5') }).locator('img[data-role="placeholder-cover"]');
    assert.match(await placeholder.getAttribute('src'), /^data:image\/svg\+xml,/);
    await page.waitForFunction(() => {
      const img = document.querySelector('#store-grid img[data-role="placeholder-cover"]');
      return img.complete && img.naturalWidth > 0;
    });
    await closePage(page);
  });

  test('"Voir sur le site" opens the item page through the host without waiting, even when the host refuses', async () => {
    const page = await openStore(browser, { host: { open_url: { error: 'refusé' } } });
    await page.click('#btn-view-4');
    await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'open_url'));
    const calls = (await hostCalls(page)).filter((c) => c.command === 'open_url');
    assert.deepEqual(calls, [{ command: 'open_url', args: { url: `${SITE_ORIGIN}/game/4/` } }]);
    assert.equal(await page.$('#loading-modal'), null);
    assert.equal(page.consoleLines.filter((l) => l.type === 'pageerror').length, 0);
    await closePage(page);
  });

  test('the category filter is shared: "Apps" in the store also filters the library', async () => {
    const page = await openStore(browser);
    await page.click('#store-filter-app');
    await page.waitForFunction(() => document.querySelectorAll('#store-grid [id^="btn-view-"]').length === 2);
    assert.deepEqual(await page.$$eval('#store-grid [id^="btn-view-"]', (b) => b.map((x) => x.id)), ['btn-view-3', 'btn-view-5']);
    assert.match(await page.getAttribute('#store-filter-app', 'class'), /bg-vh-cyan text-vh-dark/);
    await page.click('#nav-library');
    await page.waitForSelector('#go-to-store');
    assert.match(await page.getAttribute('#filter-app', 'class'), /bg-vh-cyan text-vh-dark/);
    assert.match(await page.textContent('#library-grid'), /Aucun élément trouvé dans cette catégorie\./);
    await closePage(page);
  });

  test('a category without items says so', async () => {
    await standin.fault({ path: '/api/games', status: 200, contentType: 'application/json', body: JSON.stringify([{ id: 1, title: 'Seul', category: 'game', isAvailable: true }]), times: 0 });
    const page = await openCatalogPage(browser);
    await page.click('#nav-store');
    await page.waitForSelector('#btn-view-1');
    await page.click('#store-filter-app');
    await page.waitForFunction(() => document.querySelector('#store-grid')?.textContent.includes('Aucun élément disponible pour le moment.'));
    await closePage(page);
  });
});
