// User task: two people using the social screen at the same time: messages, notices and presence arrive live.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, signInThroughService, standin } from './harness.mjs';
import { memberListTexts, openSocial, waitForStreamsOpen, waitForToast } from './social-helpers.mjs';

/** Topics of the page's open event sources (closed ones left out). */
function openStreamTopics(page) {
  return page.evaluate(() => window.__streams
    .filter((s) => s.readyState !== 2)
    .map((s) => new URL(s.url).searchParams.getAll('topic').map((t) => t.replace(/^.*\/topics/, ''))));
}

/** A context signed in as that user, for calls made as that user without a page. */
async function serviceClient(browser, who) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await signInThroughService(context, who);
  return context;
}

describe('social screen: live updates between two users', () => {
  let browser;
  before(async () => { browser = await openBrowser(); });
  after(async () => { await browser?.close(); });
  beforeEach(async () => { await standin.reset(); });

  test('a channel message appears live for the other member and once for its sender', async () => {
    const alice = await openSocial(browser, 'alice');
    const bob = await openSocial(browser, 'bob');
    // Both conversation streams are connected before the message is sent.
    await waitForStreamsOpen(alice);
    await waitForStreamsOpen(bob);
    await alice.fill('#chat-input', 'Salut Bob, en direct !');
    await alice.press('#chat-input', 'Enter');
    await bob.waitForSelector('#message-container .message-row:first-child >> text=Salut Bob, en direct !');
    assert.equal(await bob.textContent('#message-container .message-row:first-child .msg-author'), 'Alice');
    // The sender's own echo arrives too, and is not drawn a second time.
    await alice.waitForFunction(() => window.currentMessages.length === 5);
    await alice.waitForTimeout(500);
    assert.equal(await alice.locator('#message-container .msg-content', { hasText: 'Salut Bob, en direct !' }).count(), 1);
    assert.equal(await bob.locator('#message-container .msg-content', { hasText: 'Salut Bob, en direct !' }).count(), 1);
    await closePage(alice);
    await closePage(bob);
  });

  test('a private message reaches the partner; another friend\'s message makes that card pulse', async () => {
    const alice = await openSocial(browser, 'alice');
    const bob = await openSocial(browser, 'bob');
    await bob.evaluate(() => window.selectPrivateChat(1, 'Alice'));
    await bob.waitForSelector('#message-container >> text=Oui, je la teste en ce moment.');
    await alice.evaluate(() => window.selectPrivateChat(2, 'Bob'));
    await alice.waitForSelector('#message-container >> text=Oui, je la teste en ce moment.');
    await waitForStreamsOpen(bob);
    await alice.fill('#chat-input', 'Tu me reçois ?');
    await alice.press('#chat-input', 'Enter');
    await bob.waitForSelector('#message-container .message-row:first-child >> text=Tu me reçois ?');

    // Alice now talks with Carol and looks at her friends: Bob's message marks his card.
    await alice.evaluate(() => window.handleAcceptFriend(102));
    await alice.evaluate(() => window.selectPrivateChat(3, 'carol'));
    await alice.waitForSelector('#message-container >> text=Début de l\'historique');
    await alice.click('#current-channel-name button');
    await alice.waitForSelector('.friend-card[data-friend-id="2"]');
    await waitForStreamsOpen(alice);
    await bob.fill('#chat-input', 'Réponds-moi !');
    await bob.press('#chat-input', 'Enter');
    await alice.waitForSelector('.friend-card[data-friend-id="2"].animate-pulse');
    assert.equal(await alice.textContent('.friend-card[data-friend-id="2"] .friend-presence'), 'Nouveau message !');
    assert.match(await alice.getAttribute('.friend-card[data-friend-id="2"]', 'class'), /border-vh-cyan\/50/);
    // The panel stays: the message belongs to another conversation than the open one.
    assert.ok(await alice.$('#friends-content'));
    await closePage(alice);
    await closePage(bob);
  });

  test('friend requests and guild invitations show their notices live', async () => {
    const alice = await openSocial(browser, 'alice');
    const bob = await openSocial(browser, 'bob');
    await waitForStreamsOpen(alice);
    await waitForStreamsOpen(bob);
    const carol = await serviceClient(browser, 'carol');
    const asked = await carol.request.post(`${SITE_ORIGIN}/api/social/friends/request`, { data: { username: 'Bob' } });
    assert.equal(asked.status(), 201);
    await waitForToast(bob, 'Nouvelle demande d\'ami de carol');
    await carol.close();

    // Bob invites Alice into his own guild through the dialog.
    await bob.click('[data-guild-id="102"] .guild-tile');
    await bob.waitForSelector('#btn-delete-guild');
    await bob.click('#btn-invite-member');
    await bob.fill('#invite-identifier', 'Alice');
    await bob.click('#invite-form button[type="submit"]');
    await waitForToast(bob, 'Invitation envoyée à Alice');
    await waitForToast(alice, 'Nouvelle invitation de Bob pour rejoindre Atelier Pixel');
    // The notice does not reload the invitations tab on its own; opening it shows the invitation.
    await alice.click('#btn-friends-panel');
    await alice.click('#tab-invitations');
    await alice.waitForSelector('.invitation-card >> text=Atelier Pixel');
    await closePage(alice);
    await closePage(bob);
  });

  test('a presence change moves a member between the groups without changing the count', async () => {
    const alice = await openSocial(browser, 'alice');
    await alice.waitForSelector('#member-list >> text=Standby.Nodes — 1');
    await waitForStreamsOpen(alice);
    const bob = await serviceClient(browser, 'bob');
    await bob.request.post(`${SITE_ORIGIN}/api/chat/status`, { data: { status: 'online', activity: 'Nebula Drift' } });
    await alice.waitForSelector('#member-list >> text=Active.Nodes — 2');
    assert.deepEqual(await memberListTexts(alice), ['Active.Nodes — 2', 'Alice', 'Bob']);
    assert.ok((await alice.textContent('[data-user-id="2"]')).includes('Nebula Drift'));
    assert.equal(await alice.textContent('#member-count'), '2 connectés');
    await bob.request.post(`${SITE_ORIGIN}/api/chat/status`, { data: { status: 'offline' } });
    await alice.waitForSelector('#member-list >> text=Standby.Nodes — 1');
    assert.deepEqual(await memberListTexts(alice), ['Active.Nodes — 1', 'Alice', 'Standby.Nodes — 1', 'Bob']);
    assert.equal(await alice.textContent('#member-count'), '2 connectés');
    await bob.close();
    await closePage(alice);
  });

  test('switching channels leaves exactly one conversation stream, for the new channel and the notices', async () => {
    const page = await openSocial(browser, 'alice');
    await page.click('[data-channel-id="102"]');
    await page.click('[data-channel-id="101"]');
    await page.click('[data-channel-id="102"]');
    const topics = await openStreamTopics(page);
    const conversations = topics.filter((t) => t.some((topic) => topic.startsWith('/chat/')));
    assert.deepEqual(conversations, [['/chat/channel/102', '/user/1/notifications']]);
    assert.deepEqual(topics.filter((t) => t.some((topic) => topic.startsWith('/social/'))), [['/social/guild/101/status']]);

    // A private conversation replaces it with the user's own private topic.
    await page.evaluate(() => window.selectPrivateChat(2, 'Bob'));
    assert.deepEqual((await openStreamTopics(page)).filter((t) => t.some((topic) => topic.startsWith('/chat/'))), [['/chat/private/1', '/user/1/notifications']]);
    await closePage(page);
  });
});
