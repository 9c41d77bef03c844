// The stand-in's social and chat endpoints: who may read and change what, and the shape of the answers.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { avatarPng } from '../lib/png.mjs';
import { startSocialStandin } from './social-client.mjs';

// Demo data: guild 101 (Alice owner, Bob moderator) with channels 101, 102; guild 102 (Bob) with channel 103;
// Alice and Bob are friends (friendship 101); Carol asked Alice (request 102); Bob invited Carol into guild 102.
const png = avatarPng([200, 40, 90]);

describe('social and chat endpoints', () => {
  let s;
  let alice;
  let bob;
  let carol;
  const call = (cookie, method, path, json) => s.request(method, path, { cookie, json });

  before(async () => {
    s = await startSocialStandin();
    [alice, bob, carol] = await Promise.all(['alice', 'bob', 'carol'].map((name) => s.signIn(name)));
  });
  after(async () => {
    await s.close();
  });
  beforeEach(async () => {
    s.resetSocial();
  });

  test('only members read a guild, its channels, members and messages, and only members post', async () => {
    const cases = [
      ['GET', '/api/social/guilds/101/channels'],
      ['GET', '/api/social/guilds/101/members'],
      ['GET', '/api/social/channels/101/messages'],
      ['POST', '/api/chat/send/101', { content: 'intrus', attachment: null }],
      ['POST', '/api/social/guilds/101/invitations', { identifier: 'carol@varnholt.test', role: 'ROLE_GUILD_MEMBER' }],
    ];
    for (const [method, path, body] of cases) {
      const outsider = await call(carol, method, path, body);
      assert.equal(outsider.status, 403, `${method} ${path} by a non-member`);
      assert.equal(typeof outsider.body.error, 'string');
      const anonymous = await call(undefined, method, path, body);
      assert.equal(anonymous.status, 401, `${method} ${path} without a session`);
      const member = await call(bob, method, path, body);
      assert.ok(member.status === 200 || member.status === 201, `${method} ${path} by a member: ${member.status}`);
    }
    assert.equal((await call(alice, 'GET', '/api/social/guilds/999/channels')).status, 404);
    assert.equal((await call(alice, 'GET', '/api/social/channels/999/messages')).status, 404);
    assert.equal((await call(alice, 'GET', '/api/social/guilds/abc/members')).status, 404);
  });

  test('lists the guilds of the signed-in user with their owner', async () => {
    const guilds = (await call(bob, 'GET', '/api/social/guilds')).body;
    assert.deepEqual(guilds.map((g) => [g.id, g.name, g.owner.id]), [[101, 'Les Veilleurs de Varnholt', 1], [102, 'Atelier Pixel', 2]]);
    assert.deepEqual((await call(carol, 'GET', '/api/social/guilds')).body, []);
  });

  test('only the owner deletes a guild, and its channels go with it', async () => {
    assert.equal((await call(bob, 'DELETE', '/api/social/guilds/101')).status, 403);
    assert.equal((await call(carol, 'DELETE', '/api/social/guilds/101')).status, 403);
    const deleted = await call(alice, 'DELETE', '/api/social/guilds/101');
    assert.equal(deleted.status, 200);
    assert.ok(deleted.body && typeof deleted.body === 'object');
    assert.equal((await call(bob, 'GET', '/api/social/channels/101/messages')).status, 404);
    assert.deepEqual((await call(alice, 'GET', '/api/social/guilds')).body, []);
  });

  test('creating a guild makes the creator its owner with a first channel', async () => {
    const created = await call(carol, 'POST', '/api/social/guilds', { name: 'Serveur de carol' });
    assert.equal(created.status, 201);
    const [guild] = (await call(carol, 'GET', '/api/social/guilds')).body;
    assert.equal(guild.owner.id, 3);
    assert.equal((await call(carol, 'GET', `/api/social/guilds/${guild.id}/channels`)).body.length, 1);
    assert.equal((await call(carol, 'POST', '/api/social/guilds', { name: '   ' })).status, 400);
  });

  test('channel messages come newest first and a sent message is answered with its record', async () => {
    const sent = await call(bob, 'POST', '/api/chat/send/101', { content: 'le plus récent', attachment: null });
    assert.equal(sent.status, 201);
    assert.equal(sent.body.author.id, 2);
    assert.equal(sent.body.attachment, null);
    const list = (await call(alice, 'GET', '/api/social/channels/101/messages')).body;
    assert.equal(list[0].id, sent.body.id);
    const times = list.map((m) => Date.parse(m.createdAt));
    assert.deepEqual(times, [...times].sort((a, b) => b - a));
    assert.equal((await call(bob, 'POST', '/api/chat/send/101', { content: '  ', attachment: null })).status, 400);
  });

  test('a private conversation shows only the messages between its two partners', async () => {
    const ab = (await call(alice, 'GET', '/api/chat/private/2')).body;
    assert.equal(ab.length, 2);
    assert.deepEqual((await call(carol, 'GET', '/api/chat/private/2')).body, [], "Carol does not see Alice and Bob's messages");
    await call(carol, 'POST', '/api/chat/private/send/2', { content: 'bonjour Bob', attachment: null });
    assert.equal((await call(alice, 'GET', '/api/chat/private/2')).body.length, 2);
    assert.deepEqual((await call(bob, 'GET', '/api/chat/private/3')).body.map((m) => m.content), ['bonjour Bob']);
    assert.equal((await call(alice, 'GET', '/api/chat/private/999')).status, 404);
  });

  test('an upload is stored and served back as an image; only image files and own uploads are accepted', async () => {
    const upload = (bytes, type, name = 'file') => {
      const boundary = 'vhboundary42';
      const body = Buffer.concat([
        Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"; filename="x.png"\r\nContent-Type: ${type}\r\n\r\n`),
        bytes,
        Buffer.from(`\r\n--${boundary}--\r\n`),
      ]);
      return s.request('POST', '/api/chat/upload', { cookie: bob, body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } });
    };
    const stored = await upload(png, 'image/png');
    assert.equal(stored.status, 201);
    assert.match(stored.body.url, /^\/uploads\/chat\/[\w-]+\.png$/);
    const served = await s.request('GET', stored.body.url);
    assert.equal(served.status, 200);
    assert.equal(served.headers['content-type'], 'image/png');
    assert.deepEqual(served.data, png);

    assert.equal((await upload(Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml')).status, 415);
    assert.equal((await upload(png, 'image/png', 'autre')).status, 400);

    const withFile = await call(bob, 'POST', '/api/chat/send/101', { content: '', attachment: stored.body.url });
    assert.equal(withFile.status, 201);
    assert.equal(withFile.body.attachment, stored.body.url);
    for (const attachment of ['/uploads/chat/absent.png', '/api/logout', 'javascript:alert(1)']) {
      assert.equal((await call(bob, 'POST', '/api/chat/send/101', { content: '', attachment })).status, 400, attachment);
    }
  });

  test('friend requests: sent by name, accepted or declined only by a party, refused when blocked', async () => {
    assert.equal((await call(bob, 'POST', '/api/social/friends/accept/102')).status, 404, "Bob cannot answer Alice's request");
    assert.deepEqual((await call(alice, 'GET', '/api/social/friends/pending')).body.map((r) => r.sender.id), [3]);
    assert.equal((await call(alice, 'POST', '/api/social/friends/accept/102')).status, 200);
    assert.deepEqual((await call(carol, 'GET', '/api/social/friends')).body.map((f) => [f.sender.id, f.receiver.id]), [[3, 1]]);

    const cases = [
      [alice, '  Bob ', 409],
      [alice, 'Alice', 400],
      [alice, 'personne', 404],
      [alice, '', 400],
    ];
    for (const [cookie, username, status] of cases) {
      assert.equal((await call(cookie, 'POST', '/api/social/friends/request', { username })).status, status, JSON.stringify(username));
    }

    assert.equal((await call(bob, 'POST', '/api/social/friends/block/1')).status, 200);
    assert.deepEqual((await call(alice, 'GET', '/api/social/friends')).body.map((f) => f.id), [102], 'blocking ends the friendship');
    assert.equal((await call(alice, 'POST', '/api/social/friends/request', { username: 'bob' })).status, 403);
    assert.equal((await call(alice, 'POST', '/api/chat/private/send/2', { content: 'hé', attachment: null })).status, 403);
  });

  test('removing or declining a friendship works from either side and only there', async () => {
    assert.equal((await call(carol, 'POST', '/api/social/friends/remove/101')).status, 404);
    assert.equal((await call(bob, 'POST', '/api/social/friends/remove/101')).status, 200);
    assert.deepEqual((await call(alice, 'GET', '/api/social/friends')).body, []);
    assert.equal((await call(alice, 'POST', '/api/social/friends/decline/102')).status, 200);
    assert.deepEqual((await call(alice, 'GET', '/api/social/friends/pending')).body, []);
  });

  test('invitations: by members only, with a role no higher than their own, answered by the invitee', async () => {
    const invite = (cookie, guildId, identifier, role) => call(cookie, 'POST', `/api/social/guilds/${guildId}/invitations`, { identifier, role });
    assert.equal((await invite(carol, 101, 'bob', 'ROLE_GUILD_MEMBER')).status, 403, 'not a member');
    assert.equal((await invite(bob, 101, 'carol@varnholt.test', 'ROLE_ADMIN')).status, 403, 'a moderator cannot make admins');
    assert.equal((await invite(bob, 101, 'carol@varnholt.test', 'ROLE_KING')).status, 400);
    assert.equal((await invite(bob, 101, 'nobody@varnholt.test', 'ROLE_GUILD_MEMBER')).status, 404);
    assert.equal((await invite(bob, 101, 'alice', 'ROLE_GUILD_MEMBER')).status, 409, 'already a member');
    const sent = await invite(bob, 101, 'carol@varnholt.test', 'ROLE_MODERATOR');
    assert.equal(sent.status, 201);

    const mine = (await call(carol, 'GET', '/api/social/invitations')).body;
    assert.deepEqual(mine.map((i) => [i.guild.name, i.inviter.username]), [['Atelier Pixel', 'Bob'], ['Les Veilleurs de Varnholt', 'Bob']]);
    assert.deepEqual((await call(alice, 'GET', '/api/social/invitations')).body, []);

    assert.equal((await call(alice, 'POST', `/api/social/invitations/${sent.body.id}/accept`)).status, 404, "not Alice's invitation");
    assert.equal((await call(carol, 'POST', `/api/social/invitations/${sent.body.id}/accept`)).status, 200);
    assert.equal((await call(carol, 'GET', '/api/social/guilds/101/channels')).status, 200);
    const members = (await call(alice, 'GET', '/api/social/guilds/101/members')).body;
    assert.deepEqual(members.map((m) => [m.user.id, m.role]), [[1, 'ROLE_ADMIN'], [2, 'ROLE_MODERATOR'], [3, 'ROLE_MODERATOR']]);

    assert.equal((await call(carol, 'POST', `/api/social/invitations/${mine[0].id}/decline`)).status, 200);
    assert.deepEqual((await call(carol, 'GET', '/api/social/invitations')).body, []);
  });

  test('every success answer is JSON, as the page requires', async () => {
    const replies = [
      await call(alice, 'DELETE', '/api/social/guilds/101'),
      await call(alice, 'POST', '/api/social/friends/decline/102'),
      await call(carol, 'POST', `/api/social/invitations/${(await call(carol, 'GET', '/api/social/invitations')).body[0].id}/decline`),
    ];
    for (const reply of replies) {
      assert.equal(reply.status, 200);
      assert.match(reply.headers['content-type'], /application\/json/);
    }
  });
});
