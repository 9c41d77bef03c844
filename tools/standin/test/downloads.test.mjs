// Game downloads under the stand-in's network modes: ranges with If-Range, a cut connection, a paced body.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import { after, before, describe, test } from 'node:test';
import { startForTest } from './helpers.mjs';

// Like helpers' request, but a cut body is an answer too: what arrived, and whether it ended cleanly.
function get(standin, urlPath, headers = {}) {
  const ca = fs.readFileSync(standin.caFile);
  return new Promise((resolve, reject) => {
    const req = https.request(`${standin.origin}${urlPath}`, { headers, ca }, (res) => {
      const parts = [];
      res.on('data', (p) => parts.push(p));
      const done = (complete) => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts), complete });
      res.on('end', () => done(true));
      res.on('aborted', () => done(false));
      res.on('error', () => done(false));
    });
    req.on('error', reject);
    req.setTimeout(20_000, () => req.destroy(new Error('timed out')));
    req.end();
  });
}

describe('downloads with ranges and a cut connection', () => {
  let standin;
  before(async () => {
    standin = await startForTest({ downloads: { ranges: true, dropAfter: 1000, drops: 1 } });
  });
  after(async () => { await standin?.stop(); });

  test('the first request is cut, the rest comes by range while the validator matches, whole otherwise', async () => {
    const path = '/downloads/nebula-drift.zip';
    const cut = await get(standin, path);
    assert.equal(cut.status, 200);
    assert.equal(cut.complete, false);
    assert.equal(cut.body.length, 1000);
    assert.equal(cut.headers['accept-ranges'], 'bytes');
    const size = Number(cut.headers['content-length']);
    const etag = cut.headers.etag;
    assert.match(etag, /^"[0-9a-f]+"$/);

    const cases = [
      { headers: { Range: 'bytes=1000-', 'If-Range': etag }, status: 206, from: 1000 },
      { headers: { Range: 'bytes=1000-', 'If-Range': cut.headers['last-modified'] }, status: 206, from: 1000 },
      { headers: { Range: 'bytes=1000-', 'If-Range': '"another"' }, status: 200, from: 0 },
      { headers: { Range: 'bytes=1000-' }, status: 206, from: 1000 },
      { headers: {}, status: 200, from: 0 },
      { headers: { Range: 'bytes=-100' }, status: 206, from: size - 100 },
    ];
    const whole = (await get(standin, path)).body;
    assert.equal(whole.length, size);
    assert.deepEqual(whole.subarray(0, 1000), cut.body);
    for (const c of cases) {
      const answer = await get(standin, path, c.headers);
      assert.equal(answer.status, c.status, JSON.stringify(c.headers));
      assert.equal(answer.complete, true);
      assert.deepEqual(answer.body, whole.subarray(c.from));
      if (c.status === 206) assert.equal(answer.headers['content-range'], `bytes ${c.from}-${size - 1}/${size}`);
    }
    const beyond = await get(standin, path, { Range: `bytes=${size}-` });
    assert.equal(beyond.status, 416);
  });
});

describe('downloads without modes', () => {
  let standin;
  before(async () => { standin = await startForTest(); });
  after(async () => { await standin?.stop(); });

  test('are sent whole, with no range support announced and a range request ignored', async () => {
    const answer = await get(standin, '/downloads/pixel-forge.zip', { Range: 'bytes=10-' });
    assert.equal(answer.status, 200);
    assert.equal(answer.complete, true);
    assert.equal(answer.headers['accept-ranges'], undefined);
    assert.equal(answer.body.length, Number(answer.headers['content-length']));
  });
});
