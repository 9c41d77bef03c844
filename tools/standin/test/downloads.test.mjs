// Game downloads under the stand-in's network modes: ranges and conditional requests, If-Range, a cut connection.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import { after, before, describe, test } from 'node:test';
import { startForTest } from './helpers.mjs';

// Like helpers' request, but a cut body is an answer too: what arrived, and whether it ended cleanly.
function get(standin, urlPath, headers = {}, method = 'GET') {
  const ca = fs.readFileSync(standin.caFile);
  return new Promise((resolve, reject) => {
    const req = https.request(`${standin.origin}${urlPath}`, { method, headers, ca }, (res) => {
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

describe('downloads with ranges: byte ranges and conditions', () => {
  let standin;
  before(async () => { standin = await startForTest({ downloads: { ranges: true } }); });
  after(async () => { await standin?.stop(); });

  test('every range form and condition gets the answer and the bytes a file server gives', async () => {
    const path = '/downloads/pixel-forge.zip';
    const first = await get(standin, path);
    const whole = first.body;
    const size = whole.length;
    const { etag, 'last-modified': modified } = first.headers;
    assert.ok(size > 200, 'a file long enough for the cases');
    const day = 24 * 3600 * 1000;
    const date = (shift) => new Date(Date.parse(modified) + shift).toUTCString();
    // part: [first, last] byte of a 206; whole: a 200 with the file; 304 and 416 carry no body.
    const cases = [
      { name: 'first-last', headers: { Range: 'bytes=10-19' }, part: [10, 19] },
      { name: 'one byte', headers: { Range: 'bytes=0-0' }, part: [0, 0] },
      { name: 'last byte past the end is clipped', headers: { Range: `bytes=${size - 5}-${size + 100}` }, part: [size - 5, size - 1] },
      { name: 'from a byte on', headers: { Range: 'bytes=100-' }, part: [100, size - 1] },
      { name: 'the last bytes', headers: { Range: 'bytes=-30' }, part: [size - 30, size - 1] },
      { name: 'more last bytes than the file holds', headers: { Range: `bytes=-${size + 10}` }, part: [0, size - 1] },
      { name: 'first byte past the end', headers: { Range: `bytes=${size}-` }, status: 416 },
      { name: 'first-last past the end', headers: { Range: `bytes=${size + 1}-${size + 9}` }, status: 416 },
      { name: 'no last bytes', headers: { Range: 'bytes=-0' }, status: 416 },
      { name: 'several ranges: the whole file', headers: { Range: 'bytes=0-9,20-29' }, status: 200 },
      { name: 'last before first: ignored', headers: { Range: 'bytes=20-10' }, status: 200 },
      { name: 'another unit: ignored', headers: { Range: 'items=0-1' }, status: 200 },
      { name: 'If-None-Match with the ETag', headers: { 'If-None-Match': etag }, status: 304 },
      { name: 'If-None-Match with the weak ETag in a list', headers: { 'If-None-Match': `"other", W/${etag}` }, status: 304 },
      { name: 'If-None-Match *', headers: { 'If-None-Match': '*' }, status: 304 },
      { name: 'If-None-Match with another ETag', headers: { 'If-None-Match': '"other"' }, status: 200 },
      { name: 'update check, up to date', headers: { 'If-None-Match': etag, Range: 'bytes=-22' }, status: 304 },
      { name: 'update check, changed', headers: { 'If-None-Match': '"other"', Range: 'bytes=-22' }, part: [size - 22, size - 1] },
      { name: 'If-Modified-Since the same date', headers: { 'If-Modified-Since': modified }, status: 304 },
      { name: 'If-Modified-Since a later date', headers: { 'If-Modified-Since': date(day) }, status: 304 },
      { name: 'If-Modified-Since an earlier date', headers: { 'If-Modified-Since': date(-day) }, status: 200 },
      { name: 'If-Modified-Since earlier, with the last bytes', headers: { 'If-Modified-Since': date(-day), Range: 'bytes=-22' }, part: [size - 22, size - 1] },
      { name: 'If-Modified-Since not a date', headers: { 'If-Modified-Since': 'hier' }, status: 200 },
      { name: 'If-None-Match decides over If-Modified-Since', headers: { 'If-None-Match': '"other"', 'If-Modified-Since': date(day) }, status: 200 },
      { name: 'If-Range with another ETag: the whole file', headers: { Range: 'bytes=10-19', 'If-Range': '"other"' }, status: 200 },
      { name: 'If-Range with the ETag', headers: { Range: 'bytes=10-19', 'If-Range': etag }, part: [10, 19] },
    ];
    for (const c of cases) {
      const answer = await get(standin, path, c.headers);
      const status = c.status ?? 206;
      assert.equal(answer.status, status, c.name);
      assert.equal(answer.complete, true, c.name);
      if (status === 206) {
        const [from, to] = c.part;
        assert.equal(answer.headers['content-range'], `bytes ${from}-${to}/${size}`, c.name);
        assert.deepEqual(answer.body, whole.subarray(from, to + 1), c.name);
      } else if (status === 200) {
        assert.deepEqual(answer.body, whole, c.name);
        assert.equal(answer.headers['content-range'], undefined, c.name);
      } else {
        assert.equal(answer.body.length, 0, c.name);
        if (status === 416) assert.equal(answer.headers['content-range'], `bytes */${size}`, c.name);
      }
      if (status !== 416) {
        assert.deepEqual([answer.headers.etag, answer.headers['last-modified']], [etag, modified], c.name);
      }
    }
    const head = await get(standin, path, { Range: 'bytes=10-19' }, 'HEAD');
    assert.deepEqual([head.status, head.headers['content-length'], head.headers['content-range'], head.body.length],
      [206, '10', `bytes 10-19/${size}`, 0]);
  });
});

describe('downloads without modes', () => {
  let standin;
  before(async () => { standin = await startForTest(); });
  after(async () => { await standin?.stop(); });

  test('are sent whole, with no range support or validators announced, ranges and conditions ignored', async () => {
    const whole = await get(standin, '/downloads/pixel-forge.zip');
    for (const headers of [{ Range: 'bytes=10-' }, { Range: 'bytes=-10' }, { 'If-None-Match': '*' }, { 'If-Modified-Since': new Date().toUTCString() }]) {
      const answer = await get(standin, '/downloads/pixel-forge.zip', headers);
      assert.equal(answer.status, 200, JSON.stringify(headers));
      assert.equal(answer.complete, true);
      assert.deepEqual([answer.headers['accept-ranges'], answer.headers.etag, answer.headers['last-modified']], [undefined, undefined, undefined]);
      assert.deepEqual(answer.body, whole.body);
      assert.equal(answer.body.length, Number(answer.headers['content-length']));
    }
  });
});
