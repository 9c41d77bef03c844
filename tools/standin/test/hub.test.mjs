// The stand-in's Mercure hub: topic filtering, authorization, replay after Last-Event-ID, heartbeats, presence.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { startSocialStandin } from './social-client.mjs';

// Demo data: guild 101 "Les Veilleurs de Varnholt" (Alice owner, Bob member) with channels 101 and 102;
// guild 102 "Atelier Pixel" (Bob alone) with channel 103. Carol belongs to no guild.
const VEILLEURS = 101;
const GENERAL = 101;
const CAPTURES = 102;
const ATELIER = 102;
const CROQUIS = 103;

describe('Mercure hub', () => {
  let s;
  let alice;
  let bob;
  let carol;
  const streams = [];
  const open = async (...args) => {
    const stream = await s.subscribe(...args);
    streams.push(stream);
    return stream;
  };

  before(async () => {
    s = await startSocialStandin();
    [alice, bob, carol] = await Promise.all(['alice', 'bob', 'carol'].map((name) => s.signIn(name)));
  });
  after(async () => {
    await s.close();
  });
  beforeEach(async () => {
    for (const stream of streams.splice(0)) stream.close();
    s.resetSocial();
    s.services.config.heartbeatMs = undefined;
  });

  const say = (cookie, channelId, content) => s.request('POST', `/api/chat/send/${channelId}`, { cookie, json: { content, attachment: null } });

  test('a subscriber gets the updates of its own topics only, as id and data lines', async () => {
    const stream = await open([s.topic(`/chat/channel/${GENERAL}`), s.topic('/user/1/notifications')], { cookie: alice });
    assert.equal(stream.status, 200);
    assert.match(stream.headers['content-type'], /^text\/event-stream/);

    await say(bob, CAPTURES, 'ailleurs');
    const sent = await say(bob, GENERAL, 'ici');
    const first = await stream.next();
    assert.deepEqual(first.data, { type: 'message', message: sent.body });
    assert.match(first.id, /\S/);

    const invited = await s.request('POST', `/api/social/guilds/${ATELIER}/invitations`, { cookie: bob, json: { identifier: 'alice@varnholt.test', role: 'ROLE_GUILD_MEMBER' } });
    assert.equal(invited.status, 201);
    assert.deepEqual((await stream.next()).data, { type: 'invitation', inviter: 'Bob', guild: 'Atelier Pixel' });
    assert.ok(await stream.nothingWithin(150), 'the other channel and other users reach nobody here');
  });

  test('a private message reaches both partners on their own private topics', async () => {
    const mine = await open([s.topic('/chat/private/1')], { cookie: alice });
    const his = await open([s.topic('/chat/private/2')], { cookie: bob });
    const sent = await s.request('POST', '/api/chat/private/send/2', { cookie: alice, json: { content: 'coucou', attachment: null } });
    assert.equal(sent.status, 201);
    assert.equal((await mine.next()).data.message.id, sent.body.id);
    assert.equal((await his.next()).data.message.content, 'coucou');
    assert.ok(await mine.nothingWithin(100), 'each partner gets the message once');
  });

  test('a friend request is announced on the receiver\'s notification topic', async () => {
    const stream = await open([s.topic('/chat/channel/103'), s.topic('/user/2/notifications')], { cookie: bob });
    await s.request('POST', '/api/social/friends/decline/101', { cookie: alice }); // Alice and Bob are friends at start
    const asked = await s.request('POST', '/api/social/friends/request', { cookie: alice, json: { username: 'bob' } });
    assert.equal(asked.status, 201);
    assert.deepEqual((await stream.next()).data, { type: 'friend_request', sender: 'Alice' });
  });

  test('refuses with 401 any topic the signed-in user may not follow, and without a session', async () => {
    const cases = [
      ['no session', [s.topic('/user/1/notifications')], null],
      ["another user's private topic", [s.topic('/chat/private/2')], 'alice'],
      ["another user's notifications", [s.topic('/user/2/notifications')], 'alice'],
      ["a channel of a guild she is not in", [s.topic(`/chat/channel/${CROQUIS}`)], 'alice'],
      ["the status of a guild she is not in", [s.topic(`/social/guild/${ATELIER}/status`)], 'alice'],
      ['one forbidden topic among allowed ones', [s.topic('/user/1/notifications'), s.topic('/chat/private/3')], 'alice'],
      ['a topic outside the topic base', ['https://elsewhere.test/topics/user/1/notifications'], 'alice'],
      ['an unknown channel', [s.topic('/chat/channel/999')], 'alice'],
      ['a non-member reading a channel', [s.topic(`/chat/channel/${GENERAL}`)], 'carol'],
    ];
    const cookies = { alice, carol };
    for (const [name, topics, who] of cases) {
      const stream = await open(topics, { cookie: who ? cookies[who] : undefined });
      assert.equal(stream.status, 401, name);
      assert.equal(typeof stream.body.error, 'string', name);
    }
    const none = await open([], { cookie: alice });
    assert.equal(none.status, 400);
  });

  test('allows every topic kind the user belongs to', async () => {
    const stream = await open(
      [s.topic('/chat/private/2'), s.topic('/user/2/notifications'), s.topic(`/chat/channel/${CROQUIS}`), s.topic(`/social/guild/${VEILLEURS}/status`)],
      { cookie: bob },
    );
    assert.equal(stream.status, 200);
  });

  test('replays the updates missed since Last-Event-ID, from the header or the lastEventID parameter', async () => {
    const topics = [s.topic(`/chat/channel/${GENERAL}`)];
    const first = await open(topics, { cookie: alice });
    await say(bob, GENERAL, 'un');
    const seen = await first.next();
    first.close();

    await say(bob, GENERAL, 'deux');
    await say(bob, CAPTURES, 'pas pour ce flux');
    await say(bob, GENERAL, 'trois');

    for (const options of [{ lastEventId: seen.id }, { lastEventIdParam: seen.id }]) {
      const again = await open(topics, { cookie: alice, ...options });
      assert.equal(again.status, 200);
      assert.deepEqual([(await again.next()).data.message.content, (await again.next()).data.message.content], ['deux', 'trois']);
      assert.ok(await again.nothingWithin(100));
      again.close();
    }

    // Without an id nothing is replayed; "earliest" replays all that is kept.
    const fresh = await open(topics, { cookie: alice });
    assert.ok(await fresh.nothingWithin(100));
    const all = await open(topics, { cookie: alice, lastEventId: 'earliest' });
    const replayed = [];
    for (let i = 0; i < 3; i++) replayed.push((await all.next()).data.message.content);
    assert.deepEqual(replayed, ['un', 'deux', 'trois']);
    assert.ok(await all.nothingWithin(100));
  });

  test('announces where the stream starts in the Last-Event-ID reply header', async () => {
    const before = await open([s.topic('/user/1/notifications')], { cookie: alice });
    assert.equal(before.headers['last-event-id'], 'earliest');
    const watcher = await open([s.topic(`/chat/channel/${GENERAL}`)], { cookie: alice });
    await say(bob, GENERAL, 'repère');
    const { id } = await watcher.next();
    const later = await open([s.topic('/user/1/notifications')], { cookie: alice });
    assert.equal(later.headers['last-event-id'], id);
  });

  test('test control: "close" ends every stream and keeps the updates, "restart" forgets them', async () => {
    const topics = [s.topic(`/chat/channel/${GENERAL}`)];
    for (const [action, replayed] of [['close', ['pendant la coupure']], ['restart', []]]) {
      const stream = await open(topics, { cookie: alice });
      await say(bob, GENERAL, 'avant');
      const seen = await stream.next();
      const reply = await s.request('POST', `/__standin/hub/${action}`);
      assert.equal(reply.status, 200);
      assert.ok(reply.body.closed >= 1);
      await stream.waitFor((st) => st.ended, 3000);
      await say(bob, GENERAL, 'pendant la coupure');
      const again = await open(topics, { cookie: alice, lastEventIdParam: seen.id });
      const contents = [];
      if (replayed.length) contents.push((await again.next()).data.message.content);
      assert.deepEqual(contents, replayed);
      assert.ok(await again.nothingWithin(100), action);
      s.resetSocial();
    }
    assert.equal((await s.request('POST', '/__standin/hub/explode')).status, 404);
  });

  test('a fault with "pass" holds the subscription back, then opens it as usual', async () => {
    await s.request('POST', '/__standin/faults', { json: { path: '/.well-known/mercure', delayMs: 300, pass: true } });
    const started = Date.now();
    const stream = await open([s.topic(`/chat/channel/${GENERAL}`)], { cookie: alice });
    assert.equal(stream.status, 200);
    assert.ok(Date.now() - started >= 250);
    await say(bob, GENERAL, 'après le délai');
    assert.equal((await stream.next()).data.message.content, 'après le délai');
  });

  test('keeps idle streams open with heartbeat comments', async () => {
    s.services.config.heartbeatMs = 40;
    const stream = await open([s.topic('/user/1/notifications')], { cookie: alice });
    await stream.waitFor((st) => st.comments >= 4, 3000);
    assert.equal(stream.events.length, 0);
    assert.equal(stream.ended, false);
  });

  test('signing out ends the stream and nothing more is delivered', async () => {
    const leaving = await s.signIn('alice'); // a session of its own, so the other tests keep theirs
    const stream = await open([s.topic(`/chat/channel/${GENERAL}`)], { cookie: leaving });
    await s.request('GET', '/api/logout', { cookie: leaving });
    await say(bob, GENERAL, 'après la déconnexion');
    await stream.waitFor((st) => st.ended, 3000);
    assert.equal(stream.events.length, 0);
  });

  test('a presence change reaches the status topic of each guild of the user', async () => {
    const veilleurs = await open([s.topic(`/social/guild/${VEILLEURS}/status`)], { cookie: bob });
    const atelier = await open([s.topic(`/social/guild/${ATELIER}/status`)], { cookie: bob });
    const posted = await s.request('POST', '/api/chat/status', { cookie: alice, json: { status: 'dnd', activity: 'Nebula Drift' } });
    assert.equal(posted.status, 200);
    assert.deepEqual((await veilleurs.next()).data, { id: 1, status: 'dnd', currentActivity: 'Nebula Drift' });
    assert.ok(await atelier.nothingWithin(100), 'Alice is not in Atelier Pixel');
  });

  test('a user who hides the online status is announced offline', async () => {
    await s.request('POST', `/api/social/guilds/${VEILLEURS}/invitations`, { cookie: alice, json: { identifier: 'carol@varnholt.test', role: 'ROLE_GUILD_MEMBER' } });
    const invitation = (await s.request('GET', '/api/social/invitations', { cookie: carol })).body.find((i) => i.guild.id === VEILLEURS);
    await s.request('POST', `/api/social/invitations/${invitation.id}/accept`, { cookie: carol });
    const stream = await open([s.topic(`/social/guild/${VEILLEURS}/status`)], { cookie: bob });
    await s.request('POST', '/api/chat/status', { cookie: carol, json: { status: 'online', activity: 'Pixel Forge' } });
    assert.deepEqual((await stream.next()).data, { id: 3, status: 'offline', currentActivity: null });
  });
});
