// User task: the service stops answering; the library is shown from what this machine kept, installed games
// still start, and the page comes back by itself once the service answers again.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, hostCalls, openBrowser, signInWithForm, standin } from './harness.mjs';
import { openCatalogPage, waitForStatus } from './catalog-host.mjs';

// Alice owns Nebula Drift (1), Iron Hollow (2), Void Courier (7) and Frostline Relay (8); only Void Courier is on
// this machine.
const PLAN = { installed: { 'Nebula Drift': false, 'Iron Hollow': false, 'Void Courier': true, 'Frostline Relay': false } };

const cardIds = (page) => page.$$eval('[id^="game-status-container-"]', (blocks) => blocks.map((b) => Number(b.id.split('-').pop())));
const keptEntries = (page) => page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('vh.offline.'))
  .map((key) => [key, localStorage.getItem(key)]));

/** The service as a stopped one looks to the page: every connection refused. */
const stopService = (page) => page.route(`${SITE_ORIGIN}/**`, (route) => route.abort('connectionrefused'));
const startService = (page) => page.unroute(`${SITE_ORIGIN}/**`);

async function libraryOnline(page) {
  await waitForStatus(page, 7, 'Lancer Désinstaller');
  await waitForStatus(page, 1, 'Installer');
  assert.deepEqual(await cardIds(page), [1, 2, 7, 8]);
}

describe('offline library', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('a start without the service shows the installed games of the last list; they start; the rest waits for the service', async () => {
    const page = await openCatalogPage(browser, { plan: PLAN, clock: true });
    await libraryOnline(page);
    const kept = await keptEntries(page);
    assert.deepEqual(kept.map(([key]) => key).sort(), ['vh.offline.account', 'vh.offline.library.1']);
    assert.ok(!kept.some(([, value]) => value.includes('exeFile') || value.includes('/downloads/')), 'no download address is kept');

    await stopService(page);
    const serviceCalls = [];
    page.on('request', (request) => { if (request.url().startsWith(`${SITE_ORIGIN}/api/`)) serviceCalls.push(new URL(request.url()).pathname); });
    await page.reload();
    await page.waitForSelector('#offline-banner');
    // No retry runs on its own from here: only the network's return below brings the service back.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
    await waitForStatus(page, 7, 'Lancer Désinstaller');
    assert.deepEqual(await cardIds(page), [7], 'titles not installed are not shown');
    assert.match(await page.textContent('#offline-banner'), /Hors ligne/);
    assert.equal(await page.textContent('#sidebar-username'), 'Alice');
    assert.ok(await page.$eval('#library-grid img', (img) => img.complete && img.naturalWidth > 0), 'the cover or its placeholder is drawn');

    await page.click('#btn-launch-7');
    await page.waitForFunction(() => window.__fakeHost.calls.some((call) => call.command === 'launch_game'));
    assert.deepEqual((await hostCalls(page)).filter((c) => c.command === 'launch_game').map((c) => c.args), [{ gameName: 'Void Courier' }]);

    for (const [nav, text] of [['store', 'La boutique a besoin du service.'], ['social', 'Varnholt Social a besoin du service.']]) {
      await page.click(`#nav-${nav}`);
      assert.equal(await page.textContent('#needs-service'), text);
      assert.ok(await page.isVisible('#offline-banner'));
    }
    assert.deepEqual(serviceCalls.filter((path) => path !== '/api/user/status'), [], 'offline views ask the service nothing');

    // The network comes back: the page asks at once and returns to the view shown, with the same session.
    await page.click('#nav-library');
    await waitForStatus(page, 7, 'Lancer Désinstaller');
    await startService(page);
    await page.context().setOffline(true);
    await page.context().setOffline(false);
    await page.waitForSelector('#offline-banner', { state: 'detached' });
    await libraryOnline(page);
    assert.equal(await page.textContent('#sidebar-username'), 'Alice');
    await closePage(page);
  });

  test('a service lost later turns the page offline; when it answers 401 the sign-in page follows', async () => {
    const page = await openCatalogPage(browser, { plan: PLAN, clock: true });
    await libraryOnline(page);
    await stopService(page);
    await page.click('#nav-store');
    await page.waitForSelector('#offline-banner');
    assert.equal(await page.textContent('#needs-service'), 'La boutique a besoin du service.');
    await page.click('#nav-library');
    await waitForStatus(page, 7, 'Lancer Désinstaller');
    assert.deepEqual(await cardIds(page), [7]);

    // The session ended meanwhile: the service's next answer is a 401, found by the background retry.
    await standin.fault({ path: '/api/user/status', status: 401, contentType: 'application/json', body: '{"message":"Session expirée"}', times: 1 });
    await startService(page);
    await page.clock.runFor(2000);
    await page.waitForSelector('#login-form');
    await signInWithForm(page, 'alice');
    await libraryOnline(page);
    assert.equal(await page.$('#offline-banner'), null);
    await closePage(page);
  });

  test('signing out removes the kept list: without the service the next start shows the sign-in page', async () => {
    const page = await openCatalogPage(browser, { plan: PLAN });
    await libraryOnline(page);
    await page.click('#btn-logout');
    await page.click('#modal-confirm');
    await page.waitForSelector('#login-form');
    assert.deepEqual(await keptEntries(page), []);
    await stopService(page);
    await page.reload();
    await page.waitForSelector('#login-form');
    assert.equal(await page.$('#offline-banner'), null);
    assert.equal(await page.$('#library-grid'), null);
    await closePage(page);
  });
});
