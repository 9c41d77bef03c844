// User task: installing a game from the library, with live progress, failures, retry and two installs at once.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, pushHostEvents, standin } from './harness.mjs';
import {
  consoleLinesStarting, hostLog, openCatalogPage, statusText, waitForConsole, waitForStatus,
} from './catalog-host.mjs';

/** Phase label, percentage text, bar width and whether the bar sweeps (unknown size). */
function progressOf(page, id) {
  return page.evaluate((itemId) => {
    const bar = document.getElementById(`progress-bar-${itemId}`);
    return {
      phase: document.querySelector(`#game-status-container-${itemId} [data-role="phase"]`)?.textContent,
      text: document.getElementById(`progress-text-${itemId}`)?.textContent,
      width: bar?.style.width,
      sweeping: bar?.classList.contains('vh-progress-indeterminate'),
    };
  }, id);
}

async function waitForProgressText(page, id, text) {
  await page.waitForFunction(([itemId, expected]) => document.getElementById(`progress-text-${itemId}`)?.textContent === expected, [id, text]);
}

describe('library install', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('progress follows the host events, subscribed before the command starts', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installs: { 'Iron Hollow': { mode: 'pending', announce: { progress: 1, total: 8 } } } },
    });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    // The event the host sent while the command was being started already shows: 1 of 8 is 12.5 %, rounded up.
    await waitForProgressText(page, 2, '13%');
    assert.deepEqual(await progressOf(page, 2), { phase: 'Téléchargement...', text: '13%', width: '13%', sweeping: false });
    const [install] = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'call');
    assert.deepEqual(install.args, { gameName: 'Iron Hollow', downloadUrl: `${SITE_ORIGIN}/downloads/iron-hollow-setup.exe` });

    await pushHostEvents(page, [['download-progress', { progress: 1048576, total: 4194304 }]]);
    await waitForProgressText(page, 2, '25%');
    assert.equal((await progressOf(page, 2)).width, '25%');

    // A server that announced no size: bytes received, and a sweeping bar instead of a width.
    await pushHostEvents(page, [['download-progress', { progress: 12897485, total: 0 }]]);
    await waitForProgressText(page, 2, '12.3 Mo');
    assert.deepEqual(await progressOf(page, 2), { phase: 'Téléchargement...', text: '12.3 Mo', width: '', sweeping: true });

    await pushHostEvents(page, [['download-progress', { progress: 3, total: 4 }], ['install-status', 'Installing...']]);
    await waitForProgressText(page, 2, 'Patientez');
    assert.deepEqual(await progressOf(page, 2), { phase: 'Installation...', text: 'Patientez', width: '75%', sweeping: false });
    await pushHostEvents(page, [['install-status', 'Extracting...']]);
    await page.waitForFunction(() => document.querySelector('#game-status-container-2 [data-role="phase"]')?.textContent === 'Extraction...');

    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { value: null }));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    await closePage(page);
  });

  test('a successful install checks the game at once, after 1.5 s and after 4 s, and no more', async () => {
    const page = await openCatalogPage(browser, { clock: true, plan: { installs: { 'Iron Hollow': { mode: 'pending' } } } });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForSelector('#progress-text-2');
    const checksOf = async () => (await hostLog(page, 'check_game_installed'))
      .filter((e) => e.kind === 'call' && e.args.gameName === 'Iron Hollow').length;
    const before = await checksOf();

    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 2000); // margin: the clock keeps running until it is paused
    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { value: null }));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    const counts = [await checksOf() - before];
    for (const step of [1499, 1, 2499, 1, 20000]) {
      await page.clock.runFor(step);
      counts.push(await checksOf() - before);
    }
    assert.deepEqual(counts, [1, 1, 2, 2, 3, 3]);
    await closePage(page);
  });

  test('a real download streams its progress, then the card offers to launch', async () => {
    const page = await openCatalogPage(browser);
    await waitForStatus(page, 1, 'Installer');
    await page.evaluate(() => {
      window.__seen = [];
      new MutationObserver(() => {
        const text = document.getElementById('progress-text-1')?.textContent;
        if (text && window.__seen.at(-1) !== text) window.__seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.click('#btn-install-1');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    const events = await hostLog(page, 'download_and_install_game');
    assert.equal(events.find((e) => e.kind === 'answer').value, null);
    const seen = await page.evaluate(() => window.__seen);
    assert.equal(seen[0], '0%');
    assert.ok(seen.every((text) => /^(\d+%|Patientez)$/.test(text)), seen.join(' '));
    await closePage(page);
  });

  test('a failed install shows the host text with "Réessayer", which installs again', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        installs: {
          'Nebula Drift': [
            { mode: 'error', error: 'Le téléchargement a échoué (HTTP 404)' },
            { mode: 'download' },
          ],
        },
      },
    });
    await waitForStatus(page, 1, 'Installer');
    await page.click('#btn-install-1');
    await waitForStatus(page, 1, 'Erreur Le téléchargement a échoué (HTTP 404) Réessayer');
    await waitForConsole(page, 'Erreur installation:');
    await page.click('#btn-retry-1');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    const calls = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'call');
    assert.equal(calls.length, 2);
    await closePage(page);
  });

  test('an item without a file fails at once with "Fichier non disponible." and calls no host command', async () => {
    const page = await openCatalogPage(browser);
    await waitForStatus(page, 7, 'Installer');
    await page.click('#btn-install-7');
    await waitForStatus(page, 7, 'Erreur Fichier non disponible. Réessayer');
    assert.equal((await hostLog(page, 'download_and_install_game')).length, 0);
    await closePage(page);
  });

  test('a file or cover path that could leave the site gives no address; records without a valid id are left out', async () => {
    const page = await openCatalogPage(browser, {
      before: (p) => p.route('**/api/user/library', async (route) => {
        const reply = await route.fetch();
        const [nebula, iron, courier] = await reply.json();
        await route.fulfill({
          response: reply,
          json: [
            { ...nebula, exeFile: '//evil.test/x.exe', image: '//evil.test/cover.png' },
            { ...iron, exeFile: '/\\evil.test/setup.exe', image: '/covers\\x.png' },
            { ...courier, exeFile: '/downloads/a@evil.test/x.zip', image: 'https://cdn.test/courier.png' },
            { ...nebula, id: null, title: 'Sans identifiant' },
            { ...nebula, id: 1.5, title: 'Identifiant décimal' },
          ],
        });
      }),
    });
    for (const id of [1, 2, 7]) {
      await waitForStatus(page, id, 'Installer');
      await page.click(`#btn-install-${id}`);
      await waitForStatus(page, id, 'Erreur Fichier non disponible. Réessayer');
    }
    assert.equal((await hostLog(page, 'download_and_install_game')).length, 0);
    const covers = await page.$$eval('#library-grid img', (imgs) => imgs.map((img) => img.getAttribute('src')));
    assert.equal(covers.length, 3);
    assert.ok(covers.slice(0, 2).every((src) => src.startsWith('data:image/svg+xml')), covers.join(' '));
    assert.equal(covers[2], 'https://cdn.test/courier.png');
    assert.equal(await page.locator('#library-grid h2').count(), 3);
    assert.ok(!(await page.textContent('#library-grid')).includes('Identifiant'));
    const warnings = page.consoleLines.filter((line) => line.type === 'warning' && line.text.startsWith('Enregistrement ignoré (bibliothèque)'));
    assert.equal(warnings.length, 2);
    await closePage(page);
  });

  test('two installs at once: each card follows the events of its own title, and ends on its own', async () => {
    const page = await openCatalogPage(browser, {
      plan: { installs: { 'Nebula Drift': { mode: 'pending' }, 'Iron Hollow': { mode: 'pending' } } },
    });
    await waitForStatus(page, 1, 'Installer');
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-1');
    await page.click('#btn-install-2');
    await page.waitForFunction(() => window.__catalogHost.pending().length === 2);

    await pushHostEvents(page, [
      ['download-progress', { progress: 10, total: 100, gameName: 'Nebula Drift' }],
      ['download-progress', { progress: 80, total: 100, gameName: 'Iron Hollow' }],
      // With two installs, an event that names no title belongs to neither.
      ['download-progress', { progress: 55, total: 100 }],
    ]);
    await waitForProgressText(page, 1, '10%');
    await waitForProgressText(page, 2, '80%');
    await pushHostEvents(page, [
      ['install-job', { gameName: 'Nebula Drift', state: 'extracting', place: 0, progress: 100, total: 100, held: false }],
    ]);
    await waitForProgressText(page, 1, 'Patientez');
    assert.deepEqual(await progressOf(page, 1), { phase: 'Extraction...', text: 'Patientez', width: '100%', sweeping: false });
    assert.deepEqual(await progressOf(page, 2), { phase: 'Téléchargement...', text: '80%', width: '80%', sweeping: false });

    await pushHostEvents(page, [
      ['install-job', { gameName: 'Nebula Drift', state: 'failed', place: 0, progress: 100, total: 100, held: false, error: 'Archive corrompue' }],
    ]);
    await waitForStatus(page, 1, 'Erreur Archive corrompue Réessayer');
    // The failed card keeps its error box; the running install still follows its events.
    await pushHostEvents(page, [['download-progress', { progress: 1, total: 2, gameName: 'Iron Hollow' }]]);
    await waitForProgressText(page, 2, '50%');
    // The command's answer after the ending event changes nothing more.
    await page.evaluate(() => window.__catalogHost.finish('Nebula Drift', { error: 'Archive corrompue' }));
    assert.equal(await statusText(page, 1), 'Erreur Archive corrompue Réessayer');
    assert.equal(consoleLinesStarting(page, 'Erreur installation:').length, 1);

    await page.evaluate(() => window.__catalogHost.finish('Iron Hollow', { value: null }));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    await closePage(page);
  });
});
