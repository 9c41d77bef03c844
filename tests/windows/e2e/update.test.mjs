// A game updated and repaired by the Windows launcher under wine, on the WebView2 runtime double, through WinHTTP:
// Frostline Relay installed, its second version put up by the stand-in, "Mettre à jour" after a reload fetches only
// parts of the new archive and leaves exactly its files beside the user's own; a deleted file is found by
// "Vérifier les fichiers" and "Réparer" brings it back.
//
//   node --test tests/windows/e2e/update.test.mjs      (after scripts/build-windows.sh; 61-windows-e2e runs it)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { ALICE, REPO, World, signIn, statusOf, waitFor } from './harness.mjs';

const FROSTLINE = 8;
const ARCHIVE_PATH = '/downloads/frostline-relay.zip';

const ca = () => fs.readFileSync(path.join(execFileSync('bash', [path.join(REPO, 'scripts/test-ca.sh'), 'ensure'], { encoding: 'utf8' }).trim(), 'ca.crt'));

/** One request to the stand-in, straight (test control, or the archive as any client gets it). */
const call = (origin, method, target, body) => new Promise((resolve, reject) => {
  const request = https.request(new URL(target, origin), { method, ca: ca(), headers: body ? { 'Content-Type': 'application/json' } : {} }, (reply) => {
    const chunks = [];
    reply.on('data', (chunk) => chunks.push(chunk));
    reply.on('end', () => resolve(Buffer.concat(chunks)));
  });
  request.on('error', reject);
  request.end(body ? JSON.stringify(body) : undefined);
});

/** The files of a ZIP archive (not its folders) by name, with their CRC-32, from its central directory. */
function archiveFiles(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = zip.readUInt32LE(end + 16);
  const files = {};
  for (let count = zip.readUInt16LE(end + 10); count > 0; count -= 1) {
    const nameLength = zip.readUInt16LE(at + 28);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    if (!name.endsWith('/')) files[name] = zip.readUInt32LE(at + 16);
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return files;
}

/** Every file under `folder` by relative path with '/', with its CRC-32. */
function filesUnder(folder) {
  const files = {};
  for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    files[path.relative(folder, full).split(path.sep).join('/')] = zlib.crc32(fs.readFileSync(full));
  }
  return files;
}

const has = (page, css) => page.evaluate((selector) => Boolean(document.querySelector(selector)), css);

describe('updates and repairs, under wine on the WebView2 runtime double', { concurrency: false }, () => {
  let world;
  let launcher;
  before(async () => {
    world = await World.start({ logRequests: true, standinArgs: ['--update-demo-mib', '4', '--test-control'] });
  });
  after(async () => {
    await launcher?.kill();
    await world?.stop();
  });

  const toVersion = (version) => call(world.siteOrigin, 'POST', '/__standin/update-demo', { version });
  const archiveRequests = (since) => world.requests().slice(since).filter((r) => r.method === 'GET' && r.path === ARCHIVE_PATH);
  const showLibrary = async (page) => {
    await page.waitForSelector('#login-form, #btn-logout', { timeout: 30_000 });
    if (await has(page, '#login-form')) await signIn(page, ALICE);
    await page.click('#nav-library');
    await page.waitForSelector(`#game-status-container-${FROSTLINE}`, { timeout: 30_000 });
  };
  const chooseFromMenu = async (page, label) => {
    await page.click(`#btn-menu-${FROSTLINE}`);
    await page.waitForSelector('[role=menuitem]', { timeout: 10_000 });
    await page.evaluate((wanted) => [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === wanted).click(), label);
  };

  test('"Mettre à jour" fetches only parts, ends with exactly the new files; "Réparer" brings a deleted file back', async () => {
    await toVersion(2);
    const second = archiveFiles(await call(world.siteOrigin, 'GET', ARCHIVE_PATH));
    await toVersion(1);
    const first = archiveFiles(await call(world.siteOrigin, 'GET', ARCHIVE_PATH));
    const game = path.join(world.gameLibrary, 'Frostline Relay');

    launcher = await world.launch('update');
    const { page } = launcher;
    await showLibrary(page);
    await waitFor(async () => (await statusOf(page, FROSTLINE)) === 'Installer', 60, 'Installer');
    await page.click(`#btn-install-${FROSTLINE}`);
    await page.waitForSelector(`#btn-launch-${FROSTLINE}`, { timeout: 120_000 });
    assert.deepEqual(filesUnder(game), first);
    fs.mkdirSync(path.join(game, 'saves'));
    fs.writeFileSync(path.join(game, 'saves', 'slot1.sav'), 'niveau 12');

    await toVersion(2);
    await page.reload();
    await showLibrary(page);
    await page.waitForSelector(`#btn-update-${FROSTLINE}`, { timeout: 60_000 });
    assert.match(await page.textContent(`#update-size-${FROSTLINE}`), /^1[.,]\d+ Mo à télécharger$/);
    await launcher.screenshot('windows-e2e-update-offered.png');
    let since = world.requests().length;
    await page.click(`#btn-update-${FROSTLINE}`);
    await waitFor(async () => (await has(page, `#btn-launch-${FROSTLINE}`)) && !(await has(page, `#btn-update-${FROSTLINE}`)),
      120, 'Lancer alone after the update');
    const expected = { ...second, 'saves/slot1.sav': zlib.crc32('niveau 12') };
    assert.deepEqual(filesUnder(game), expected, 'the new archive\'s files and the user\'s own, nothing else');
    const asked = archiveRequests(since);
    assert.ok(asked.length > 0 && asked.every((r) => r.range), `only parts were asked for: ${JSON.stringify(asked)}`);

    fs.rmSync(path.join(game, 'config', 'defaults.txt'));
    await chooseFromMenu(page, 'Vérifier les fichiers');
    await page.waitForSelector(`#btn-repair-${FROSTLINE}`, { timeout: 60_000 });
    assert.match(await page.textContent(`#verify-note-${FROSTLINE}`), /config\/defaults\.txt/);
    since = world.requests().length;
    await page.click(`#btn-repair-${FROSTLINE}`);
    await waitFor(async () => fs.existsSync(path.join(game, 'config', 'defaults.txt')) && (await has(page, `#btn-launch-${FROSTLINE}`)),
      120, 'the repair done');
    assert.deepEqual(filesUnder(game), expected);
    assert.ok(archiveRequests(since).every((r) => r.range));
  });
});
