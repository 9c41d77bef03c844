// The service client: the shared reply handler and the sign-in, sign-out and session-check rules.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { getAuthStatus, handleResponse, login, logout, updateProfile, updateStatus, createStripeCheckout } from '../../src/core/service-client.js';
import { SITE_ORIGIN } from '../../src/core/config.js';

const reply = (status, contentType, body) =>
  new Response(body, { status, headers: contentType ? { 'content-type': contentType } : {} });

describe('handleResponse', () => {
  const JSON_TYPE = 'application/json';
  test.each([
    ['2xx JSON gives the body', 200, JSON_TYPE, '{"a":1}', { value: { a: 1 } }],
    ['JSON with parameters counts as JSON', 201, 'application/json; charset=utf-8', '[1,2]', { value: [1, 2] }],
    ['2xx HTML is invalid', 200, 'text/html', '<p>hi</p>', { error: 'Le serveur a retourné une réponse invalide (non-JSON).' }],
    ['2xx without content type is invalid', 204, null, null, { error: 'Le serveur a retourné une réponse invalide (non-JSON).' }],
    ['401 HTML names the status', 401, 'text/html', '<h1>Login</h1>', { error: 'Le serveur a retourné une erreur (401).' }],
    ['500 without body names the status', 500, null, null, { error: 'Le serveur a retourné une erreur (500).' }],
    ['error field wins over message', 400, JSON_TYPE, '{"error":"E","message":"M"}', { error: 'E' }],
    ['message when there is no error field', 401, JSON_TYPE, '{"message":"Session expirée"}', { error: 'Session expirée' }],
    ['neither field gives Error: status', 418, JSON_TYPE, '{"detail":"x"}', { error: 'Error: 418' }],
    ['JSON null body gives Error: status', 503, JSON_TYPE, 'null', { error: 'Error: 503' }],
    ['malformed 2xx JSON names an unexpected token', 200, JSON_TYPE, '<html>', { error: /Unexpected token/ }],
    ['empty 2xx JSON body names an unexpected token', 200, JSON_TYPE, '', { error: /Unexpected token/ }],
    ['malformed error JSON names an unexpected token', 500, JSON_TYPE, 'oops', { error: /Unexpected token/ }],
  ])('%s', async (_name, status, type, body, expected) => {
    const outcome = handleResponse(reply(status, type, body));
    if ('value' in expected) await expect(outcome).resolves.toEqual(expected.value);
    else await expect(outcome).rejects.toThrow(expected.error);
  });
});

describe('calls', () => {
  afterEach(() => vi.unstubAllGlobals());

  const stubFetch = (implementation) => {
    const fetchMock = vi.fn(implementation);
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  };

  test('login posts the form with credentials and JSON accept; remember adds _remember_me=on only when set', async () => {
    const fetchMock = stubFetch(async () => reply(200, 'text/html', 'ok'));
    await login('a@b.c', 'pw', false);
    await login('a@b.c', 'pw', true);
    const [[url, first], [, second]] = fetchMock.mock.calls;
    expect(url).toBe(`${SITE_ORIGIN}/login/`);
    expect(first).toMatchObject({ method: 'POST', credentials: 'include', headers: { Accept: 'application/json' } });
    expect([...first.body.keys()]).toEqual(['email', 'password']);
    expect(first.body.get('email')).toBe('a@b.c');
    expect(second.body.get('_remember_me')).toBe('on');
  });

  test.each([
    ['the service message', () => reply(401, 'application/json', '{"message":"Mot de passe incorrect"}'), 'Mot de passe incorrect'],
    ['a non-JSON refusal', () => reply(401, 'text/html', '<h1>no</h1>'), 'Identifiants invalides'],
    ['a JSON refusal without message', () => reply(403, 'application/json', '{"error":"x"}'), 'Identifiants invalides'],
    ['no connection', () => { throw new TypeError('Failed to fetch'); },
      `Erreur de connexion : Impossible de joindre le serveur à ${SITE_ORIGIN}. Vérifiez que le serveur est lancé.`],
    ['another engine\'s network error', () => { throw new TypeError('Load failed'); },
      `Erreur de connexion : Impossible de joindre le serveur à ${SITE_ORIGIN}. Vérifiez que le serveur est lancé.`],
  ])('login fails with %s', async (_name, answer, message) => {
    stubFetch(async () => answer());
    await expect(login('a@b.c', 'pw', false)).rejects.toThrow(message);
  });

  test('login passes other failures through unchanged', async () => {
    stubFetch(async () => { throw new DOMException('stopped', 'AbortError'); });
    await expect(login('a@b.c', 'pw', false)).rejects.toThrow('stopped');
  });

  test.each([
    [200, true], [204, true], [0, true], [302, true], [401, false], [500, false],
  ])('logout with final status %i succeeds: %s', async (status, ok) => {
    // Response refuses status 0 and 302 in its constructor; a stand-in object carries what logout reads.
    const answer = status === 0 || status === 302 ? { status, ok: false, headers: new Headers() } : reply(status, 'text/html', '');
    const fetchMock = stubFetch(async () => answer);
    const outcome = logout();
    if (ok) await expect(outcome).resolves.toBeUndefined();
    else await expect(outcome).rejects.toThrow('Failed to logout');
    expect(fetchMock.mock.calls[0]).toEqual([`${SITE_ORIGIN}/api/logout`, { credentials: 'include' }]);
  });

  test.each([
    ['401', () => reply(401, 'text/html', ''), { isAuthenticated: false }],
    ['500 JSON', () => reply(500, 'application/json', '{"error":"x"}'), { isAuthenticated: false }],
    ['200 session', () => reply(200, 'application/json', '{"isAuthenticated":true,"user":{"id":1}}'), { isAuthenticated: true, user: { id: 1 } }],
  ])('getAuthStatus with %s', async (_name, answer, expected) => {
    stubFetch(async () => answer());
    await expect(getAuthStatus()).resolves.toEqual(expected);
  });

  test('getAuthStatus fails on a 2xx page that is not JSON, and on no connection', async () => {
    stubFetch(async () => reply(200, 'text/html', '<html>'));
    await expect(getAuthStatus()).rejects.toThrow('Le serveur a retourné une réponse invalide (non-JSON).');
    stubFetch(async () => { throw new TypeError('Failed to fetch'); });
    await expect(getAuthStatus()).rejects.toThrow('Failed to fetch');
  });

  test('updateStatus sends JSON with a null activity and fails with a fixed text on a refusal', async () => {
    const fetchMock = stubFetch(async () => reply(200, 'text/html', 'not read'));
    await updateStatus('offline');
    const [url, options] = fetchMock.mock.calls[0];
    expect(url).toBe(`${SITE_ORIGIN}/api/chat/status`);
    expect(options).toMatchObject({ method: 'POST', credentials: 'include', headers: { 'Content-Type': 'application/json' } });
    expect(JSON.parse(options.body)).toEqual({ status: 'offline', activity: null });
    stubFetch(async () => reply(500, 'application/json', '{"error":"x"}'));
    await expect(updateStatus('online')).rejects.toThrow('Failed to update status');
  });

  test('updateProfile sends form data without a Content-Type of its own, other values as JSON', async () => {
    const fetchMock = stubFetch(async () => reply(200, 'application/json', '{"success":true}'));
    const form = new FormData();
    form.append('username', 'x');
    await updateProfile(form);
    await updateProfile({ username: 'y' });
    const [[, asForm], [, asJson]] = fetchMock.mock.calls;
    expect(asForm.body).toBe(form);
    expect(asForm.headers).toBeUndefined();
    expect(asJson.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(asJson.body)).toEqual({ username: 'y' });
  });

  test('createStripeCheckout gives the url field, or nothing when the reply has none', async () => {
    stubFetch(async () => reply(200, 'application/json', '{"url":"https://pay.example/1"}'));
    await expect(createStripeCheckout(4)).resolves.toBe('https://pay.example/1');
    stubFetch(async () => reply(200, 'application/json', '{}'));
    await expect(createStripeCheckout(4)).resolves.toBeUndefined();
  });
});
