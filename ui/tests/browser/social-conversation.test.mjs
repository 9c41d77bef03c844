// User task: leaving a conversation for a guild, the title that goes with what is shown, and uploads whose
// answer names no usable file.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, signInThroughService, standin, tinyPng } from './harness.mjs';
import { openSocial, waitForConsole, waitForStreamsOpen, waitForToast } from './social-helpers.mjs';

const VEILLEURS = 101;
const GENERAL = 101;
const guildTile = (id) => `#guild-list [data-guild-id="${id}"] .guild-tile`;
const title = (page) => page.$eval('#current-channel-name', (el) => el.textContent.replace(/\s+/g, ' ').trim());
const areaText = (page) => page.textContent('#message-container');

async function serviceClient(browser, who) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await signInThroughService(context, who);
  return context;
}

/** Holds the guild's channel list back until the returned function is called. */
async function holdChannels(page) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(`**/api/social/guilds/${VEILLEURS}/channels`, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

/** Sends a private message as `client` and waits until the page has received its live event. */
async function privateMessageArrives(page, client, toId, content) {
  const from = page.consoleLines.length;
  const reply = await client.request.post(`${SITE_ORIGIN}/api/chat/private/send/${toId}`, { data: { content, attachment: null } });
  assert.equal(reply.status(), 201);
  await waitForConsole(page, 'Mercure event received:', from, 20_000);
}

describe('conversation state', () => {
  let browser;
  let bob;
  before(async () => { browser = await openBrowser(); });
  after(async () => {
    await bob?.close();
    await browser?.close();
  });
  beforeEach(async () => {
    await standin.reset();
    await bob?.close();
    bob = await serviceClient(browser, 'bob');
  });

  test('choosing a guild closes the private conversation whole: title, messages and its live messages', async () => {
    const alice = await openSocial(browser, 'alice');
    const channelName = await alice.textContent(`#channel-list [data-channel-id="${GENERAL}"] span.truncate`);
    await alice.evaluate(() => window.selectPrivateChat(2, 'Bob'));
    await alice.waitForSelector('#message-container >> text=Oui, je la teste en ce moment.');
    await waitForStreamsOpen(alice);
    assert.equal(await title(alice), '← @Bob');

    const release = await holdChannels(alice);
    await alice.click(guildTile(VEILLEURS));
    assert.equal(await title(alice), 'Waiting_For_Input');
    assert.match(await areaText(alice), /Sélectionnez un salon ou un ami/);
    assert.deepEqual(await alice.evaluate(() => [window.currentPrivateUserId, window.currentChannelId, window.currentMessages.length]), [null, null, 0]);

    // The private stream still carries the notices; its messages belong to no open conversation.
    await privateMessageArrives(alice, bob, 1, 'message privé après le choix du serveur');
    assert.doesNotMatch(await areaText(alice), /message privé après le choix du serveur/);
    assert.equal(await title(alice), 'Waiting_For_Input');

    // The guild's first channel is then chosen, and its title goes with it.
    release();
    await alice.waitForFunction((id) => window.currentChannelId === id, GENERAL);
    await alice.waitForSelector('#message-container .message-row');
    assert.equal(await title(alice), channelName.replace(/\s+/g, ' ').trim());
    assert.doesNotMatch(await areaText(alice), /message privé après le choix du serveur/);
    await closePage(alice);
  });

  test('over the friends panel the automatic channel keeps the panel; once its conversation is drawn, its title follows', async () => {
    const alice = await openSocial(browser, 'alice');
    const channelName = (await alice.textContent(`#channel-list [data-channel-id="${GENERAL}"] span.truncate`)).replace(/\s+/g, ' ').trim();
    await alice.evaluate(() => window.selectPrivateChat(2, 'Bob'));
    await alice.waitForSelector('#message-container >> text=Oui, je la teste en ce moment.');
    await alice.click('#btn-friends-panel');
    await alice.waitForSelector('#friends-content');
    await alice.click(guildTile(VEILLEURS));
    await alice.waitForFunction((id) => window.currentChannelId === id, GENERAL);
    await waitForStreamsOpen(alice);
    assert.equal(await title(alice), 'Amis & Social');
    assert.ok(await alice.$('#friends-content'), 'the panel stays');

    const reply = await bob.request.post(`${SITE_ORIGIN}/api/chat/send/${GENERAL}`, { data: { content: 'nouveau dans le salon', attachment: null } });
    assert.equal(reply.status(), 201);
    await alice.waitForSelector('#message-container .message-row >> text=nouveau dans le salon', { timeout: 20_000 });
    assert.equal(await title(alice), channelName);
    await closePage(alice);
  });

  for (const [label, answer] of [['no url', {}], ['a url on another host', { url: '//evil.test/x.png' }], ['a url that is not text', { url: 7 }]]) {
    test(`an upload answer with ${label} shows an error and posts nothing`, async () => {
      const page = await openSocial(browser, 'alice');
      const posts = [];
      page.on('request', (r) => { if (r.url().startsWith(`${SITE_ORIGIN}/api/chat/send/`)) posts.push(r.url()); });
      await page.route(`${SITE_ORIGIN}/api/chat/upload`, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
      await page.setInputFiles('#file-upload', { name: 'a.png', mimeType: 'image/png', buffer: tinyPng() });
      await waitForToast(page, 'Envoi du fichier impossible');
      await waitForConsole(page, 'Upload error:');
      await page.waitForFunction(() => document.getElementById('upload-progress').style.width === '0%');
      assert.deepEqual(posts, []);
      await closePage(page);
    });
  }
});
