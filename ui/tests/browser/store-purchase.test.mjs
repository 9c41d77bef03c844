// User task: getting an item from the store: claiming a free one in place, paying for another in the browser.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, hostCalls, openBrowser, standin } from './harness.mjs';
import { consoleLinesStarting, openCatalogPage, waitForConsole } from './catalog-host.mjs';

async function openStore(browser, options) {
  const page = await openCatalogPage(browser, options);
  await page.click('#nav-store');
  await page.waitForSelector('#store-grid [id^="store-action-"]');
  return page;
}

const modalState = (page) => page.evaluate(() => {
  const modal = document.getElementById('loading-modal');
  if (!modal) return 'gone';
  return modal.classList.contains('animate-out') ? 'closing' : 'open';
});

describe('store purchase and claim', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('claiming a free item shows the busy dialog, then the card comes back as owned', async () => {
    const page = await openStore(browser);
    let letClaimThrough;
    const claimGate = new Promise((resolve) => { letClaimThrough = resolve; });
    await page.route(`${SITE_ORIGIN}/api/claim-free-game`, async (route) => {
      // The claim waits until the test has seen the busy dialog.
      await claimGate;
      await route.continue();
    });
    await page.click('#btn-buy-3');
    await page.waitForSelector('#loading-modal >> text=Ajout à votre collection...');
    letClaimThrough();
    await page.waitForFunction(() => document.getElementById('store-action-3')?.textContent.includes('Déjà possédé'));
    assert.equal(await page.$('#btn-buy-3'), null);
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    await closePage(page);
  });

  test('a refused claim is only logged; the dialog closes and the card stays', async () => {
    await standin.fault({ path: '/api/claim-free-game', status: 409, contentType: 'application/json', body: '{"error":"Déjà réclamé"}' });
    const page = await openStore(browser);
    await page.click('#btn-buy-6');
    const logged = await waitForConsole(page, 'Erreur ajout bibliothèque:');
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    assert.equal(consoleLinesStarting(page, 'Erreur ajout bibliothèque:').length, 1);
    assert.match(logged[0].text, /Déjà réclamé/);
    assert.equal(await page.textContent('#btn-buy-6'), 'Ajouter à la bibliothèque');
    assert.equal(await page.$('#notification-container > *'), null);
    await closePage(page);
  });

  test('buying opens the checkout address through the host; the dialog closes one second after', async () => {
    const page = await openStore(browser, { clock: true, host: { open_url: { pending: true } } });
    await page.click('#btn-buy-4');
    await page.waitForSelector('#loading-modal >> text=Préparation du paiement...');
    await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'open_url'));
    const [call] = (await hostCalls(page)).filter((c) => c.command === 'open_url');
    assert.match(call.args.url, new RegExp(`^${SITE_ORIGIN.replace(/[.]/g, '\\.')}/checkout/[0-9a-f]{32}/$`));

    // The dialog waits for the host's answer, then lingers for one second.
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 2000);
    assert.equal(await modalState(page), 'open');
    await page.evaluate(() => window.__fakeHost.settle('open_url', { value: null }));
    const states = [];
    for (const step of [999, 1, 400]) {
      await page.clock.runFor(step);
      states.push(await modalState(page));
    }
    assert.deepEqual(states, ['open', 'closing', 'gone']);
    assert.equal(consoleLinesStarting(page, 'Erreur Stripe:').length, 0);
    // The checkout address the host got is the service's real payment page.
    const checkout = await page.context().request.get(call.args.url);
    assert.match(await checkout.text(), /Starlight Tactics/);
    await closePage(page);
  });

  test('a checkout reply without an address reaches the host without a url and is only logged', async () => {
    await standin.fault({ path: '/api/checkout/stripe', status: 200, contentType: 'application/json', body: '{}' });
    const page = await openStore(browser, {
      host: { open_url: { error: 'invalid args `url` for command `open_url`: command open_url missing required key url' } },
    });
    await page.click('#btn-buy-4');
    const logged = await waitForConsole(page, 'Erreur Stripe:');
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    const calls = (await hostCalls(page)).filter((c) => c.command === 'open_url');
    assert.deepEqual(calls, [{ command: 'open_url', args: {} }]);
    assert.equal(consoleLinesStarting(page, 'Erreur Stripe:').length, 1);
    assert.match(logged[0].text, /missing required key url/);
    await closePage(page);
  });

  test('a failed checkout request is only logged and the host is not asked to open anything', async () => {
    await standin.fault({ path: '/api/checkout/stripe', status: 502, contentType: 'text/html', body: '<h1>Bad gateway</h1>' });
    const page = await openStore(browser);
    await page.click('#btn-buy-4');
    const [logged] = await waitForConsole(page, 'Erreur Stripe:');
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    assert.equal((await hostCalls(page)).filter((c) => c.command === 'open_url').length, 0);
    assert.match(logged.text, /Le serveur a retourné une erreur \(502\)\./);
    await closePage(page);
  });
});
