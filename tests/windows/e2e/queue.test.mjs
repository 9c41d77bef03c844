// The download queue of the Windows launcher under wine, on the WebView2 runtime double: with one download at a
// time a second title waits in line ("En attente", its place), can be moved to the front and starts by itself
// once the one before it is done; a paused download stays paused across a restart (the window closed as a user
// closes it) and "Reprendre" asks the stand-in for the rest with a range; with two at a time two titles download
// side by side, each card's bar only moving forward.
//
//   node --test tests/windows/e2e/queue.test.mjs      (after scripts/build-windows.sh; 61-windows-e2e runs it)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { ALICE, World, signIn, statusOf, waitFor } from './harness.mjs';

// Alice's library; all three are served as the tiny Windows game with stored noise (2 MiB/s at the stand-in).
const NEBULA = 1;
const IRON = 2;
const VOID = 7;
const TITLES = { [NEBULA]: 'Nebula Drift', [IRON]: 'Iron Hollow', [VOID]: 'Void Courier' };

// Records, for each card, the bar widths, phase labels and places as the page draws them and whether "Lancer" was
// ever shown; the order in which the cards started downloading (label "Téléchargement..." with some of the bar
// filled), and whether two cards ever were at the same moment. Set up before signing in.
const watchCards = (page) => page.evaluate((ids) => {
  const seen = { cards: {}, started: [], together: false };
  for (const id of ids) seen.cards[id] = { widths: [], phases: [], places: [], launch: false };
  window.__vhQueueSeen = seen;
  const push = (list, value) => { if (value != null && list[list.length - 1] !== value) list.push(value); };
  const record = () => {
    let downloading = 0;
    for (const id of ids) {
      const card = seen.cards[id];
      const box = document.getElementById(`game-status-container-${id}`);
      if (!box) continue;
      const bar = document.getElementById(`progress-bar-${id}`);
      const label = box.querySelector('[data-role=phase]')?.textContent.trim() ?? null;
      if (bar) push(card.widths, bar.style.width);
      push(card.phases, label);
      push(card.places, document.getElementById(`install-place-${id}`)?.textContent.trim() ?? null);
      if (document.getElementById(`btn-launch-${id}`)) card.launch = true;
      if (label === 'Téléchargement...' && bar && parseFloat(bar.style.width) > 0) {
        downloading += 1;
        if (!seen.started.includes(id)) seen.started.push(id);
      }
    }
    if (downloading >= 2) seen.together = true;
  };
  new MutationObserver(record).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  record();
}, Object.keys(TITLES).map(Number));

const seenOf = async (page) => {
  const seen = await page.evaluate(() => window.__vhQueueSeen);
  assert.ok(seen, 'the card watcher is still there (the page was not replaced)');
  return seen;
};

/** A host command through the page's bridge, as the page calls it. */
const host = (page, command, args = {}) =>
  page.evaluate(([name, values]) => window.__vhBridge.invokeCommand(name, values), [command, args]);

const text = (page, css) =>
  page.evaluate((selector) => document.querySelector(selector)?.textContent.replace(/\s+/g, ' ').trim() ?? null, css);
const phaseOf = (page, id) => text(page, `#game-status-container-${id} [data-role=phase]`);
const widthOf = (page, id) =>
  page.evaluate((card) => parseFloat(document.getElementById(`progress-bar-${card}`)?.style.width) || 0, id);
const has = (page, css) => page.evaluate((selector) => Boolean(document.querySelector(selector)), css);

const percents = (widths) => widths.filter(Boolean).map((w) => parseFloat(w));

function assertBarOnlyGrows(seen, id) {
  const widths = percents(seen.cards[id].widths);
  assert.deepEqual(widths, [...widths].sort((a, b) => a - b), `card ${id}'s bar never goes back: ${widths}`);
  assert.ok(widths.some((w) => w > 0 && w < 100), `card ${id}'s bar moved: ${widths}`);
}

/** Every file under `folder`, as relative paths with '/'. */
function filesUnder(folder) {
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)).split(path.sep).join('/'))
    .sort();
}

describe('the download queue, under wine on the WebView2 runtime double', { concurrency: false }, () => {
  let world;
  let launcher;
  let firstRequest = 0;
  // Only this test's requests for the title's archive or its rest; those for its end alone (the index) apart.
  const downloadsOf = (id) => world.requests().slice(firstRequest)
    .filter((r) => r.method === 'GET' && r.path.endsWith(path.basename(world.archives[TITLES[id]]))
      && !(r.range ?? '').startsWith('bytes=-'));

  const gameFolder = (id) => path.join(world.gameLibrary, TITLES[id]);
  // The folder holds exactly what the archive holds: no archive, no resume record.
  const assertGameFiles = (id) => {
    const name = TITLES[id].replace(/\W+/g, '');
    assert.deepEqual(filesUnder(gameFolder(id)), [`${name}.exe`, 'data/levels.txt', 'data/textures.bin']);
  };

  const openLibrary = async (name) => {
    launcher = await world.launch(name);
    const { page } = launcher;
    // The browser's profile may still hold the last session: the page then opens signed in.
    await page.waitForSelector('#login-form, #btn-logout', { timeout: 30_000 });
    await watchCards(page);
    if (await has(page, '#login-form')) await signIn(page, ALICE);
    await page.click('#nav-library');
    await page.waitForSelector('#library-grid', { timeout: 30_000 });
    return page;
  };
  const waitInstallable = async (page, ...ids) => {
    for (const id of ids) {
      await waitFor(async () => (await statusOf(page, id)) === 'Installer', 60, `Installer on card ${id}`);
    }
  };
  const waitLaunch = async (page, ...ids) => {
    for (const id of ids) await page.waitForSelector(`#btn-launch-${id}`, { timeout: 120_000 });
  };

  before(async () => {
    world = await World.start({ noiseMiB: 20, games: { 'Iron Hollow': 4, 'Void Courier': 4 }, ranges: true, logRequests: true });
  });
  afterEach(async () => {
    await launcher?.kill();
    launcher = null;
    // The prefix's game library is shared by the tests: each begins with nothing installed.
    for (const id of Object.keys(TITLES)) fs.rmSync(gameFolder(id), { recursive: true, force: true });
    firstRequest = world.requests().length;
  });
  after(async () => {
    await world?.stop();
  });

  test('one at a time: the others wait in line, can be moved to the front, and start by themselves in turn', async () => {
    const page = await openLibrary('queue-in-line');
    await waitInstallable(page, NEBULA, IRON, VOID);
    assert.equal(await host(page, 'get_install_limit'), 1);
    await page.click(`#btn-install-${NEBULA}`);
    await page.waitForSelector(`#btn-pause-${NEBULA}`, { timeout: 60_000 });

    await page.click(`#btn-install-${IRON}`);
    await waitFor(async () => (await phaseOf(page, IRON)) === 'En attente'
      && (await text(page, `#install-place-${IRON}`)) === 'Position 1 dans la file', 30, 'Iron Hollow in line');
    assert.equal(await text(page, `#btn-cancel-${IRON}`), 'Annuler');
    assert.equal(await has(page, `#btn-front-${IRON}`), false, 'the first in line has nowhere to move');
    await page.click(`#btn-install-${VOID}`);
    await waitFor(async () => (await text(page, `#install-place-${VOID}`)) === 'Position 2 dans la file', 30,
      'Void Courier second in line');
    assert.equal(await text(page, `#btn-front-${VOID}`), 'Passer en premier');
    await launcher.screenshot('windows-e2e-queue-in-line.png');

    await page.click(`#btn-front-${VOID}`);
    await waitFor(async () => (await text(page, `#install-place-${VOID}`)) === 'Position 1 dans la file'
      && (await text(page, `#install-place-${IRON}`)) === 'Position 2 dans la file', 30, 'Void Courier moved to the front');
    const jobs = await host(page, 'list_install_jobs');
    assert.deepEqual(jobs.map((j) => [j.gameName, j.state, j.place]).slice(1),
      [['Void Courier', 'waiting', 1], ['Iron Hollow', 'waiting', 2]]);
    assert.deepEqual([jobs[0].gameName, jobs[0].state], ['Nebula Drift', 'downloading']);
    // In line means not downloading: the first still is, and nothing was asked for the others.
    assert.equal(await phaseOf(page, NEBULA), 'Téléchargement...');
    assert.deepEqual([...downloadsOf(IRON), ...downloadsOf(VOID)], []);

    // No more clicks: each starts when the one before it is done.
    await waitLaunch(page, NEBULA, VOID, IRON);
    const seen = await seenOf(page);
    assert.equal(seen.together, false, 'never two downloads at the same moment');
    assert.deepEqual(seen.started, [NEBULA, VOID, IRON], 'the order of the line');
    for (const id of [NEBULA, VOID, IRON]) {
      assertBarOnlyGrows(seen, id);
      assert.equal(downloadsOf(id).length, 1);
      assertGameFiles(id);
    }
    assert.deepEqual(await host(page, 'list_install_jobs'), []);
  });

  test('a paused download stays paused across a restart; "Reprendre" asks for the rest and the game installs', async () => {
    let page = await openLibrary('queue-pause');
    await waitInstallable(page, NEBULA);
    await page.click(`#btn-install-${NEBULA}`);
    await waitFor(async () => (await has(page, `#btn-pause-${NEBULA}`)) && (await widthOf(page, NEBULA)) >= 20, 60,
      'the download past 20 %');
    await page.click(`#btn-pause-${NEBULA}`);
    await waitFor(async () => (await phaseOf(page, NEBULA)) === 'En pause', 30, 'En pause');
    assert.equal(await text(page, `#btn-resume-${NEBULA}`), 'Reprendre');
    const pausedAt = await widthOf(page, NEBULA);
    const [job] = await host(page, 'list_install_jobs');
    assert.deepEqual([job.gameName, job.state, job.held], ['Nebula Drift', 'paused', false]);
    assert.ok(job.progress > 0);
    assert.equal(await launcher.close(), 0, 'closed as a user closes it');
    launcher = null;
    assert.ok(fs.statSync(path.join(gameFolder(NEBULA), 'game.zip')).size > 0, 'the part downloaded stays');
    assert.equal(downloadsOf(NEBULA).length, 1);

    page = await openLibrary('queue-pause-again');
    await waitFor(async () => (await phaseOf(page, NEBULA)) === 'En pause', 60, 'the card found paused');
    assert.equal(await text(page, `#btn-resume-${NEBULA}`), 'Reprendre');
    assert.equal(await widthOf(page, NEBULA), pausedAt, 'the bar shows where the download stopped');
    const [found] = await host(page, 'list_install_jobs');
    assert.deepEqual([found.state, found.held], ['paused', false]);
    assert.equal(downloadsOf(NEBULA).length, 1, 'nothing started by itself');
    assert.equal((await seenOf(page)).cards[NEBULA].launch, false, 'no Lancer for a paused install');
    await page.click(`#btn-resume-${NEBULA}`);
    await waitLaunch(page, NEBULA);
    const card = (await seenOf(page)).cards[NEBULA];
    assert.equal(card.phases[0], 'En pause', card.phases);
    assert.deepEqual(card.phases.slice(-2), ['Téléchargement...', 'Extraction...'], card.phases);
    const widths = percents(card.widths);
    assert.deepEqual(widths, [...widths].sort((a, b) => a - b), `taken up, not started over: ${widths}`);
    const requests = downloadsOf(NEBULA);
    assert.equal(requests.length, 2, JSON.stringify(requests));
    assert.equal(requests[0].range, null);
    assert.match(requests[1].range ?? '', /^bytes=[1-9]\d*-$/, 'the rest was asked for with a range');
    assert.ok(Number(requests[1].range.slice(6, -1)) < fs.statSync(world.gameZip).size);
    assertGameFiles(NEBULA);
  });

  test('two at a time: two titles download side by side, each bar only grows, both install', async () => {
    const page = await openLibrary('queue-two');
    await waitInstallable(page, NEBULA, IRON);
    await page.waitForSelector('#install-limit-field:not([hidden])', { timeout: 30_000 });
    assert.equal(await page.inputValue('#install-limit'), '1');
    await page.selectOption('#install-limit', '2');
    await waitFor(async () => (await host(page, 'get_install_limit')) === 2, 30, 'the host to take the limit of 2');
    await page.click(`#btn-install-${NEBULA}`);
    await page.click(`#btn-install-${IRON}`);
    await waitLaunch(page, NEBULA, IRON);
    const seen = await seenOf(page);
    assert.equal(seen.together, true, 'both cards were downloading at the same moment');
    for (const id of [NEBULA, IRON]) {
      assertBarOnlyGrows(seen, id);
      assert.ok(!seen.cards[id].phases.includes('En attente'), `card ${id} never waited: ${seen.cards[id].phases}`);
      assert.equal(downloadsOf(id).length, 1);
      assertGameFiles(id);
    }
    // Back to one, for whatever runs next in this prefix.
    assert.equal(await host(page, 'set_install_limit', { limit: 1 }), 1);
  });
});
