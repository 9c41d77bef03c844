// User task: a conversation stays complete through real-time faults: the hub's streams cut, the hub
// restarted (forgetting what it kept), error statuses, and messages published while the history loads.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { SITE_ORIGIN, closePage, openBrowser, signInThroughService, standin } from './harness.mjs';
import { openSocial, waitForStreamsOpen } from './social-helpers.mjs';

const GENERAL = 101; // first channel of Alice's first guild, shown when the social screen opens
const CAPTURES = 102;
const HUB = '/.well-known/mercure';
const LONG = 40_000; // several back-off rounds on a loaded machine

/** A context signed in as that user, for service calls made as that user without a page. */
async function serviceClient(browser, who) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await signInThroughService(context, who);
  return context;
}

async function say(client, channelId, content) {
  const reply = await client.request.post(`${SITE_ORIGIN}/api/chat/send/${channelId}`, { data: { content, attachment: null } });
  assert.equal(reply.status(), 201, await reply.text());
  return reply.json();
}

/** How many messages with exactly this text the conversation shows, once it shows at least one. */
async function shownOnce(page, content, timeout = LONG) {
  await page.waitForFunction(
    (text) => [...document.querySelectorAll('#message-container .msg-content')].some((el) => el.textContent === text),
    content,
    { timeout },
  );
  return page.evaluate((text) => ({
    rows: [...document.querySelectorAll('#message-container .msg-content')].filter((el) => el.textContent === text).length,
    kept: window.currentMessages.filter((m) => m.content === text).length,
  }), content);
}

/** Event sources the page opened so far (closed ones included). */
const sourcesOpened = (page) => page.evaluate(() => window.__streams.length);

describe('real-time recovery', () => {
  let browser;
  let bob;
  before(async () => {
    browser = await openBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    await standin.clearFaults();
    await standin.reset();
    await bob?.close();
    bob = await serviceClient(browser, 'bob');
  });

  test('stream cut mid-conversation: the messages of the gap come back once, and the stream goes on', async () => {
    const alice = await openSocial(browser, 'alice');
    await waitForStreamsOpen(alice);
    await say(bob, GENERAL, 'avant la coupure');
    assert.deepEqual(await shownOnce(alice, 'avant la coupure'), { rows: 1, kept: 1 });

    // The reconnections are held back, so the next message is published while no stream is open.
    await standin.fault({ path: HUB, delayMs: 1500, pass: true, times: 0 });
    assert.ok((await standin.hub('close')).json.closed >= 2);
    await say(bob, GENERAL, 'pendant la coupure');
    await standin.clearFaults();
    assert.deepEqual(await shownOnce(alice, 'pendant la coupure'), { rows: 1, kept: 1 });

    await waitForStreamsOpen(alice);
    await say(bob, GENERAL, 'après la coupure');
    assert.deepEqual(await shownOnce(alice, 'après la coupure'), { rows: 1, kept: 1 });
    assert.deepEqual(await shownOnce(alice, 'pendant la coupure'), { rows: 1, kept: 1 });
    await closePage(alice);
  });

  test('hub restart: a message the restarted hub no longer knows is still shown, once', async () => {
    const alice = await openSocial(browser, 'alice');
    await waitForStreamsOpen(alice);
    await say(bob, GENERAL, 'avant le redémarrage');
    await shownOnce(alice, 'avant le redémarrage');

    // Down for a while: connections are cut without a reply, and the hub forgets its updates.
    await standin.fault({ path: HUB, drop: true, times: 0 });
    await standin.hub('restart');
    await say(bob, GENERAL, 'pendant le redémarrage');
    await standin.clearFaults();
    assert.deepEqual(await shownOnce(alice, 'pendant le redémarrage'), { rows: 1, kept: 1 });

    await waitForStreamsOpen(alice);
    await say(bob, GENERAL, 'après le redémarrage');
    assert.deepEqual(await shownOnce(alice, 'après le redémarrage'), { rows: 1, kept: 1 });
    assert.deepEqual(await shownOnce(alice, 'avant le redémarrage'), { rows: 1, kept: 1 });
    await closePage(alice);
  });

  for (const status of [503, 502, 401]) {
    test(`error status ${status} from the hub: the stream keeps trying with back-off, then catches up`, async () => {
      const alice = await openSocial(browser, 'alice');
      await waitForStreamsOpen(alice);
      const opened = await sourcesOpened(alice);
      await standin.fault({ path: HUB, status, contentType: 'application/json', body: '{"error":"indisponible"}', times: 0 });
      await standin.hub('close');
      // Both streams have tried again at least once and were refused.
      await alice.waitForFunction((count) => window.__streams.length >= count + 2, opened, { timeout: LONG });
      await say(bob, GENERAL, `pendant l'erreur ${status}`);
      await standin.clearFaults();
      assert.deepEqual(await shownOnce(alice, `pendant l'erreur ${status}`), { rows: 1, kept: 1 });
      await waitForStreamsOpen(alice);
      await say(bob, GENERAL, `après l'erreur ${status}`);
      assert.deepEqual(await shownOnce(alice, `après l'erreur ${status}`), { rows: 1, kept: 1 });
      // The attempts were spaced out (back-off), not repeated as fast as possible.
      const attempts = (await sourcesOpened(alice)) - opened;
      assert.ok(attempts <= 12, `${attempts} attempts`);
      await closePage(alice);
    });
  }

  test('a message published while the history is on its way shows once, in its place', async () => {
    const alice = await openSocial(browser, 'alice');
    await waitForStreamsOpen(alice);
    let published = null;
    await alice.route(`**/api/social/channels/${CAPTURES}/messages`, async (route) => {
      // The history is read before the message exists, and reaches the page only after its live event.
      const reply = await route.fetch();
      published = await say(bob, CAPTURES, 'publié pendant le chargement');
      await alice.waitForFunction((id) => window.currentMessages.some((m) => m.id === id), published.id, { timeout: LONG });
      await route.fulfill({ response: reply });
    });
    await alice.click(`#channel-list [data-channel-id="${CAPTURES}"]`);
    assert.deepEqual(await shownOnce(alice, 'publié pendant le chargement'), { rows: 1, kept: 1 });
    // Everything the service holds now (the message included) is shown, each once, newest first at the bottom.
    const history = await (await bob.request.get(`${SITE_ORIGIN}/api/social/channels/${CAPTURES}/messages`)).json();
    assert.equal(history[0].id, published.id);
    await alice.waitForFunction((count) => window.currentMessages.length === count, history.length);
    assert.deepEqual(await alice.evaluate(() => window.currentMessages.map((m) => m.id)), history.map((m) => m.id));
    assert.equal(await alice.textContent('#message-container .message-row:first-child .msg-content'), 'publié pendant le chargement');
    await closePage(alice);
  });

  test('a message published before the new stream is connected is in the history, once', async () => {
    const alice = await openSocial(browser, 'alice');
    await waitForStreamsOpen(alice);
    // The next subscription (the conversation of the channel chosen now) is held back by the hub.
    await standin.fault({ path: HUB, delayMs: 2500, pass: true, times: 1 });
    await alice.click(`#channel-list [data-channel-id="${CAPTURES}"]`);
    await say(bob, CAPTURES, 'publié avant la connexion');
    assert.deepEqual(await shownOnce(alice, 'publié avant la connexion'), { rows: 1, kept: 1 });
    await waitForStreamsOpen(alice);
    await say(bob, CAPTURES, 'publié après la connexion');
    assert.deepEqual(await shownOnce(alice, 'publié après la connexion'), { rows: 1, kept: 1 });
    assert.deepEqual(await shownOnce(alice, 'publié avant la connexion'), { rows: 1, kept: 1 });
    await closePage(alice);
  });
});
