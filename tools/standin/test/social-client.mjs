// Test client for the social side of the stand-in: signed-in JSON calls and a server-sent event reader.
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startStandin } from '../server.mjs';

export const PASSWORDS = { alice: 'alice-demo', bob: 'bob-demo', carol: 'carol-demo' };

/** A stand-in on a free port with its own state folder; `close()` stops it and removes the folder. */
export async function startSocialStandin() {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-social-'));
  const standin = await startStandin({ port: 0, stateDir, testControl: true });
  const ca = fs.readFileSync(standin.caFile);
  // What a test may change on a user (presence, profile), kept to put back between tests.
  const userFields = standin.services.store.users.map(({ passwordHash, ...fields }) => fields);
  const client = {
    standin,
    origin: standin.origin,
    services: standin.services,
    request: (method, pathname, options = {}) => request(standin.origin, ca, method, pathname, options),
    async signIn(name) {
      const reply = await client.request('POST', '/login/', {
        json: { email: `${name}@varnholt.test`, password: PASSWORDS[name] },
        headers: { Accept: 'application/json' },
      });
      if (reply.status !== 200) throw new Error(`sign-in of ${name} failed: ${reply.status}`);
      return reply.headers['set-cookie'][0].split(';')[0];
    },
    /**
     * Back to the demo data without touching sessions: the full reset re-hashes every demo password,
     * which costs more than all the requests of a test.
     */
    resetSocial() {
      const { store, social, hub } = standin.services;
      userFields.forEach((fields, i) => Object.assign(store.users[i], structuredClone(fields)));
      store.counters.clear();
      social.seedDemo();
      hub.clearHistory();
    },
    subscribe: (topics, options = {}) => subscribe(standin.origin, ca, topics, options),
    topic: (pathname) => standin.services.config.topicBase + pathname,
    async close() {
      standin.services.hub?.closeAll();
      await standin.close();
      fs.rmSync(stateDir, { recursive: true, force: true });
    },
  };
  return client;
}

/** One request; resolves with { status, headers, text, body (parsed JSON or null) }. */
export function request(origin, ca, method, pathname, { cookie, json, body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const allHeaders = { ...headers };
    if (cookie) allHeaders.Cookie = cookie;
    let payload = body ?? null;
    if (json !== undefined) {
      payload = Buffer.from(JSON.stringify(json));
      allHeaders['Content-Type'] = 'application/json';
    }
    if (payload) allHeaders['Content-Length'] = payload.length;
    const req = https.request(new URL(pathname, origin), { method, ca, headers: allHeaders }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const data = Buffer.concat(chunks);
        const text = data.toString('utf8');
        let parsed = null;
        if ((res.headers['content-type'] ?? '').includes('application/json')) parsed = JSON.parse(text);
        resolve({ status: res.statusCode, headers: res.headers, text, data, body: parsed });
      });
    });
    req.on('error', reject);
    req.end(payload ?? undefined);
  });
}

/**
 * Opens a hub subscription. Resolves once the reply head arrives with
 * { status, headers, events, comments, next(timeoutMs), nothingWithin(ms), ended, close() };
 * a refused subscription has its JSON body in `body`.
 */
export function subscribe(origin, ca, topics, { cookie, lastEventId, lastEventIdParam } = {}) {
  const url = new URL('/.well-known/mercure', origin);
  for (const topic of topics) url.searchParams.append('topic', topic);
  if (lastEventIdParam) url.searchParams.set('lastEventID', lastEventIdParam);
  const headers = { Accept: 'text/event-stream' };
  if (cookie) headers.Cookie = cookie;
  if (lastEventId) headers['Last-Event-ID'] = lastEventId;

  return new Promise((resolve, reject) => {
    const req = https.get(url, { ca, headers }, (res) => {
      const stream = {
        status: res.statusCode,
        headers: res.headers,
        events: [],
        comments: 0,
        ended: false,
        body: null,
        waiters: [],
        close: () => req.destroy(),
      };
      if (res.statusCode !== 200) {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          stream.body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
          resolve(stream);
        });
        return;
      }
      let buffer = '';
      let taken = 0;
      const wake = () => {
        for (const waiter of stream.waiters.splice(0)) waiter();
      };
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) !== -1) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const lines = block.split('\n');
          if (lines.every((line) => line.startsWith(':'))) {
            stream.comments += 1;
            continue;
          }
          const id = lines.find((l) => l.startsWith('id: '))?.slice(4);
          const data = lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
          stream.events.push({ id, data: JSON.parse(data) });
        }
        wake();
      });
      res.on('close', () => {
        stream.ended = true;
        wake();
      });
      res.on('error', () => {});
      /** The next event not yet taken; rejects after `timeoutMs`. */
      stream.next = (timeoutMs = 3000) =>
        new Promise((resolveNext, rejectNext) => {
          const timer = setTimeout(() => rejectNext(new Error('no event within time')), timeoutMs);
          const check = () => {
            if (taken < stream.events.length) {
              clearTimeout(timer);
              resolveNext(stream.events[taken++]);
            } else if (stream.ended) {
              clearTimeout(timer);
              rejectNext(new Error('stream ended'));
            } else stream.waiters.push(check);
          };
          check();
        });
      /** Waits `ms` and tells whether an event beyond the taken ones arrived meanwhile. */
      stream.nothingWithin = (ms) => new Promise((r) => setTimeout(() => r(taken === stream.events.length), ms));
      stream.waitFor = (predicate, timeoutMs = 3000) =>
        new Promise((resolveWait, rejectWait) => {
          const timer = setTimeout(() => rejectWait(new Error('condition not met within time')), timeoutMs);
          const check = () => {
            if (predicate(stream)) {
              clearTimeout(timer);
              resolveWait();
            } else stream.waiters.push(check);
          };
          check();
        });
      resolve(stream);
    });
    req.on('error', (error) => {
      if (error.code !== 'ECONNRESET') reject(error);
    });
  });
}
