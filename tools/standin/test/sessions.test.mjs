// Sessions and CORS of the stand-in: what the launcher's page relies on to stay signed in across origins.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { multipart, signIn, startForTest } from './helpers.mjs';

const PAGE = 'https://page.test:4000';

describe('sessions', () => {
  let standin;
  before(async () => { standin = await startForTest({ allowOrigins: [PAGE] }); });
  after(async () => { await standin?.stop(); });

  test('sign-in without remember sets a Secure, HttpOnly, SameSite=None session cookie without Max-Age', async () => {
    const { reply } = await signIn(standin, 'bob@varnholt.test', 'bob-demo');
    assert.equal(reply.status, 200);
    assert.equal(reply.json.user.email, 'bob@varnholt.test');
    assert.equal(reply.json.user.passwordHash, undefined);
    const cookie = reply.headers['set-cookie'][0];
    assert.match(cookie, /^VHSESSID=[A-Za-z0-9_-]{40,};/);
    for (const attribute of ['Secure', 'HttpOnly', 'SameSite=None', 'Path=/']) assert.ok(cookie.includes(attribute), attribute);
    assert.doesNotMatch(cookie, /Max-Age|Expires/);
  });

  test('"_remember_me=on" makes the cookie last 30 days', async () => {
    const { reply } = await signIn(standin, 'bob@varnholt.test', 'bob-demo', true);
    assert.match(reply.headers['set-cookie'][0], /Max-Age=2592000/);
  });

  test('wrong password and unknown address are refused alike with a JSON message and no cookie', async () => {
    for (const [email, password] of [['bob@varnholt.test', 'nope'], ['nobody@varnholt.test', 'bob-demo'], ['', '']]) {
      const { reply } = await signIn(standin, email, password);
      assert.equal(reply.status, 401);
      assert.deepEqual(reply.json, { message: 'Adresse e-mail ou mot de passe incorrect.' });
      assert.equal(reply.headers['set-cookie'], undefined);
    }
  });

  test('a browser form post (no JSON accept) is redirected, with the cookie on success', async () => {
    const form = 'email=alice%40varnholt.test&password=alice-demo';
    const ok = await standin.request('POST', '/login/', { body: form, headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    assert.equal(ok.status, 302);
    assert.ok(ok.headers['set-cookie']);
    const bad = await standin.request('POST', '/login/', { body: 'email=x&password=y', headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    assert.equal(bad.headers.location, '/login/?error=1');
  });

  test('the cookie carries the session; sign-out ends it server-side and clears the cookie', async () => {
    const { cookie } = await signIn(standin, 'alice@varnholt.test', 'alice-demo');
    const status = await standin.request('GET', '/api/user/status', { cookie });
    assert.equal(status.json.isAuthenticated, true);
    assert.equal(status.json.user.username, 'Alice');

    const out = await standin.request('GET', '/api/logout', { cookie });
    assert.equal(out.status, 302);
    assert.match(out.headers['set-cookie'][0], /^VHSESSID=;.*Max-Age=0/);
    // The old token is dead even if a client kept it.
    assert.deepEqual((await standin.request('GET', '/api/user/status', { cookie })).json, { isAuthenticated: false, user: null });
  });

  test('a forged or absent cookie is no session', async () => {
    for (const cookie of [undefined, 'VHSESSID=forged', 'OTHER=1']) {
      assert.equal((await standin.request('GET', '/api/user/status', { cookie })).json.isAuthenticated, false);
    }
  });

  test('every signed-in call answers 401 with a JSON error naming the status without a session', async () => {
    const calls = [
      ['GET', '/api/user/library'], ['POST', '/api/claim-free-game'], ['POST', '/api/checkout/stripe'],
      ['POST', '/api/user/profile/update'], ['POST', '/api/chat/status'],
    ];
    for (const [method, path] of calls) {
      const reply = await standin.request(method, path, { body: {} });
      assert.equal(reply.status, 401, path);
      assert.match(reply.headers['content-type'], /application\/json/);
      assert.match(reply.json.error, /401/);
    }
  });
});

describe('CORS', () => {
  let standin;
  before(async () => { standin = await startForTest({ allowOrigins: [PAGE] }); });
  after(async () => { await standin?.stop(); });

  for (const origin of ['app://main', PAGE]) {
    test(`an allowed origin (${origin}) is echoed exactly, with credentials`, async () => {
      const reply = await standin.request('GET', '/api/games', { headers: { Origin: origin } });
      assert.equal(reply.headers['access-control-allow-origin'], origin);
      assert.equal(reply.headers['access-control-allow-credentials'], 'true');
      assert.equal(reply.headers.vary, 'Origin');
    });
  }

  test('another origin gets no CORS headers, on replies and on preflights', async () => {
    const reply = await standin.request('GET', '/api/games', { headers: { Origin: 'https://evil.test' } });
    assert.equal(reply.headers['access-control-allow-origin'], undefined);
    assert.equal(reply.headers['access-control-allow-credentials'], undefined);
    assert.equal(reply.headers.vary, 'Origin');
    const preflight = await standin.request('OPTIONS', '/api/chat/status', {
      headers: { Origin: 'https://evil.test', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
    });
    assert.equal(preflight.status, 403);
    assert.equal(preflight.headers['access-control-allow-origin'], undefined);
  });

  test('a preflight from an allowed origin allows the method and the requested headers', async () => {
    const reply = await standin.request('OPTIONS', '/api/social/guilds/1', {
      headers: { Origin: 'app://main', 'Access-Control-Request-Method': 'DELETE', 'Access-Control-Request-Headers': 'content-type' },
    });
    assert.equal(reply.status, 204);
    assert.equal(reply.headers['access-control-allow-origin'], 'app://main');
    assert.equal(reply.headers['access-control-allow-credentials'], 'true');
    assert.match(reply.headers['access-control-allow-methods'], /DELETE/);
    assert.equal(reply.headers['access-control-allow-headers'], 'content-type');
  });

  test('errors carry the CORS headers too, so the page can read them', async () => {
    const reply = await standin.request('GET', '/api/user/library', { headers: { Origin: 'app://main' } });
    assert.equal(reply.status, 401);
    assert.equal(reply.headers['access-control-allow-origin'], 'app://main');
  });

  test('a multipart sign-in from the page origin works end to end (form fields parsed)', async () => {
    const form = multipart({ email: 'carol@varnholt.test', password: 'carol-demo' });
    const reply = await standin.request('POST', '/login/', {
      body: form.body, headers: { 'Content-Type': form.contentType, Accept: 'application/json', Origin: 'app://main' },
    });
    assert.equal(reply.status, 200);
    assert.equal(reply.headers['access-control-allow-origin'], 'app://main');
  });
});
