// The stand-in's catalogue, profile and file routes: the data the page's views and the host's downloads rely on.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { buildZip } from '../lib/zip.mjs';
import { multipart, signIn, startForTest } from './helpers.mjs';

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

describe('catalogue and profile', () => {
  let standin;
  let alice;
  let bob;
  before(async () => {
    standin = await startForTest();
    alice = (await signIn(standin, 'alice@varnholt.test', 'alice-demo')).cookie;
    bob = (await signIn(standin, 'bob@varnholt.test', 'bob-demo')).cookie;
  });
  after(async () => { await standin?.stop(); });

  test('the store shows ownership per user and never the download paths', async () => {
    const games = (await standin.request('GET', '/api/games', { cookie: alice })).json;
    assert.deepEqual(games.filter((g) => g.isOwned).map((g) => g.title), ['Nebula Drift', 'Iron Hollow', 'Void Courier', 'Frostline Relay']);
    assert.ok(games.every((g) => !('exeFile' in g)));
    const anonymous = (await standin.request('GET', '/api/games')).json;
    assert.ok(anonymous.every((g) => g.isOwned === false));
  });

  test('the library holds archive, installer and file-less items, and every listed file downloads', async () => {
    const library = (await standin.request('GET', '/api/user/library', { cookie: alice })).json;
    assert.deepEqual(library.map((g) => [g.title, g.exeFile]), [
      ['Nebula Drift', '/downloads/nebula-drift.zip'],
      ['Iron Hollow', '/downloads/iron-hollow-setup.exe'],
      ['Void Courier', undefined],
      ['Frostline Relay', '/downloads/frostline-relay.zip'],
    ]);
    for (const item of library.filter((g) => g.exeFile)) {
      const file = await standin.request('GET', item.exeFile);
      assert.equal(file.status, 200);
      assert.equal(Number(file.headers['content-length']), file.buffer.length);
    }
  });

  test('claiming a free item adds it once; paid or unknown items are refused', async () => {
    const claim = (gameId) => standin.request('POST', '/api/claim-free-game', { cookie: bob, body: { gameId } });
    assert.equal((await claim(3)).status, 200);
    assert.ok((await standin.request('GET', '/api/user/library', { cookie: bob })).json.some((g) => g.id === 3));
    assert.equal((await claim(3)).status, 409);
    assert.equal((await claim(4)).json.error, 'Ce jeu n\'est pas gratuit');
    assert.equal((await claim(999)).status, 404);
    assert.equal((await claim('1 OR 1=1')).status, 404);
  });

  test('a checkout gives a page address on the service; paying there adds the item to the library', async () => {
    const checkout = await standin.request('POST', '/api/checkout/stripe', { cookie: bob, body: { gameId: 4 } });
    assert.match(checkout.json.url, new RegExp(`^${standin.origin}/checkout/[0-9a-f]{32}/$`));
    const pagePath = checkout.json.url.slice(standin.origin.length);
    const page = await standin.request('GET', pagePath);
    assert.match(page.text, /Starlight Tactics/);
    await standin.request('POST', `${pagePath}pay`);
    assert.ok((await standin.request('GET', '/api/user/library', { cookie: bob })).json.some((g) => g.id === 4));
    assert.equal((await standin.request('POST', '/api/checkout/stripe', { cookie: bob, body: { gameId: 4 } })).status, 409);
    assert.equal((await standin.request('POST', '/api/checkout/stripe', { cookie: bob, body: { gameId: 2 } })).json.error, 'Ce jeu est gratuit');
    assert.equal((await standin.request('POST', '/api/checkout/stripe', { cookie: bob, body: { gameId: 5 } })).json.error, 'Ce jeu n\'est pas disponible');
  });

  test('a profile update stores a picture, serves it back as an image, and applies the fields', async () => {
    const form = multipart({
      avatar: { filename: 'me.png', type: 'image/png', data: PNG },
      username: 'Bobby', bio: 'Salut', showOnlineStatus: 'false', allowFriendRequests: 'true',
      notificationSettings: '{"email":false,"push":true,"desktop":false}',
    });
    const reply = await standin.request('POST', '/api/user/profile/update', { cookie: bob, body: form.body, headers: { 'Content-Type': form.contentType } });
    assert.equal(reply.status, 200);
    const user = reply.json.user;
    assert.match(user.avatar, /^\/uploads\/avatars\/2-[0-9a-f]{12}\.png$/);
    assert.deepEqual([user.username, user.bio, user.showOnlineStatus, user.allowFriendRequests, user.notificationSettings],
      ['Bobby', 'Salut', false, true, { email: false, push: true, desktop: false }]);
    const image = await standin.request('GET', user.avatar);
    assert.equal(image.headers['content-type'], 'image/png');
    assert.ok(image.buffer.equals(PNG));
    assert.ok(fs.existsSync(path.join(standin.stateDir, 'uploads', user.avatar.slice('/uploads/'.length))), 'kept under --state');
  });

  test('profile updates are checked: no empty name, only real images, JSON accepted', async () => {
    const send = (fields) => {
      const form = multipart(fields);
      return standin.request('POST', '/api/user/profile/update', { cookie: alice, body: form.body, headers: { 'Content-Type': form.contentType } });
    };
    assert.deepEqual((await send({ username: '   ' })).json, { error: 'Le nom d\'affichage est obligatoire.' });
    const disguised = await send({ avatar: { filename: 'x.png', type: 'image/png', data: Buffer.from('<svg onload=alert(1)>') } });
    assert.deepEqual(disguised.json, { error: 'Format d\'image non pris en charge.' });
    const json = await standin.request('POST', '/api/user/profile/update', { cookie: alice, body: { bio: 'en JSON', showOnlineStatus: false } });
    assert.equal(json.json.user.bio, 'en JSON');
    assert.equal(json.json.user.showOnlineStatus, false);
  });

  test('uploads cannot be read outside the upload folder', async () => {
    fs.writeFileSync(path.join(standin.stateDir, 'secret.txt'), 'secret');
    for (const probe of ['/uploads/../secret.txt', '/uploads/%2e%2e/secret.txt', '/uploads/..%2fsecret.txt']) {
      const reply = await standin.request('GET', probe);
      assert.notEqual(reply.text, 'secret', probe);
    }
  });

  test('presence changes are stored and announced on the event bus', async () => {
    const seen = [];
    standin.services.bus.once('presence', (event) => seen.push(event));
    const reply = await standin.request('POST', '/api/chat/status', { cookie: alice, body: { status: 'offline', activity: null } });
    assert.equal(reply.status, 200);
    assert.deepEqual(seen, [{ userId: 1, status: 'offline', currentActivity: null }]);
    assert.equal((await standin.request('POST', '/api/chat/status', { cookie: alice, body: { status: 'busy' } })).status, 400);
  });
});

describe('demo archives', () => {
  const zipInfo = (file) => JSON.parse(execFileSync('python3', ['-c', `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, i.external_attr >> 16, i.compress_type, z.read(i).decode('utf8', 'replace')] for i in z.infolist()]))
`, file], { encoding: 'utf8' }));

  test('the ZIP writer produces archives a standard reader accepts, with Unix modes and both methods', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-zip-'));
    const file = path.join(dir, 'a.zip');
    fs.writeFileSync(file, buildZip([
      { name: 'run.exe', data: '#!/bin/sh\necho hi\n', mode: 0o755, method: 'store' },
      { name: 'dir/', mode: 0o755 },
      { name: 'dir/été.txt', data: 'x'.repeat(5000), method: 'deflate' },
      { name: 'empty.txt', data: '' },
    ]));
    const entries = zipInfo(file);
    assert.deepEqual(entries.map(([name, mode, method]) => [name, mode, method]), [
      ['run.exe', 0o100755, 0], ['dir/', 0o040755, 0], ['dir/été.txt', 0o100644, 8], ['empty.txt', 0o100644, 8],
    ]);
    assert.equal(entries[2][3], 'x'.repeat(5000));
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the game installer creates the game folder with an executable where discovery looks', async () => {
    const standin = await startForTest();
    try {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-home-'));
      const installer = path.join(home, 'setup_Iron Hollow.exe');
      fs.writeFileSync(installer, (await standin.request('GET', '/downloads/iron-hollow-setup.exe')).buffer, { mode: 0o755 });
      execFileSync(installer, [], { env: { ...process.env, HOME: home } });
      const game = path.join(home, 'Games', 'Varnholt', 'Iron Hollow', 'IronHollow.exe');
      assert.ok(fs.statSync(game).mode & 0o100);
      execFileSync(game, [], { env: { ...process.env, HOME: home } });
      assert.match(fs.readFileSync(path.join(home, '.local', 'state', 'varnholt-demo', 'runs.log'), 'utf8'), /Iron Hollow ran/);
      fs.rmSync(home, { recursive: true, force: true });
    } finally {
      await standin.stop();
    }
  });
});

test('the command line prints the chosen port first, then serves on it', async () => {
  const server = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-standin-cli-'));
  const child = spawn(process.execPath, [server, '--port', '0', '--state', stateDir], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const first = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no first line')), 30_000);
      readline.createInterface({ input: child.stdout }).once('line', (line) => { clearTimeout(timer); resolve(JSON.parse(line)); });
    });
    assert.ok(first.port > 0);
    assert.equal(first.origin, `https://127.0.0.1:${first.port}`);
    const ca = fs.readFileSync(first.ca);
    const https = await import('node:https');
    const status = await new Promise((resolve, reject) => {
      https.get(`${first.origin}/Images/vh.png`, { ca }, (res) => { res.resume(); resolve([res.statusCode, res.headers['content-type']]); }).on('error', reject);
    });
    assert.deepEqual(status, [200, 'image/png']);
  } finally {
    child.kill('SIGTERM');
    fs.rmSync(stateDir, { recursive: true, force: true });
  }
});
