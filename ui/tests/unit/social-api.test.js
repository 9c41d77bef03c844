// Request shapes and result rules of the social and chat calls, against a recorded fetch.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { SITE_ORIGIN } from '../../src/core/config.js';
import * as api from '../../src/social/social-api.js';

const json = (body, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });
const text = (body, status = 200, type = 'text/html') => new Response(body, { status, headers: { 'Content-Type': type } });

let fetchMock;
beforeEach(() => {
  fetchMock = vi.fn(async () => json({ ok: true }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

const lastCall = () => {
  const [url, init = {}] = fetchMock.mock.calls.at(-1);
  return { url, init, method: init.method ?? 'GET' };
};

describe('request shapes', () => {
  // [call, method, path, JSON body or undefined]
  const cases = [
    [() => api.getGuilds(), 'GET', '/api/social/guilds'],
    [() => api.createGuild('Serveur de Alice'), 'POST', '/api/social/guilds', { name: 'Serveur de Alice' }],
    [() => api.deleteGuild(12), 'DELETE', '/api/social/guilds/12'],
    [() => api.getGuildChannels(12), 'GET', '/api/social/guilds/12/channels'],
    [() => api.getGuildMembers(12), 'GET', '/api/social/guilds/12/members'],
    [() => api.inviteToGuild(12, ' bob ', 'ROLE_ADMIN'), 'POST', '/api/social/guilds/12/invitations', { identifier: ' bob ', role: 'ROLE_ADMIN' }],
    [() => api.inviteToGuild(12, 'bob@varnholt.test'), 'POST', '/api/social/guilds/12/invitations', { identifier: 'bob@varnholt.test', role: 'ROLE_GUILD_MEMBER' }],
    [() => api.getChannelMessages(5), 'GET', '/api/social/channels/5/messages'],
    [() => api.sendChannelMessage(5, 'salut'), 'POST', '/api/chat/send/5', { content: 'salut', attachment: null }],
    [() => api.sendChannelMessage(5, '', '/uploads/chat/a.png'), 'POST', '/api/chat/send/5', { content: '', attachment: '/uploads/chat/a.png' }],
    [() => api.getPrivateMessages(9), 'GET', '/api/chat/private/9'],
    [() => api.sendPrivateMessage(9, 'yo'), 'POST', '/api/chat/private/send/9', { content: 'yo', attachment: null }],
    [() => api.getFriends(), 'GET', '/api/social/friends'],
    [() => api.getPendingFriendRequests(), 'GET', '/api/social/friends/pending'],
    [() => api.sendFriendRequest('  Bob \n'), 'POST', '/api/social/friends/request', { username: 'Bob' }],
    [() => api.acceptFriendRequest(3), 'POST', '/api/social/friends/accept/3'],
    [() => api.declineFriendRequest(3), 'POST', '/api/social/friends/decline/3'],
    [() => api.removeFriend(4), 'POST', '/api/social/friends/remove/4'],
    [() => api.blockUser(2), 'POST', '/api/social/friends/block/2'],
    [() => api.getInvitations(), 'GET', '/api/social/invitations'],
    [() => api.acceptInvitation(8), 'POST', '/api/social/invitations/8/accept'],
    [() => api.declineInvitation(8), 'POST', '/api/social/invitations/8/decline'],
  ];

  test.each(cases)('%#: %s %s', async (call, method, path, body) => {
    await call();
    const { url, init } = lastCall();
    expect(url).toBe(SITE_ORIGIN + path);
    expect(init.method ?? 'GET').toBe(method);
    expect(init.credentials).toBe('include');
    if (body === undefined) {
      expect(init.body).toBeUndefined();
      expect(init.headers).toBeUndefined();
    } else {
      expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
      // Compared as text too: an absent attachment must travel as an explicit null.
      expect(init.body).toBe(JSON.stringify(body));
    }
  });

  test('an id that is not a number never reaches the path', async () => {
    await expect(api.getGuildChannels('1/../../admin')).rejects.toThrow();
    await expect(api.blockUser(undefined)).rejects.toThrow();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('results', () => {
  test('calls through the shared handler resolve to the parsed body', async () => {
    fetchMock.mockResolvedValueOnce(json([{ id: 1, name: 'général' }]));
    await expect(api.getGuildChannels(1)).resolves.toEqual([{ id: 1, name: 'général' }]);
  });

  test.each([
    ['a JSON error body', json({ error: 'Seul le propriétaire peut supprimer ce serveur', message: 'autre' }, 403), 'Seul le propriétaire peut supprimer ce serveur'],
    ['an HTML error page', text('<h1>oops</h1>', 500), 'Le serveur a retourné une erreur (500).'],
    ['an empty success answer', new Response(null, { status: 204 }), 'Le serveur a retourné une réponse invalide (non-JSON).'],
    ['a non-JSON success answer', text('ok', 200, 'text/plain'), 'Le serveur a retourné une réponse invalide (non-JSON).'],
  ])('fails with the handler message for %s', async (_name, reply, message) => {
    fetchMock.mockResolvedValueOnce(reply);
    await expect(api.deleteGuild(1)).rejects.toThrow(message);
  });

  test('createGuild answers only whether the status was a success, without reading the body', async () => {
    const created = text('not json at all', 201);
    fetchMock.mockResolvedValueOnce(created);
    await expect(api.createGuild('G')).resolves.toBe(true);
    expect(created.bodyUsed).toBe(false);

    const refused = json({ error: 'non' }, 400);
    fetchMock.mockResolvedValueOnce(refused);
    await expect(api.createGuild('G')).resolves.toBe(false);
    expect(refused.bodyUsed).toBe(false);
  });

  test('uploadChatFile sends the file alone as the part "file" and resolves to the url', async () => {
    fetchMock.mockResolvedValueOnce(json({ url: '/uploads/chat/1-abc.png', other: 1 }, 201));
    const file = new File([new Uint8Array([1, 2, 3])], 'shot.png', { type: 'image/png' });
    await expect(api.uploadChatFile(file)).resolves.toBe('/uploads/chat/1-abc.png');
    const { url, init } = lastCall();
    expect(url).toBe(`${SITE_ORIGIN}/api/chat/upload`);
    expect(init.method).toBe('POST');
    expect(init.credentials).toBe('include');
    expect(init.headers).toBeUndefined();
    expect([...init.body.keys()]).toEqual(['file']);
    expect(init.body.get('file').name).toBe('shot.png');
  });

  test('uploadChatFile fails on any other status, whatever the body holds', async () => {
    fetchMock.mockResolvedValueOnce(json({ url: '/uploads/chat/never.png', error: 'Fichier trop volumineux' }, 413));
    await expect(api.uploadChatFile(new File(['x'], 'x.png'))).rejects.toThrow('Fichier trop volumineux');
    fetchMock.mockResolvedValueOnce(text('<html>', 502));
    await expect(api.uploadChatFile(new File(['x'], 'x.png'))).rejects.toThrow('(502)');
  });
});

describe('ids written into paths', () => {
  test.each([null, undefined, '', 'abc', 1.5, 0, -2, '3/../4'])('%j sends no request and fails', async (bad) => {
    await expect(api.getGuildChannels(bad)).rejects.toThrow('Identifiant invalide');
    await expect(api.acceptFriendRequest(bad)).rejects.toThrow('Identifiant invalide');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  test('lists leave out records with invalid ids', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fetchMock.mockImplementation(async () => json([{ id: 3, name: 'a' }, { id: null, name: 'b' }, { id: 1.5, name: 'c' }]));
    expect(await api.getGuilds()).toEqual([{ id: 3, name: 'a' }]);
    fetchMock.mockImplementation(async () => json([{ user: { id: 2 } }, { user: { id: '' } }, {}]));
    expect(await api.getGuildMembers(1)).toEqual([{ user: { id: 2 } }]);
    fetchMock.mockImplementation(async () => json([{ id: 5, author: { id: 2 } }, { id: 6, author: { id: 'abc' } }]));
    expect(await api.getChannelMessages(1)).toEqual([{ id: 5, author: { id: 2 } }]);
    expect(console.warn).toHaveBeenCalledTimes(5);
    vi.restoreAllMocks();
  });
});
