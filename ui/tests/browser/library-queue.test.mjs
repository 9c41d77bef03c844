// User task: several installs through the host's queue: downloads side by side, titles in line with their
// place, pause and resume, the jobs found again after a reload, and how many downloads run at once.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { hostLog, openCatalogPage, statusText, waitForStatus } from './catalog-host.mjs';

/** Alice also owns Pixel Forge (item 3): three titles to install. */
const claimPixelForge = async (page) => {
  const claimed = await page.context().request.post(`${SITE_ORIGIN}/api/claim-free-game`, { data: { gameId: 3 } });
  assert.equal(claimed.status(), 200);
};

/** Records, from the page's first script on, every text each status block shows. */
function recordStatusTexts(page) {
  return page.addInitScript(() => {
    window.__statusTexts = {};
    const note = () => {
      for (const block of document.querySelectorAll('[id^="game-status-container-"]')) {
        const id = block.id.slice('game-status-container-'.length);
        const text = block.textContent.replace(/\s+/g, ' ').trim();
        const seen = (window.__statusTexts[id] ??= []);
        if (seen.at(-1) !== text) seen.push(text);
      }
    };
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

const calls = async (page, command) => (await hostLog(page, command)).filter((e) => e.kind === 'call').map((e) => e.args);

describe('library install queue', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('two downloads at once: each bar only grows, with its own numbers, to its own end', async () => {
    const page = await openCatalogPage(browser, {
      plan: {
        jobs: { limit: 2 },
        installs: {
          'Nebula Drift': { mode: 'job', total: 1000, step: 40, intervalMs: 20 },
          'Iron Hollow': { mode: 'job', total: 6000, step: 100, intervalMs: 15 },
        },
      },
    });
    await waitForStatus(page, 1, 'Installer');
    await waitForStatus(page, 2, 'Installer');
    await page.evaluate(() => {
      window.__widths = { 1: [], 2: [] };
      new MutationObserver(() => {
        for (const id of [1, 2]) {
          const width = document.getElementById(`progress-bar-${id}`)?.style.width;
          if (width && window.__widths[id].at(-1) !== width) window.__widths[id].push(width);
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
    });
    await page.click('#btn-install-1');
    await page.click('#btn-install-2');
    // Both download at once: each box offers its own "Pause".
    await page.waitForSelector('#btn-pause-1');
    await page.waitForSelector('#btn-pause-2');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await waitForStatus(page, 2, 'Lancer Désinstaller');

    const widths = await page.evaluate(() => window.__widths);
    for (const id of ['1', '2']) {
      const percents = widths[id].map((width) => Number.parseFloat(width));
      assert.ok(percents.length >= 3, `card ${id}: ${widths[id].join(' ')}`);
      assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `card ${id} went back: ${widths[id].join(' ')}`);
      assert.equal(percents.at(-1), 100);
    }
    const answers = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'answer');
    assert.deepEqual(answers.map((e) => [e.args.gameName, e.value]).sort(), [['Iron Hollow', null], ['Nebula Drift', null]]);
    await closePage(page);
  });

  test('titles wait in line with their place, one goes first, one is taken back, each starts when a slot frees', async () => {
    const page = await openCatalogPage(browser, {
      before: claimPixelForge,
      plan: {
        jobs: { limit: 1 },
        installs: {
          'Nebula Drift': { mode: 'job', holdAt: 500 },
          'Iron Hollow': { mode: 'job' },
          'Pixel Forge': { mode: 'job', holdAt: 100 },
        },
      },
    });
    for (const id of [1, 2, 3]) await waitForStatus(page, id, 'Installer');
    await page.click('#btn-install-1');
    await page.waitForFunction(() => document.getElementById('progress-text-1')?.textContent === '50%');
    await page.click('#btn-install-2');
    await waitForStatus(page, 2, 'En attente Position 1 dans la file Annuler');
    await page.click('#btn-install-3');
    await waitForStatus(page, 3, 'En attente Position 2 dans la file Passer en premier Annuler');
    assert.equal(await statusText(page, 1), 'Téléchargement... 50% Pause Annuler');

    await page.click('#btn-front-3');
    await waitForStatus(page, 3, 'En attente Position 1 dans la file Annuler');
    await waitForStatus(page, 2, 'En attente Position 2 dans la file Passer en premier Annuler');
    assert.deepEqual(await calls(page, 'move_install_to_front'), [{ gameName: 'Pixel Forge' }]);

    // Iron Hollow leaves the line: its card goes back to "Installer"; Pixel Forge stays first.
    await page.click('#btn-cancel-2');
    await waitForStatus(page, 2, 'Installer');
    assert.equal(await statusText(page, 3), 'En attente Position 1 dans la file Annuler');

    // The first download ends: the next in line starts at once.
    await page.evaluate(() => window.__catalogHost.proceed('Nebula Drift'));
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    await waitForStatus(page, 3, 'Téléchargement... 10% Pause Annuler');
    await page.evaluate(() => window.__catalogHost.proceed('Pixel Forge'));
    await waitForStatus(page, 3, 'Lancer Désinstaller');
    const answers = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'answer');
    assert.deepEqual(answers.map((e) => [e.args.gameName, 'error' in e ? e.error : e.value]),
      [['Iron Hollow', 'Installation annulée.'], ['Nebula Drift', null], ['Pixel Forge', null]]);
    await closePage(page);
  });

  test('"Pause" stops the download where it is, "Reprendre" goes on from there; the command waits across', async () => {
    const page = await openCatalogPage(browser, {
      plan: { jobs: {}, installs: { 'Iron Hollow': { mode: 'job', holdAt: 300 } } },
    });
    await waitForStatus(page, 2, 'Installer');
    await page.click('#btn-install-2');
    await page.waitForFunction(() => document.getElementById('progress-text-2')?.textContent === '30%');
    await page.focus('#btn-pause-2');
    await page.keyboard.press('Enter');
    await waitForStatus(page, 2, 'En pause 30% Reprendre Annuler');
    assert.equal(await page.$eval('#progress-bar-2', (bar) => bar.style.width), '30%');
    // The keyboard stays in the box, on what it offers now.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'btn-resume-2');
    assert.equal((await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'answer').length, 0);

    await page.click('#btn-resume-2');
    await waitForStatus(page, 2, 'Téléchargement... 30% Pause Annuler');
    await page.evaluate(() => window.__catalogHost.proceed('Iron Hollow'));
    await waitForStatus(page, 2, 'Lancer Désinstaller');
    assert.deepEqual(await calls(page, 'pause_install'), [{ gameName: 'Iron Hollow' }]);
    assert.deepEqual(await calls(page, 'resume_install'), [{ gameName: 'Iron Hollow' }]);
    const answers = (await hostLog(page, 'download_and_install_game')).filter((e) => e.kind === 'answer');
    assert.deepEqual(answers.map((e) => e.value), [null]);
    await closePage(page);
  });

  test('after a reload the host\'s paused and held jobs show "En pause" / "En attente" with "Reprendre", never "Lancer"', async () => {
    const page = await openCatalogPage(browser, {
      before: recordStatusTexts,
      plan: {
        // Whatever the machine holds of these titles, their cards show the jobs.
        installed: { 'Nebula Drift': true, 'Iron Hollow': true },
        jobs: {
          listed: [
            { gameName: 'Nebula Drift', state: 'paused', progress: 300, total: 1000 },
            { gameName: 'Iron Hollow', state: 'paused', progress: 0, total: 0, held: true },
          ],
        },
      },
    });
    await waitForStatus(page, 1, 'En pause 30% Reprendre Annuler');
    await waitForStatus(page, 2, 'En attente Reprendre Annuler');
    await page.click('#btn-resume-1');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    assert.equal(await statusText(page, 2), 'En attente Reprendre Annuler');
    const seen = await page.evaluate(() => window.__statusTexts);
    assert.deepEqual(seen[2], ['Vérification...', 'En attente Reprendre Annuler']);
    assert.ok(seen[1].slice(0, -1).every((text) => !text.includes('Lancer')), seen[1].join(' | '));
    // The download went on from 30 %.
    const downloading = seen[1].filter((text) => text.startsWith('Téléchargement...')).map((text) => Number.parseInt(text.split(' ')[1], 10));
    assert.ok(downloading.length > 1 && downloading.every((percent) => percent >= 30), seen[1].join(' | '));
    // Checked: the titles without a job at once, Nebula Drift once its install ended.
    assert.deepEqual((await calls(page, 'check_game_installed')).map((args) => args.gameName), ['Void Courier', 'Frostline Relay', 'Nebula Drift']);
    await closePage(page);
  });

  test('the number of simultaneous downloads is the host\'s, and a higher one starts a title in line at once', async () => {
    const page = await openCatalogPage(browser, {
      plan: { jobs: { limit: 1 }, installs: { 'Nebula Drift': { mode: 'job', holdAt: 100 }, 'Iron Hollow': { mode: 'job', holdAt: 100 } } },
    });
    await waitForStatus(page, 1, 'Installer');
    await page.waitForSelector('#install-limit', { state: 'visible' });
    assert.equal(await page.inputValue('#install-limit'), '1');
    assert.equal((await page.locator('label[for="install-limit"]').textContent()).trim(), 'Téléchargements simultanés');
    await page.click('#btn-install-1');
    await page.click('#btn-install-2');
    await waitForStatus(page, 2, 'En attente Position 1 dans la file Annuler');

    await page.selectOption('#install-limit', '2');
    await waitForStatus(page, 2, 'Téléchargement... 10% Pause Annuler');
    assert.deepEqual(await calls(page, 'set_install_limit'), [{ limit: 2 }]);
    assert.equal(await page.inputValue('#install-limit'), '2');
    await closePage(page);
  });

  test('a host without the limit commands: no control, and installs still run', async () => {
    const page = await openCatalogPage(browser, { plan: { jobs: { limit: null } } });
    await waitForStatus(page, 1, 'Installer');
    await page.click('#btn-install-1');
    await waitForStatus(page, 1, 'Lancer Désinstaller');
    assert.equal((await calls(page, 'get_install_limit')).length, 1);
    assert.equal(await page.isHidden('#install-limit'), true);
    await closePage(page);
  });
});
