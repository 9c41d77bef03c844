// The Windows launcher under wine, on the WebView2 runtime double: one launcher per user's data, with two real
// starts of the program (the second ends with 0 and opens nothing, the first brings its window back from
// minimized and logs the other start; a killed launcher blocks no later start), and the library without the
// service (signed in once with "Rester connecté" and a game installed, the launcher starts again while the
// service's port refuses: "Hors ligne", only the installed game, which starts; the store waits for the service;
// once the service is back the page returns to its normal views by itself, still signed in).
//
//   node --test tests/windows/e2e/offline-and-instance.test.mjs   (after scripts/build-windows.sh; 61 runs it)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, afterEach, before, describe, test } from 'node:test';
import { ALICE, World, cardIds, isInstalled, signIn, statusOf, waitFor, within } from './harness.mjs';

const ANOTHER_START = 'another start of the launcher: this window brought to the front';
const NEBULA = 1; // Nebula Drift: a ZIP game Alice owns; served here as the tiny Windows game
const GAME = 'Nebula Drift';

/** The events of the launchers' diagnostics log in the prefix (%LOCALAPPDATA%), without their times. */
function logEvents(world) {
  const log = path.join(world.userFolder, 'AppData/Local/com.varnholt.launcher/logs/launcher.log');
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split(/\r?\n/).filter(Boolean).map((line) => line.replace(/^\S+ /, ''));
}

/** Waits until the card of game `id` offers `expected`. */
const waitStatus = (page, id, expected, seconds = 60) =>
  waitFor(async () => (await statusOf(page, id)) === expected, seconds, `card ${id} to read ${expected}`);

/** Takes the game away through the host, as the tests that share this prefix expect to find it. */
async function uninstallIfThere(page) {
  if (await isInstalled(page, GAME)) await page.evaluate((name) => window.__vhBridge.invokeCommand('uninstall_game', { gameName: name }), GAME);
  assert.equal(await isInstalled(page, GAME), false);
}

describe('one launcher per user and the offline library, under wine on the WebView2 runtime double', { concurrency: false }, () => {
  let world;
  let launcher;
  before(async () => {
    world = await World.start();
  });
  afterEach(async () => {
    // A test that failed half-way leaves no launcher holding the claim for the next one.
    await launcher?.kill();
    launcher = null;
  });
  after(async () => {
    await world?.stop();
  });

  test('a second start ends with 0, opens nothing and restores the first window; after a kill the next start runs', async (t) => {
    launcher = await world.launch('instance-first');
    await launcher.page.waitForSelector('#login-form, #btn-logout', { timeout: 30_000 });
    const [shown, ...others] = await world.mainWindows();
    assert.deepEqual(others, [], 'one launcher window');
    assert.equal(shown.iconic, false);
    // Minimized, and another program's window in front: what the second start must undo.
    const pidIconicFront = ({ pid, iconic, foreground }) => ({ pid, iconic, foreground });
    assert.equal((await world.minimizeMainWindow()).iconic, true, 'minimized');
    const endCover = await world.coverWithAnotherWindow();
    assert.deepEqual((await world.mainWindows()).map(pidIconicFront), [{ pid: shown.pid, iconic: true, foreground: false }],
      'minimized, not in front');
    const targets = (await launcher.pageTargets()).map((target) => target.id);
    const installed = await isInstalled(launcher.page, GAME);
    const anotherStartLines = () => logEvents(world).filter((line) => line === ANOTHER_START).length;
    const anotherStartsBefore = anotherStartLines();

    const second = await world.start('instance-second');
    const began = Date.now();
    const code = await within(second.exited, 60_000, 'still running');
    t.diagnostic(`the second start ended after ${Date.now() - began} ms (wine's own start included)`);
    if (code === 'still running') await second.kill();
    assert.equal(code, 0, 'the second start ends with 0');
    assert.deepEqual(second.browserProcesses(), [], 'the second start started no browser');
    assert.deepEqual((await launcher.pageTargets()).map((target) => target.id), targets, 'no new page in the first browser');
    // The first launcher presents its window on its UI thread once asked, and its log is written on a thread of
    // its own: either may come just after the second start has ended. Waited for a bounded time, then checked.
    const restored = [{ ...shown, iconic: false, foreground: true }];
    const inFront = async () => isDeepStrictEqual(await world.mainWindows(), restored);
    await waitFor(inFront, 30, 'the first window').catch(() => {});
    assert.deepEqual(await world.mainWindows(), restored, 'the first window, restored as it was and in front; no other');
    await waitFor(() => anotherStartLines() > anotherStartsBefore, 30, 'the log line').catch(() => {});
    assert.equal(anotherStartLines(), anotherStartsBefore + 1, 'the first launcher logged the other start, once');
    await endCover();
    assert.equal(await isInstalled(launcher.page, GAME), installed, 'the first launcher\'s page and host answer on');

    // Ended outright, the first launcher leaves its claim abandoned: the next start is a launcher of its own.
    await launcher.kill();
    launcher = await world.launch('instance-after-kill');
    await launcher.page.waitForSelector('#login-form, #btn-logout', { timeout: 30_000 });
    assert.equal((await world.mainWindows()).length, 1);
    assert.equal(await launcher.close(), 0);
    launcher = null;
  });

  test('without the service: "Hors ligne", only the installed game, which starts; back by itself, still signed in', async (t) => {
    launcher = await world.launch('online');
    let { page } = launcher;
    await signIn(page, ALICE, { remember: true });
    const name = (await page.textContent('#sidebar-username')).trim();
    await uninstallIfThere(page);
    await page.click('#nav-store');
    await page.click('#nav-library');
    await waitStatus(page, NEBULA, 'Installer');
    const library = await cardIds(page);
    assert.ok(library.length > 1 && library.includes(NEBULA), `Alice's library: ${library}`);
    await page.click(`#btn-install-${NEBULA}`);
    await page.waitForSelector(`#btn-launch-${NEBULA}`, { timeout: 120_000 });
    assert.equal(await launcher.close(), 0);

    await world.setServiceReachable(false);
    launcher = await world.launch('offline');
    page = launcher.page;
    await page.waitForSelector('#offline-banner', { timeout: 60_000 });
    assert.match(await page.textContent('#offline-banner'), /Hors ligne/);
    await waitStatus(page, NEBULA, 'Lancer Désinstaller');
    assert.deepEqual(await cardIds(page), [NEBULA], 'only the installed title of the last library');
    assert.equal((await page.textContent('#sidebar-username')).trim(), name);
    await launcher.screenshot('windows-e2e-library-offline.png');

    const runs = world.gameRuns().length;
    await page.click(`#btn-launch-${NEBULA}`);
    await waitFor(() => world.gameRuns().slice(runs).includes('NebulaDrift.exe ran'), 60, 'the game to record its start');

    await page.click('#nav-store');
    assert.equal((await page.textContent('#needs-service', { timeout: 10_000 })).trim(), 'La boutique a besoin du service.');
    await page.click('#nav-library');
    await waitStatus(page, NEBULA, 'Lancer Désinstaller');

    // The service is back on the network, with the session it kept: the page's next retry (its back-off is at
    // most a minute) brings the normal library back, signed in.
    await world.setServiceReachable(true);
    const back = Date.now();
    await waitFor(async () => !(await page.$('#offline-banner')) && (await cardIds(page)).length === library.length, 90,
      'the normal library');
    t.diagnostic(`the page was back ${Date.now() - back} ms after the service`);
    assert.deepEqual(await cardIds(page), library);
    assert.equal(await page.$('#login-form'), null, 'still signed in');
    assert.equal((await page.textContent('#sidebar-username')).trim(), name);
    await waitStatus(page, NEBULA, 'Lancer Désinstaller');
    await page.click('#nav-store');
    await page.waitForSelector(`#store-grid #btn-view-${NEBULA}`, { timeout: 30_000 });

    await uninstallIfThere(page);
    assert.equal(await launcher.close(), 0);
    launcher = null;
  });
});
