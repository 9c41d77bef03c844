// User task: opening the library and seeing, per owned item, whether it is installed; load failures.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { consoleLinesStarting, hostLog, openCatalogPage, statusText, waitForConsole, waitForStatus } from './catalog-host.mjs';

// Alice owns Nebula Drift (1, archive), Iron Hollow (2, installer), Void Courier (7, no file) and Frostline Relay
// (8, archive).
describe('library states', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('each card shows the answer of its own check, and all checks start before any answers', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installed: {
          'Nebula Drift': { value: true, held: true },
          'Iron Hollow': { value: false, held: true },
          'Void Courier': { error: 'invalid args `gameName` for command `check_game_installed`: boom', held: true },
          'Frostline Relay': { value: false, held: true },
        },
      },
    });
    await page.waitForFunction(() => window.__catalogHost.log.filter((e) => e.command === 'check_game_installed').length === 4);
    for (const id of [1, 2, 7, 8]) assert.equal(await statusText(page, id), 'Vérification...');
    const checks = await hostLog(page, 'check_game_installed');
    assert.deepEqual(
      checks.map((entry) => [entry.kind, entry.args]),
      [
        ['call', { gameName: 'Nebula Drift' }], ['call', { gameName: 'Iron Hollow' }], ['call', { gameName: 'Void Courier' }],
        ['call', { gameName: 'Frostline Relay' }],
      ],
    );

    // Answers in any order each fill their own card.
    await page.evaluate(() => window.__catalogHost.release('Void Courier'));
    await waitForStatus(page, 7, 'Erreur système: invalid args `gameName` for command `check_game_installed`: boom');
    assert.equal(await statusText(page, 1), 'Vérification...');
    await page.evaluate(() => window.__catalogHost.release('Iron Hollow'));
    await waitForStatus(page, 2, 'Installer');
    assert.equal(await statusText(page, 8), 'Vérification...');
    await page.evaluate(() => window.__catalogHost.release('Frostline Relay'));
    await waitForStatus(page, 8, 'Installer');
    await page.evaluate(() => window.__catalogHost.release('Nebula Drift'));
    await waitForStatus(page, 1, 'Lancer Désinstaller');

    // Cards: cover from the site, badge, genre; the filter of the header marks "Tout".
    assert.equal(await page.getAttribute('#library-grid img[alt="Nebula Drift"]', 'src'), `${SITE_ORIGIN}/uploads/covers/nebula-drift.png`);
    assert.match(await page.getAttribute('#filter-all', 'class'), /bg-vh-cyan text-vh-dark/);
    assert.match(await page.getAttribute('#filter-game', 'class'), /text-white\/50 hover:text-white/);
    await closePage(page);
  });

  test('an install or uninstall a crash cut short is offered to be finished, never launched', async () => {
    // The check answers false for such a title; the host then tells which work was left unfinished.
    const cases = [
      { unfinished: { value: 'install' }, shown: "Reprendre l'installation Désinstaller" },
      { unfinished: { value: 'uninstall' }, shown: 'Installer Désinstaller' },
      { unfinished: { value: null }, shown: 'Installer' },
      { unfinished: { error: 'Commande inconnue : get_unfinished_work' }, shown: 'Installer' },
    ];
    for (const { unfinished, shown } of cases) {
      const page = await openCatalogPage(browser, {
        plan: { installed: { 'Nebula Drift': false }, installs: { 'Nebula Drift': { mode: 'pending' } } },
        host: { get_unfinished_work: unfinished },
      });
      await waitForStatus(page, 1, shown);
      assert.equal(await page.$('#btn-launch-1'), null);
      const asked = (await hostLog(page, 'get_unfinished_work')).filter((entry) => entry.kind === 'call');
      assert.deepEqual(asked.find((entry) => entry.args.gameName === 'Nebula Drift')?.args, { gameName: 'Nebula Drift' });
      await page.click('#btn-install-1');
      await page.waitForFunction(() => window.__catalogHost.pending().includes('Nebula Drift'));
      await closePage(page);
    }
  });

  test('launch runs the game by title without waiting; a refused launch shows the host text in an error toast', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installed: { 'Nebula Drift': true } },
      host: { launch_game: { error: 'Aucun exécutable trouvé pour Nebula Drift' } },
    });
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await page.click('#btn-launch-1');
    await page.waitForSelector('#notification-container >> text=Aucun exécutable trouvé pour Nebula Drift');
    const launches = (await hostLog(page, 'launch_game')).filter((entry) => entry.kind === 'call');
    assert.deepEqual(launches.map((entry) => entry.args), [{ gameName: 'Nebula Drift' }]);
    assert.equal(await statusText(page, 1), 'Lancer Désinstaller');
    await waitForConsole(page, 'Erreur lancement:');
    assert.equal(consoleLinesStarting(page, 'Erreur lancement:').length, 1);
    await closePage(page);
  });

  test('a title with markup is shown as typed in its card and in the uninstall confirmation', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installed: { 'Rune & <Rust>': true } },
      before: async (p) => {
        const claimed = await p.context().request.post(`${SITE_ORIGIN}/api/claim-free-game`, { data: { gameId: 6 } });
        assert.equal(claimed.status(), 200);
      },
    });
    await waitForStatus(page, 6, 'Lancer Désinstaller');
    const card = page.locator('#library-grid > div', { has: page.locator('#game-status-container-6') });
    assert.equal(await card.locator('h2').textContent(), 'Rune & <Rust>');
    assert.equal(await card.locator('h2 + p').textContent(), '<i>Rogue-like</i>');
    assert.equal(await page.locator('#library-grid rust, #library-grid i').count(), 0);

    await page.click('#btn-uninstall-6');
    await page.waitForSelector('#custom-modal');
    assert.equal(await page.textContent('#custom-modal h2'), 'Désinstallation');
    assert.equal(await page.textContent('#custom-modal p'), 'Voulez-vous vraiment désinstaller Rune & <Rust> de votre ordinateur ?');
    assert.equal(await page.locator('#custom-modal rust').count(), 0);
    await closePage(page);
  });

  test('an empty category offers the store, which opens with the same filter', async () => {
    const page = await openCatalogPage(browser);
    await page.waitForSelector('#game-status-container-1');
    await page.click('#filter-app');
    await page.waitForSelector('#go-to-store');
    assert.match(await page.textContent('#library-grid'), /Aucun élément trouvé dans cette catégorie\./);
    assert.equal(await page.textContent('#go-to-store'), 'Visiter la boutique');
    await page.click('#go-to-store');
    await page.waitForSelector('#store-grid [id^="btn-view-"]');
    assert.match(await page.getAttribute('#nav-store', 'class'), /bg-vh-cyan\/10/);
    assert.match(await page.getAttribute('#store-filter-app', 'class'), /bg-vh-cyan text-vh-dark/);
    const viewButtons = await page.$$eval('#store-grid [id^="btn-view-"]', (buttons) => buttons.map((b) => b.id));
    assert.deepEqual(viewButtons, ['btn-view-3', 'btn-view-5']);
    await closePage(page);
  });

  for (const [name, fault, expected] of [
    ['a 500 with a JSON error shows that text', { status: 500, contentType: 'application/json', body: '{"error":"Base de données indisponible"}' }, 'Base de données indisponible'],
    ['a malformed JSON reply is explained', { status: 200, contentType: 'application/json; charset=utf-8', body: '{"id": 1,,}' }, 'Réponse invalide du serveur (JSON attendu)'],
    ['an HTML error page names its status', { status: 503, contentType: 'text/html', body: '<h1>Maintenance</h1>' }, 'Le serveur a retourné une erreur (503).'],
  ]) {
    test(`load failure: ${name}, and "Réessayer" loads again`, async () => {
      await standin.fault({ path: '/api/user/library', ...fault });
      const page = await openCatalogPage(browser);
      await page.waitForSelector('#library-retry');
      assert.match(await page.textContent('#library-grid'), /Erreur de chargement/);
      assert.equal(await page.textContent('#library-grid p'), expected);
      await page.click('#library-retry');
      await page.waitForSelector('#game-status-container-1');
      await closePage(page);
    });
  }

  for (const [name, fault] of [
    ['a 401 without a JSON body', { status: 401, contentType: 'text/html', body: '<p>login</p>' }],
    ['an error text asking to sign in', { status: 403, contentType: 'application/json', body: '{"message":"Veuillez vous connecter"}' }],
  ]) {
    test(`${name} leads to the sign-in page`, async () => {
      await standin.fault({ path: '/api/user/library', ...fault });
      const page = await openCatalogPage(browser);
      await page.waitForSelector('#login-form');
      assert.equal(await page.$('#library-grid'), null);
      await closePage(page);
    });
  }
});
