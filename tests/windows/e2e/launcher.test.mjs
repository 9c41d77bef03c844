// The Windows launcher end to end under wine, on the WebView2 runtime double: its real page, served through the
// shell's WebResourceRequested handler, signs in against the stand-in, keeps its cookie across a restart, shows
// store and library, installs the tiny Windows game through the bridge (WinHTTP, unpacked into the prefix's game
// library), launches and uninstalls it, gets chat messages live from the hub, refuses a foreign frame, cancels a
// navigation away (handing it to the link opener) and comes back from a renderer crash through the window's
// native notice ("Recharger", pressed by vh-window-probe.exe), also from one while an install downloads, and from
// the end of its browser process (the view made again); the view's settings (as the double records them) and its
// own ground (the page's dark) are those of an application; links go to the system without holding the page while
// the system's handler is slow; coming back to the window moves the keys into the web view.
//
//   node --test tests/windows/e2e/launcher.test.mjs      (after scripts/build-windows.sh; 61-windows-e2e runs it)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ALICE, BOB, PAGE_ORIGIN, REPO, World, isInstalled, signIn, statusOf, waitFor } from './harness.mjs';

const NEBULA = 1; // Nebula Drift: a ZIP game Alice owns; served here as the tiny Windows game
const NEBULA_NAME = 'Nebula Drift';
const GENERAL = 101; // the channel "général" of the guild both Alice and Bob are in

/** Bob, straight to the stand-in's web service: signs in and writes in a channel. */
async function postAsBob(origin, channel, content) {
  const ca = fs.readFileSync(path.join(execFileSync('bash', [path.join(REPO, 'scripts/test-ca.sh'), 'ensure'], { encoding: 'utf8' }).trim(), 'ca.crt'));
  const request = (method, target, body, headers) =>
    new Promise((resolve, reject) => {
      const call = https.request(new URL(target, origin), { method, ca, headers }, (reply) => {
        const chunks = [];
        reply.on('data', (chunk) => chunks.push(chunk));
        reply.on('end', () => resolve({ status: reply.statusCode, headers: reply.headers, body: Buffer.concat(chunks).toString() }));
      });
      call.on('error', reject);
      call.end(body);
    });
  const boundary = 'vhwindowse2e';
  const form = [['email', BOB[0]], ['password', BOB[1]]]
    .map(([name, value]) => `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`)
    .join('') + `--${boundary}--\r\n`;
  const login = await request('POST', '/login/', form, { 'Content-Type': `multipart/form-data; boundary=${boundary}`, Accept: 'application/json' });
  const cookie = login.headers['set-cookie']?.[0]?.split(';')[0];
  assert.ok(cookie, `Bob signs in (status ${login.status})`);
  const sent = await request('POST', `/api/chat/send/${channel}`, JSON.stringify({ content, attachment: null }),
    { Cookie: cookie, 'Content-Type': 'application/json', Accept: 'application/json' });
  assert.ok(sent.status < 300, `Bob's message is taken (status ${sent.status})`);
}

/** Records in the page what the card of game `id` shows while it installs: bar widths and phase titles. */
const watchInstall = (page, id) => page.evaluate((card) => {
  const seen = { widths: [], phases: [] };
  window.__vhInstallSeen = seen;
  const push = (list, value) => { if (value && list[list.length - 1] !== value) list.push(value); };
  new MutationObserver(() => {
    push(seen.widths, document.getElementById(`progress-bar-${card}`)?.style.width);
    push(seen.phases, document.getElementById(`progress-text-${card}`)?.parentElement.firstElementChild.textContent.trim());
  }).observe(document.getElementById(`game-status-container-${card}`), { subtree: true, childList: true, attributes: true, characterData: true });
}, id);

describe('the Windows launcher under wine, on the WebView2 runtime double', { concurrency: false }, () => {
  let world;
  let launcher;
  before(async () => {
    world = await World.start();
  });
  after(async () => {
    await launcher?.kill();
    await world?.stop();
  });

  test('shows its sign-in page, signs in, and is still signed in after a restart (cookie in the user-data folder)', async () => {
    launcher = await world.launch('first-start');
    const { page } = launcher;
    assert.equal(new URL(page.url()).origin, PAGE_ORIGIN);
    await page.waitForSelector('#login-form', { timeout: 30_000 });
    assert.equal((await page.textContent('h1')).trim(), 'Connexion');
    await launcher.screenshot('windows-e2e-signin.png');
    await signIn(page, ALICE, { remember: true });
    const name = (await page.textContent('#sidebar-username')).trim();
    assert.ok(name.length > 0);
    assert.equal(await launcher.close(), 0, 'the launcher ends normally when its window is closed');
    const profile = path.join(world.userFolder, 'AppData/Local/com.varnholt.launcher/EBWebView');
    assert.ok(fs.existsSync(path.join(profile, 'Default')), `the browser profile lives in ${profile}`);

    launcher = await world.launch('second-start');
    await launcher.page.waitForSelector('#btn-logout', { timeout: 30_000 });
    assert.equal((await launcher.page.textContent('#sidebar-username')).trim(), name);
    await launcher.screenshot('windows-e2e-signed-in.png');
  });

  test('store and library come from the service, the library states from the host', async () => {
    const { page } = launcher;
    await page.click('#nav-store');
    await page.waitForSelector('#store-grid #btn-view-1', { timeout: 30_000 });
    await launcher.screenshot('windows-e2e-store.png');
    await page.click('#nav-library');
    await page.waitForSelector('#library-grid', { timeout: 30_000 });
    await waitFor(async () => {
      const shown = await statusOf(page, NEBULA);
      return shown && shown !== 'Vérification...';
    }, 60, 'the installation check of Nebula Drift');
    assert.equal(await statusOf(page, NEBULA), 'Installer');
    assert.equal(await isInstalled(page, NEBULA_NAME), false);
  });

  test('a ZIP game installs through the bridge with progress, launches, and uninstalls', async () => {
    const { page } = launcher;
    await watchInstall(page, NEBULA);
    await page.click(`#btn-install-${NEBULA}`);
    await page.waitForSelector(`#btn-launch-${NEBULA}`, { timeout: 120_000 });
    const seen = await page.evaluate(() => window.__vhInstallSeen);
    const widths = seen.widths.map((w) => parseFloat(w));
    assert.equal(widths.at(-1), 100, `the bar ends full: ${seen.widths}`);
    assert.deepEqual(widths, [...widths].sort((a, b) => a - b), 'the bar never goes back');
    assert.ok(widths.some((w) => w > 0 && w < 100), `the bar moves: ${seen.widths}`);
    assert.deepEqual(seen.phases, ['Téléchargement...', 'Extraction...']);
    const folder = path.join(world.gameLibrary, 'Nebula Drift');
    assert.ok(fs.statSync(path.join(folder, 'NebulaDrift.exe')).size > 0, 'unpacked into the Windows game library');
    assert.ok(fs.existsSync(path.join(folder, 'data/levels.txt')));
    assert.equal(await statusOf(page, NEBULA), 'Lancer Désinstaller');
    await launcher.screenshot('windows-e2e-library-installed.png');

    await page.click(`#btn-launch-${NEBULA}`);
    await waitFor(() => world.gameRuns().includes('NebulaDrift.exe ran'), 60, 'the Windows game to record its start');

    await page.click(`#btn-uninstall-${NEBULA}`);
    await page.waitForSelector('#modal-confirm', { timeout: 10_000 });
    await page.click('#modal-confirm');
    await waitFor(async () => (await statusOf(page, NEBULA)) === 'Installer', 60, 'the card to read Installer again');
    assert.equal(fs.existsSync(folder), false, 'the game folder is gone');
  });

  test('a chat message written elsewhere arrives live through the hub', async () => {
    const { page } = launcher;
    await page.click('#nav-social');
    await page.click(`#channel-list [data-channel-id="${GENERAL}"]`, { timeout: 30_000 });
    await page.waitForSelector('#message-container [data-message-id]', { timeout: 30_000 });
    const message = `Depuis Windows ${Date.now()}`;
    await postAsBob(world.siteOrigin, GENERAL, message);
    await page.waitForFunction((text) => document.getElementById('message-container').textContent.includes(text), message, { timeout: 30_000 });
    await launcher.screenshot('windows-e2e-chat.png');
  });

  test('a frame drives nothing: its messages never reach the host, the page\'s own still do', async () => {
    const { page } = launcher;
    const before = world.opened().length;
    const outcome = await page.evaluate(async () => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>cadre</p>';
      document.body.appendChild(frame);
      await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      const framed = frame.contentWindow.chrome?.webview;
      framed?.postMessage({ id: 900001, command: 'open_url', args: { url: 'https://example.test/from-frame' } });
      framed?.postMessage({ openLink: 'https://example.test/frame-link' });
      const own = await window.__vhBridge.invokeCommand('check_game_installed', { gameName: 'Nebula Drift' });
      frame.remove();
      return { framedHasWebview: !!framed, own };
    });
    assert.deepEqual(outcome, { framedHasWebview: true, own: false });
    // The page's own call was answered after the frame's messages: had they been taken, they would have run.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(world.opened().slice(before), []);
  });

  test('a navigation away is cancelled, the address goes to the link opener, the page stays', async () => {
    const { page } = launcher;
    await page.evaluate(() => { window.__sameDocument = 42; });
    const before = world.opened().length;
    await page.evaluate(() => setTimeout(() => { location.href = 'https://example.test/elsewhere?from=script'; }, 0));
    await waitFor(() => world.opened().length > before, 30, 'the link opener');
    assert.deepEqual(world.opened().slice(before), ['https://example.test/elsewhere?from=script']);
    await page.evaluate(() => window.open('https://example.test/new-window', '_blank'));
    await waitFor(() => world.opened().length > before + 1, 30, 'the link opener for the new window');
    assert.deepEqual(world.opened().slice(before + 1), ['https://example.test/new-window']);
    assert.equal(new URL(page.url()).origin, PAGE_ORIGIN);
    assert.equal(await page.evaluate(() => window.__sameDocument), 42);
    assert.equal(launcher.browser.contexts()[0].pages().length, 1, 'no second window');
  });

  test('links go to the system off the UI thread: while the system\'s handler keeps the open call waiting, the page is answered', async () => {
    const { page } = launcher;
    const opener = world.blockingOpener();
    // Each way a link leaves the page through the shell's WebView2 handlers; the open call (ShellExecuteW) waits
    // until the handler is released.
    const ways = [
      ['a navigation away', (url) => page.evaluate((to) => { setTimeout(() => { location.href = to; }, 0); }, url)],
      ['the page\'s link message', (url) => page.evaluate((to) => window.chrome.webview.postMessage({ openLink: to }), url)],
    ];
    try {
      for (const [index, [way, open]] of ways.entries()) {
        const url = `http://example.test/slow-handler/${index}`;
        opener.hold();
        await open(url);
        await waitFor(() => opener.lines().includes(`started ${url}`), 60, `the handler to come up for ${way}`);
        // The handler holds the open call. A bridge call needs the UI thread for both the message and its answer.
        const answer = await page.evaluate(() => Promise.race([
          window.__vhBridge.invokeCommand('check_game_installed', { gameName: 'Nebula Drift' }),
          new Promise((resolve) => { setTimeout(() => resolve('no answer within 30 s'), 30_000); }),
        ]));
        assert.equal(answer, false, `${way}: the page is answered while the handler holds the open call`);
        assert.equal(opener.lines().includes(`ended ${url}`), false, `${way}: the handler was still holding the call`);
        opener.release();
        await waitFor(() => opener.lines().includes(`ended ${url}`), 60, `the handler for ${way} to end`);
      }
      assert.equal(new URL(page.url()).origin, PAGE_ORIGIN);
      assert.deepEqual(opener.lines().filter((line) => line.startsWith('started ')),
        ways.map((_, index) => `started http://example.test/slow-handler/${index}`));
    } finally {
      opener.restore();
    }
  });

  test('a reload while a command runs: the old answer reaches the new document under the old key, never as its own', async () => {
    const { page } = launcher;
    // Every answer any later document of this page receives, recorded before the page's own scripts run.
    await page.addInitScript(() => {
      window.__vhAnswers = [];
      window.chrome?.webview?.addEventListener('message', (event) => {
        if (event.data && typeof event.data === 'object' && 'id' in event.data) window.__vhAnswers.push(event.data);
      });
    });
    const downloadUrl = `${world.siteOrigin}/downloads/e2e/${path.basename(world.gameZip)}`;
    // Both documents use id 1, as every new document does; the install answers seconds after the reload.
    await page.evaluate((url) => {
      window.__vhOldDocument = true;
      window.chrome.webview.postMessage({ id: 1, document: 'before-reload', command: 'download_and_install_game',
        args: { gameName: 'Nebula Drift', downloadUrl: url } });
      setTimeout(() => location.reload(), 0);
    }, downloadUrl);
    await waitFor(() => page.evaluate(() => !window.__vhOldDocument && Array.isArray(window.__vhAnswers)).catch(() => false),
      30, 'the new document');
    await page.evaluate(() => window.chrome.webview.postMessage({ id: 1, document: 'after-reload',
      command: 'check_game_installed', args: { gameName: 'Nebula Drift' } }));
    const ours = () => page.evaluate(() => window.__vhAnswers.filter((a) => a.id === 1 && /-reload$/.test(a.document)));
    await waitFor(async () => (await ours()).length >= 2, 120, 'the answers to both documents');
    await new Promise((resolve) => setTimeout(resolve, 500));
    const answers = (await ours()).map(({ document, ok, value }) => ({ document, ok, value: document === 'after-reload' ? value : undefined }));
    assert.deepEqual(answers, [
      { document: 'after-reload', ok: true, value: false },
      { document: 'before-reload', ok: true, value: undefined },
    ]);
    // The page's own calls are untouched; the game is taken away again for the tests that follow.
    await page.waitForSelector('#btn-logout', { timeout: 30_000 });
    assert.equal(await isInstalled(page, NEBULA_NAME), true);
    await page.evaluate(() => window.__vhBridge.invokeCommand('uninstall_game', { gameName: 'Nebula Drift' }));
    assert.equal(await isInstalled(page, NEBULA_NAME), false);
  });

  test('the view is set up for an application: no browser keys, menus, zoom or status bar; its ground the page\'s dark', async () => {
    const { page } = launcher;
    // The double records each setting the shell puts; the last word on each counts.
    const settings = {};
    for (const [, name, value] of fs.readFileSync(launcher.log, 'utf8').matchAll(/webview2-double: setting (\w+) (TRUE|FALSE)/g)) {
      settings[name] = value;
    }
    const wanted = {
      AreBrowserAcceleratorKeysEnabled: 'FALSE', // F5, Ctrl+R, Ctrl+P, Ctrl+F, Alt+Left
      IsStatusBarEnabled: 'FALSE', // no address bubble over links
      AreDefaultContextMenusEnabled: 'FALSE',
      IsZoomControlEnabled: 'FALSE',
    };
    assert.deepEqual(Object.fromEntries(Object.keys(wanted).map((name) => [name, settings[name]])), wanted);

    // The ground is Chromium's real default background, seen once the page steps aside: no background, nothing shown.
    const hide = (hidden) => page.evaluate((on) => {
      for (const element of [document.documentElement, document.body]) {
        if (on) element.style.setProperty('background', 'transparent', 'important');
        else element.style.removeProperty('background');
      }
      if (on) document.body.style.setProperty('visibility', 'hidden', 'important');
      else document.body.style.removeProperty('visibility');
    }, hidden);
    await hide(true);
    const shot = (await page.screenshot()).toString('base64');
    await hide(false);
    const pixels = await page.evaluate(async (png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      return [at(2, 2), at(image.width - 3, image.height - 3)];
    }, shot);
    // Opposite corners: Chromium's own ground is white, the page's rgb(10,10,10).
    assert.deepEqual(pixels, [[10, 10, 10], [10, 10, 10]]);
  });

  test('coming back to the window from another program, the keys go to the page again (MoveFocus)', async () => {
    // The double writes a line for each MoveFocus the shell makes.
    const focusMoves = () => fs.readFileSync(launcher.log, 'utf8').match(/webview2-double: move focus PROGRAMMATIC/g)?.length ?? 0;
    const before = focusMoves();
    const switched = await launcher.switchAwayAndBack();
    assert.equal(switched.status, 0, `the window went to the background and came back (${switched.said})`);
    await waitFor(() => focusMoves() > before, 30, 'the focus to be moved into the web view');
    assert.equal(await isInstalled(launcher.page, NEBULA_NAME), false, 'the page still answers');
  });

  test('after the browser process ends, the view is made again: the page comes back and the bridge answers', async () => {
    const gone = launcher.browserProcess();
    assert.ok(gone, 'the browser process of the view is found');
    await launcher.browser.close().catch(() => {});
    process.kill(gone, 'SIGKILL');
    await waitFor(() => {
      const now = launcher.browserProcess();
      return now && now !== gone;
    }, 120, 'a new browser process');
    await launcher.attach();
    const { page } = launcher;
    assert.equal(new URL(page.url()).origin, PAGE_ORIGIN);
    await page.waitForSelector('#login-form, #btn-logout', { timeout: 30_000 });
    assert.equal(await isInstalled(page, NEBULA_NAME), false);
    assert.equal(launcher.child.exitCode, null, 'the launcher itself runs on');
    // A killed browser may not have written its latest cookies: the tests that follow want Alice signed in.
    if (await page.$('#login-form')) await signIn(page, ALICE, { remember: true });
  });

  test('after a renderer crash the window shows its notice, "Recharger" brings the page back, the bridge answers', async () => {
    const { page } = launcher;
    const session = await page.context().newCDPSession(page);
    session.send('Page.crash').catch(() => {});
    // The notice is the window's own (the web view is hidden behind it): pressed as a user would.
    const pressed = await launcher.pressWindowButton('Recharger');
    assert.equal(pressed.status, 0, `the notice's button was found and pressed (saw ${JSON.stringify(pressed.texts)})`);
    assert.ok(pressed.texts.includes("La page du lanceur s'est arrêtée de manière inattendue."),
      `the notice says what happened: ${JSON.stringify(pressed.texts)}`);
    await launcher.reconnect();
    await launcher.page.waitForSelector('#btn-logout', { timeout: 30_000 });
    assert.equal(await isInstalled(launcher.page, NEBULA_NAME), false);
    await launcher.screenshot('windows-e2e-after-reload.png');
  });

  test('a renderer crash while an install downloads: after "Recharger" the install ends, answers and events reach the new page', async () => {
    let { page } = launcher;
    await page.click('#nav-store');
    await page.click('#nav-library');
    await page.waitForSelector(`#btn-install-${NEBULA}`, { timeout: 30_000 });
    await watchInstall(page, NEBULA);
    await page.click(`#btn-install-${NEBULA}`);
    // Progress events are streaming into the page when its renderer goes.
    await waitFor(() => page.evaluate(() => window.__vhInstallSeen.widths.some((w) => parseFloat(w) > 0)), 30, 'the download to start');
    assert.notEqual(await isInstalled(page, NEBULA_NAME), true, 'the download is still running');
    const session = await page.context().newCDPSession(page);
    session.send('Page.crash').catch(() => {});
    assert.equal((await launcher.pressWindowButton('Recharger')).status, 0, 'the notice offered "Recharger"');
    await launcher.reconnect();
    page = launcher.page;
    await page.waitForSelector('#btn-logout', { timeout: 30_000 });
    // The host finished the install the old page started, and answers the new page.
    await waitFor(async () => (await isInstalled(page, NEBULA_NAME)) === true, 120, 'the install begun before the crash to end');
    const folder = path.join(world.gameLibrary, 'Nebula Drift');
    assert.ok(fs.existsSync(path.join(folder, 'data/textures.bin')));

    // Events still flow: an uninstall and a new install from the new page show their progress in it.
    await page.click('#nav-store');
    await page.click('#nav-library');
    await page.click(`#btn-uninstall-${NEBULA}`, { timeout: 30_000 });
    await page.click('#modal-confirm', { timeout: 10_000 });
    await waitFor(async () => (await statusOf(page, NEBULA)) === 'Installer', 60, 'the card to read Installer again');
    await watchInstall(page, NEBULA);
    await page.click(`#btn-install-${NEBULA}`);
    await page.waitForSelector(`#btn-launch-${NEBULA}`, { timeout: 120_000 });
    const seen = await page.evaluate(() => window.__vhInstallSeen);
    assert.equal(parseFloat(seen.widths.at(-1)), 100, `the bar ends full: ${seen.widths}`);
    assert.deepEqual(seen.phases, ['Téléchargement...', 'Extraction...']);
    assert.equal(await launcher.close(), 0, 'the launcher still ends normally');
    launcher = null;
  });
});
