// User task: reading and writing in a channel and in a private conversation, sending a picture, inserting emoji.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, standin } from './harness.mjs';
import { openSocial, shownMessages, tinyPng, waitForConsole } from './social-helpers.mjs';

describe('social screen: messaging', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('the history shows oldest at the top, groups an author\'s close messages and formats the text', async () => {
    const page = await openSocial(browser, 'alice');
    const messages = await shownMessages(page);
    assert.deepEqual(messages.map((m) => [m.author, m.continuation]), [['Alice', false], ['Bob', false], [null, true], ['Alice', false]]);
    assert.equal(messages[2].content, 'Je serai là vers 21h.');
    // Newest at the bottom: the reversed column's first child is the newest message.
    assert.ok((await page.$eval('#message-container', (el) => el.firstElementChild.textContent)).includes('Le lien du tournoi'));
    assert.equal(await page.textContent('#message-container strong'), 'Veilleurs');
    assert.equal(await page.getAttribute('#message-container a', 'href'), 'https://varnholt.test/tournoi');
    assert.equal(await page.getAttribute('#message-container a', 'target'), '_blank');
    // Hour and minute, two digits each, in the runtime's own format (e.g. "09:05" or "09:05 AM").
    assert.match(await page.textContent('#message-container .message-row:last-child .msg-time'), /^\d{2}:\d{2}\b/);
    // An author's avatar opens the profile card.
    await page.click('#message-container .message-row:first-child .msg-avatar');
    await page.waitForSelector('#profile-view-modal >> text=Alice');
    await closePage(page);
  });

  test('Enter sends once (the echo is ignored), Shift+Enter adds a line, spaces only are not sent, a failure gives the text back', async () => {
    const page = await openSocial(browser, 'alice');
    const sent = [];
    page.on('request', (r) => { if (r.url().startsWith(`${SITE_ORIGIN}/api/chat/send/`)) sent.push(r.postDataJSON()); });

    await page.fill('#chat-input', '   ');
    await page.press('#chat-input', 'Enter');
    assert.equal(await page.inputValue('#chat-input'), '   ');

    await page.fill('#chat-input', '');
    await page.type('#chat-input', 'ligne <b>1</b>');
    await page.press('#chat-input', 'Shift+Enter');
    await page.type('#chat-input', 'ligne 2');
    const before = page.consoleLines.length;
    await page.press('#chat-input', 'Enter');
    await page.waitForSelector('#message-container .message-row:first-child >> text=ligne 2');
    assert.equal(await page.inputValue('#chat-input'), '');
    assert.deepEqual(sent, [{ content: 'ligne <b>1</b>\nligne 2', attachment: null }]);
    // The line break is drawn as a line break and the typed markup as text.
    const first = page.locator('#message-container .message-row:first-child .msg-content');
    assert.equal(await first.locator('br').count(), 1);
    assert.equal(await first.locator('b').count(), 0);
    assert.equal(await first.textContent(), 'ligne <b>1</b>ligne 2');
    // Its real-time echo arrives and changes nothing.
    await waitForConsole(page, 'Mercure event received:', before);
    assert.equal(await page.locator('#message-container .msg-content', { hasText: 'ligne 2' }).count(), 1);

    // A refused send puts the text back and re-enables the button.
    await page.route(`${SITE_ORIGIN}/api/chat/send/101`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"non"}' }));
    await page.fill('#chat-input', 'perdu ?');
    await page.click('#btn-send-message');
    await page.waitForFunction(() => document.getElementById('chat-input').value === 'perdu ?');
    assert.equal(await page.isEnabled('#btn-send-message'), true);
    assert.doesNotMatch(await page.getAttribute('#btn-send-message', 'class'), /animate-pulse/);
    assert.ok(page.consoleLines.some((l) => l.text.startsWith('Erreur envoi message:')));
    await closePage(page);
  });

  test('the composer grows with its lines up to 15rem', async () => {
    const page = await openSocial(browser, 'alice');
    const height = () => page.$eval('#chat-input', (el) => el.getBoundingClientRect().height);
    const start = await height();
    await page.click('#chat-input');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Enter');
    const grown = await height();
    assert.ok(grown > start, `${grown} > ${start}`);
    for (let i = 0; i < 30; i++) await page.keyboard.press('Shift+Enter');
    assert.ok(await height() <= 240.5);
    await closePage(page);
  });

  test('typing leaves the message list untouched; the composer follows its lines both ways, long lines included', async () => {
    const page = await openSocial(browser, 'alice');
    await page.evaluate(() => {
      window.__listChanges = 0;
      window.__firstRow = document.querySelector('#message-container .message-row');
      new MutationObserver((records) => { window.__listChanges += records.length; })
        .observe(document.getElementById('message-container'), { childList: true, subtree: true, attributes: true, characterData: true });
    });
    const height = () => page.$eval('#chat-input', (el) => el.getBoundingClientRect().height);
    await page.click('#chat-input');
    const oneLine = await height();
    await page.keyboard.type('un message tapé touche par touche');
    assert.equal(await height(), oneLine);
    // A line longer than the composer is wide wraps, and the composer grows with it.
    await page.keyboard.type(' et encore'.repeat(30));
    const wrapped = await height();
    assert.ok(wrapped > oneLine, `${wrapped} > ${oneLine}`);
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.press('Shift+Enter');
    assert.ok(await height() > wrapped);
    // Deleting gives the height back.
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('court');
    assert.equal(await height(), oneLine);
    assert.deepEqual(await page.evaluate(() => [window.__listChanges,
      window.__firstRow === document.querySelector('#message-container .message-row')]), [0, true]);
    await closePage(page);
  });

  test('a private conversation opens from a friend card and sends to the friend; files are ignored there', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('#btn-friends-panel');
    await page.waitForSelector('.friend-card[data-friend-id="2"]');
    await page.click('.friend-card[data-friend-id="2"] [data-role="dm"]');
    await page.waitForSelector('#current-channel-name >> text=@Bob');
    assert.equal(await page.getAttribute('#chat-input', 'placeholder'), 'Envoyer un message privé à @Bob...');
    assert.equal(await page.evaluate(() => [window.currentChannelId, window.currentPrivateUserId].join()), ',2');
    await page.waitForSelector('#message-container >> text=Oui, je la teste en ce moment.');
    assert.deepEqual((await shownMessages(page)).map((m) => m.author), ['Bob', 'Alice']);

    const sent = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/chat/private/send/2`);
    await page.fill('#chat-input', 'Message privé');
    await page.press('#chat-input', 'Enter');
    assert.deepEqual((await sent).postDataJSON(), { content: 'Message privé', attachment: null });
    await page.waitForSelector('#message-container .message-row:first-child >> text=Message privé');

    let uploads = 0;
    page.on('request', (r) => { if (r.url().endsWith('/api/chat/upload')) uploads += 1; });
    await page.setInputFiles('#file-upload', { name: 'a.png', mimeType: 'image/png', buffer: tinyPng() });
    await page.waitForTimeout(300);
    assert.equal(uploads, 0);

    // The title's "←" goes back to the friends panel.
    await page.click('#current-channel-name button');
    await page.waitForSelector('#friends-content');
    assert.equal(await page.textContent('#current-channel-name'), 'Amis & Social');
    assert.match(await page.getAttribute('.friend-card[data-friend-id="2"]', 'class'), /friend-card-active/);
    await closePage(page);
  });

  test('a picture is uploaded alone, then posted as a file message that shows through its live event', async () => {
    const page = await openSocial(browser, 'alice');
    // The multipart body is not visible to the test from outside: the page's own fetch records the form's parts.
    await page.evaluate(() => {
      const original = window.fetch;
      window.__forms = [];
      window.fetch = (url, options) => {
        if (options?.body instanceof FormData) window.__forms.push({ url: String(url), parts: [...options.body.keys()], name: options.body.get('file')?.name });
        return original(url, options);
      };
    });
    await page.fill('#chat-input', 'Voici la capture');
    await page.press('#chat-input', 'Enter');
    await page.waitForSelector('#message-container .message-row:first-child >> text=Voici la capture');
    const post = page.waitForRequest((r) => r.url() === `${SITE_ORIGIN}/api/chat/send/101` && r.postDataJSON().content === '');
    await page.setInputFiles('#file-upload', { name: 'capture.png', mimeType: 'image/png', buffer: tinyPng() });
    const message = (await post).postDataJSON();
    // The form carries the file alone, and names no channel.
    assert.deepEqual(await page.evaluate(() => window.__forms), [{ url: `${SITE_ORIGIN}/api/chat/upload`, parts: ['file'], name: 'capture.png' }]);
    assert.equal(message.content, '');
    assert.match(message.attachment, /^\/uploads\/chat\//);
    const image = `#message-container img.msg-attachment[src="${SITE_ORIGIN}${message.attachment}"]`;
    await page.waitForSelector(image);
    await page.waitForFunction((selector) => document.querySelector(selector)?.naturalWidth === 2, image);
    // Right after the author's own text: drawn as a continuation row that shows the image.
    assert.equal(await page.$eval('#message-container', (el) => el.firstElementChild.classList.contains('message-continuation')), true);
    assert.ok(await page.$(`#message-container > :first-child ${image.slice('#message-container '.length)}`));
    // Then the bar empties again.
    await page.waitForFunction(() => document.getElementById('upload-progress').style.width === '0%', null, { timeout: 5000 });

    // A refused upload empties the bar and logs the error.
    await page.route(`${SITE_ORIGIN}/api/chat/upload`, (route) => route.fulfill({ status: 413, contentType: 'application/json', body: '{"error":"Fichier trop volumineux"}' }));
    await page.setInputFiles('#file-upload', { name: 'b.png', mimeType: 'image/png', buffer: tinyPng() });
    await page.waitForFunction(() => document.getElementById('upload-progress').style.width === '0%');
    await waitForConsole(page, 'Upload error:');
    await closePage(page);
  });

  test('a late message list for a conversation that is no longer open is not drawn', async () => {
    const page = await openSocial(browser, 'alice');
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route(`${SITE_ORIGIN}/api/social/channels/102/messages`, async (route) => {
      await held;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([{ id: 999, content: 'RETARD', createdAt: new Date().toISOString(), author: { id: 2, username: 'Bob' } }]) });
    });
    await page.click('[data-channel-id="102"]');
    await page.click('[data-channel-id="101"]');
    await page.waitForSelector('#message-container >> text=Je serai là vers 21h.');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/social/channels/102/messages'));
    release();
    await answered;
    await page.waitForTimeout(200);
    assert.equal(await page.locator('#message-container >> text=RETARD').count(), 0);
    assert.equal(await page.evaluate(() => window.currentMessages.some((m) => m.id === 999)), false);
    assert.equal(await page.textContent('#current-channel-name'), 'général');
    await closePage(page);
  });

  test('the emoji picker offers 18 emoji and inserts at the caret', async () => {
    const page = await openSocial(browser, 'alice');
    await page.fill('#chat-input', 'ab');
    await page.$eval('#chat-input', (el) => el.setSelectionRange(1, 1));
    await page.click('#btn-emoji');
    const choices = await page.$$eval('#emoji-picker button', (els) => els.map((e) => e.textContent));
    assert.deepEqual(choices, ['😀', '😂', '😍', '🔥', '🚀', '✨', '👍', '🎮', '💻', '🎨', '🎉', '❤️', '🤔', '👀', '✅', '❌', '🤖', '⚡']);
    await page.click('#emoji-picker button:nth-child(12)');
    assert.equal(await page.inputValue('#chat-input'), 'a❤️b');
    assert.deepEqual(await page.$eval('#chat-input', (el) => [el.selectionStart, el.selectionEnd, document.activeElement === el]), [3, 3, true]);
    // The picker stays open for another pick; a press elsewhere closes it; the button toggles it.
    await page.click('#emoji-picker button:nth-child(1)');
    assert.equal(await page.inputValue('#chat-input'), 'a❤️😀b');
    await page.mouse.click(640, 100);
    await page.waitForSelector('#emoji-picker', { state: 'detached' });
    await page.click('#btn-emoji');
    await page.click('#btn-emoji');
    assert.equal(await page.$('#emoji-picker'), null);
    await closePage(page);
  });
});
