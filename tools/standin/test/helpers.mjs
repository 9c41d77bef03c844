// Test helpers: a stand-in on a free port in this process, and HTTPS requests that trust the development CA.
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startStandin } from '../server.mjs';

/**
 * A stand-in for a test: its own state folder (removed at stop) unless options.stateDir names one to keep, and
 * a small update demo (8 MiB) unless options.updateDemoMib says otherwise.
 */
export async function startForTest(options = {}) {
  const ownState = !options.stateDir;
  const stateDir = options.stateDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vh-standin-test-'));
  const standin = await startStandin({ port: 0, updateDemoMib: 8, ...options, stateDir });
  const ca = fs.readFileSync(standin.caFile);
  /** request(method, path, { headers, body: Buffer|string|object (JSON), cookie }) → { status, headers, text, json, buffer } */
  const request = (method, urlPath, { headers = {}, body, cookie } = {}) => {
    let payload = null;
    const sent = { ...headers };
    if (body !== undefined) {
      payload = Buffer.isBuffer(body) || typeof body === 'string' ? Buffer.from(body) : Buffer.from(JSON.stringify(body));
      if (!Buffer.isBuffer(body) && typeof body !== 'string') sent['Content-Type'] ??= 'application/json';
      sent['Content-Length'] = payload.length;
    }
    if (cookie) sent.Cookie = cookie;
    return new Promise((resolve, reject) => {
      const req = https.request(`${standin.origin}${urlPath}`, { method, headers: sent, ca }, (res) => {
        const parts = [];
        res.on('data', (p) => parts.push(p));
        res.on('end', () => {
          const buffer = Buffer.concat(parts);
          const text = buffer.toString('utf8');
          let json = null;
          try { json = JSON.parse(text); } catch { /* not JSON */ }
          resolve({ status: res.statusCode, headers: res.headers, text, json, buffer });
        });
      });
      req.on('error', reject);
      req.setTimeout(10_000, () => req.destroy(new Error('timed out')));
      req.end(payload ?? undefined);
    });
  };
  return {
    ...standin,
    stateDir,
    request,
    async stop() {
      await standin.close();
      if (ownState) fs.rmSync(stateDir, { recursive: true, force: true });
    },
  };
}

/** A multipart body as a browser would send it. fields: { name: text | { filename, type, data } } */
export function multipart(fields) {
  const boundary = '----vhTestBoundary7MA4YWxkTrZu0gW';
  const parts = [];
  for (const [name, value] of Object.entries(fields)) {
    if (typeof value === 'string') {
      parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
    } else {
      parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"; filename="${value.filename}"\r\nContent-Type: ${value.type}\r\n\r\n`));
      parts.push(value.data, Buffer.from('\r\n'));
    }
  }
  parts.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(parts), contentType: `multipart/form-data; boundary=${boundary}` };
}

/** Signs in and returns the "name=value" cookie pair. */
export async function signIn(standin, email, password, remember = false) {
  const form = multipart({ email, password, ...(remember ? { _remember_me: 'on' } : {}) });
  const reply = await standin.request('POST', '/login/', { body: form.body, headers: { 'Content-Type': form.contentType, Accept: 'application/json' } });
  return { reply, cookie: reply.headers['set-cookie']?.[0]?.split(';')[0] };
}
