// User task: editing one's profile (name, biography, privacy, notifications, picture) and viewing profile cards.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import zlib from 'node:zlib';
import { SITE_ORIGIN, closePage, openBrowser, openPage, standin } from './harness.mjs';

/** A valid 2x2 PNG, built here so the test needs no file. */
function tinyPng() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8); head.writeUInt32BE(data.length); head.write(type, 4);
    const tail = Buffer.alloc(4); tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.from([0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0]);
  const rows = Buffer.from([0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255]);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

describe('profile', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  /** Resolves with the multipart body the page sends to the profile update. */
  const profileRequest = (page) =>
    page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/user/profile/update` && r.method() === 'POST').then((r) => r.postDataBuffer().toString('latin1'));

  const openEditor = async (page) => {
    await page.click('#user-profile-trigger');
    await page.waitForSelector('#profile-edit-form');
  };

  test('the dialog shows the user\'s values; defaults for a user without settings', async () => {
    const alice = await openPage(browser, { as: 'alice' });
    await openEditor(alice);
    assert.equal(await alice.inputValue('#profile-username'), 'Alice');
    assert.equal(await alice.inputValue('#profile-bio'), 'Pilote d\'essai du launcher.');
    assert.equal(await alice.getAttribute('#profile-preview', 'src'), `${SITE_ORIGIN}/uploads/avatars/alice.png`);
    assert.deepEqual(await alice.$$eval('#notif-email, #notif-push, #notif-desktop', (els) => els.map((e) => e.checked)), [true, false, true]);
    await closePage(alice);

    const bob = await openPage(browser, { as: 'bob' });
    await openEditor(bob);
    assert.deepEqual(await bob.$$eval('#notif-email, #notif-push, #notif-desktop', (els) => els.map((e) => e.checked)), [true, true, true]);
    assert.equal(await bob.textContent('#profile-preview-placeholder'), 'B');
    await closePage(bob);

    const carol = await openPage(browser, { as: 'carol' });
    await openEditor(carol);
    assert.equal(await carol.isChecked('#profile-show-online'), false);
    assert.equal(await carol.isChecked('#profile-allow-friends'), true);
    await closePage(carol);
  });

  test('saving without a picture sends no avatar field, then refreshes the shell from the service', async () => {
    const page = await openPage(browser, { as: 'bob' });
    await openEditor(page);
    await page.fill('#profile-username', 'Bobby');
    await page.fill('#profile-bio', 'Nouveau');
    await page.click('label:has(#notif-push)');
    const sent = profileRequest(page);
    await page.click('#profile-edit-form button[type="submit"]');
    const body = await sent;
    assert.ok(!body.includes('name="avatar"'));
    for (const [field, value] of [['username', 'Bobby'], ['bio', 'Nouveau'], ['showOnlineStatus', 'true'], ['notificationSettings', '{"email":true,"push":false,"desktop":true}']]) {
      assert.ok(body.includes(`name="${field}"\r\n\r\n${value}\r\n`), `${field} sent as ${value}`);
    }
    await page.waitForSelector('#notification-container >> text=Profil mis à jour avec succès');
    await page.waitForSelector('#profile-edit-modal', { state: 'detached' });
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    assert.equal(await page.textContent('#sidebar-username'), 'Bobby');
    assert.equal(await page.evaluate(() => window.user.bio), 'Nouveau');
    await closePage(page);
  });

  // Chromium does not expose multipart bodies that carry a file, so the field order is checked by the unit tests.
  test('a chosen picture is previewed at once, stored by the service and shown from it after saving', async () => {
    const page = await openPage(browser, { as: 'bob' });
    await openEditor(page);
    const chooser = page.waitForEvent('filechooser');
    await page.click('#avatar-upload-trigger');
    await (await chooser).setFiles({ name: 'me.png', mimeType: 'image/png', buffer: tinyPng() });
    await page.waitForSelector('#profile-preview');
    assert.match(await page.getAttribute('#profile-preview', 'src'), /^data:image\/png;base64,/);
    await page.click('#profile-edit-form button[type="submit"]');
    await page.waitForSelector('#sidebar-avatar-container img');
    const src = await page.getAttribute('#sidebar-avatar-container img', 'src');
    assert.match(src, new RegExp(`^${SITE_ORIGIN.replace(/[.]/g, '\\.')}/uploads/avatars/2-[0-9a-f]+\\.png$`));
    assert.ok(await page.$eval('#sidebar-avatar-container img', (img) => img.decode().then(() => img.naturalWidth === 2)));
    await closePage(page);
  });

  test('a refused save shows the service\'s message and keeps the dialog open with what was typed', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await openEditor(page);
    await page.fill('#profile-username', 'x'.repeat(40));
    await page.fill('#profile-bio', 'garde-moi');
    await page.click('#profile-edit-form button[type="submit"]');
    await page.waitForSelector('#notification-container >> text=Le nom d\'affichage ne doit pas dépasser 32 caractères.');
    await page.waitForSelector('#loading-modal', { state: 'detached' });
    assert.equal(await page.isVisible('#profile-edit-form'), true);
    assert.equal(await page.inputValue('#profile-bio'), 'garde-moi');
    assert.equal(await page.textContent('#sidebar-username'), 'Alice');
    await closePage(page);
  });

  test('a save whose reply is not JSON reports the reply handler\'s text', async () => {
    await standin.fault({ path: '/api/user/profile/update', status: 502, contentType: 'text/html', body: '<h1>Bad gateway</h1>' });
    const page = await openPage(browser, { as: 'alice' });
    await openEditor(page);
    await page.click('#profile-edit-form button[type="submit"]');
    await page.waitForSelector('#notification-container >> text=Le serveur a retourné une erreur (502).');
    assert.equal(await page.isVisible('#profile-edit-form'), true);
    await closePage(page);
  });

  test('"Annuler" and a click beside the panel close the dialog without saving', async () => {
    const page = await openPage(browser, { as: 'alice' });
    let saves = 0;
    page.on('request', (r) => { if (r.url().endsWith('/api/user/profile/update')) saves++; });
    await openEditor(page);
    await page.fill('#profile-username', 'Changed');
    await page.click('#profile-edit-cancel');
    await page.waitForSelector('#profile-edit-modal', { state: 'detached' });
    await openEditor(page);
    assert.equal(await page.inputValue('#profile-username'), 'Alice');
    await page.mouse.click(5, 5);
    await page.waitForSelector('#profile-edit-modal', { state: 'detached' });
    assert.equal(saves, 0);
    await closePage(page);
  });

  test('a save in the social view refreshes the header avatar in place instead of rebuilding the shell', async () => {
    const page = await openPage(browser, { as: 'bob' });
    await page.click('#nav-social');
    await page.waitForSelector('#header-avatar-container');
    assert.equal((await page.textContent('#header-avatar-container')).trim(), 'B');
    await page.evaluate(() => { document.getElementById('social-back-btn').dataset.marker = 'kept'; });
    await page.click('#header-avatar-container');
    await page.click('#profile-menu >> text=Mon Profil');
    await page.fill('#profile-username', 'Zed');
    await page.click('#profile-edit-form button[type="submit"]');
    await page.waitForSelector('#notification-container >> text=Profil mis à jour avec succès');
    await page.waitForFunction(() => document.getElementById('header-avatar-container').textContent.trim() === 'Z');
    assert.equal(await page.getAttribute('#social-back-btn', 'data-marker'), 'kept', 'the social screen was not rebuilt');
    assert.equal(await page.textContent('#sidebar-username'), 'Zed');
    await closePage(page);
  });

  test('the profile card shows name, presence and biography, with fallbacks', async () => {
    const page = await openPage(browser, { as: 'alice' });
    await page.waitForSelector('#sidebar-username');
    await page.evaluate(() => window.showProfileViewModal({ username: 'Dana', status: 'idle', bio: 'Bonjour', avatar: 'https://cdn.invalid/d.png' }));
    await page.waitForSelector('#profile-view-close');
    const card = await page.textContent('#profile-view-modal');
    for (const text of ['Dana', 'Hors-ligne', 'Biographie', 'Bonjour', 'Fermer le profil']) assert.ok(card.includes(text), text);
    assert.equal(await page.getAttribute('#profile-view-modal img', 'src'), 'https://cdn.invalid/d.png');
    await page.click('#profile-view-close');
    await page.waitForSelector('#profile-view-modal', { state: 'detached' });

    await page.evaluate(() => window.showProfileViewModal({ username: '', status: 'online', bio: '' }));
    const empty = await page.textContent('#profile-view-modal');
    for (const text of ['Utilisateur', 'Connecté', 'Aucune biographie disponible']) assert.ok(empty.includes(text), text);
    assert.equal((await page.textContent('#profile-view-modal .text-4xl')).trim(), 'U');
    await closePage(page);
  });
});
