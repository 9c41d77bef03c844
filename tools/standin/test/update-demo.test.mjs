// The update demo: "Frostline Relay" served in two versions of one archive, read by ranges as the launcher's
// update reads it, switched and reset by the test control, and written once per state folder.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';
import { tableCrc32 } from '../lib/crc32.mjs';
import { readCentralDirectory, readEntryData } from './zip-reader.mjs';
import { startForTest } from './helpers.mjs';

const DEMO = '/downloads/frostline-relay.zip';
const MIB = 1 << 20;
const PACKS = ['data/pack-00.bin', 'data/pack-01.bin', 'data/pack-02.bin', 'data/pack-03.bin'];
// The order of each archive (at 8 MiB): version 2 drops the readme, adds notes first and moves the last pack.
const NAMES = {
  1: ['FrostlineRelay.exe', 'readme-v1.txt', 'config/', 'config/defaults.txt', 'data/', 'data/changing.bin', ...PACKS],
  2: ['notes-v2.txt', 'FrostlineRelay.exe', 'config/', 'config/defaults.txt', 'data/', 'data/pack-03.bin', 'data/changing.bin', ...PACKS.slice(0, 3)],
};
const CHANGED = ['config/defaults.txt', 'data/changing.bin'];

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** Checks every CRC with Python's zipfile, a reader that is not ours. */
function standardReaderAccepts(bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vh-update-zip-')), 'a.zip');
  fs.writeFileSync(file, bytes);
  try {
    return execFileSync('python3', ['-c', 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())', file], { encoding: 'utf8' }).trim() === 'None';
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

describe('the update demo', () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-standin-update-'));
  let standin;
  const control = async (version) => {
    const answer = await standin.request('POST', '/__standin/update-demo', { body: { version } });
    assert.equal(answer.status, 200, JSON.stringify(answer.json));
    return answer.json;
  };
  /** Byte ranges of the version whose ETag is `etag`: If-Range makes a switched archive fail, not mix. */
  const rangesOf = (etag) => async (first, last) => {
    const answer = await standin.request('GET', DEMO, { headers: { Range: `bytes=${first}-${last}`, 'If-Range': etag } });
    assert.equal(answer.status, 206);
    return answer.buffer;
  };

  before(async () => { standin = await startForTest({ testControl: true, stateDir }); });
  after(async () => {
    await standin?.stop();
    fs.rmSync(stateDir, { recursive: true, force: true });
  });

  test('both versions are ZIPs with the described entries; unchanged ones keep their bytes at other offsets', async () => {
    // Two first requests at once share one writing of the archive.
    const [first, again] = await Promise.all([standin.request('GET', DEMO), standin.request('GET', DEMO)]);
    assert.equal(first.status, 200);
    assert.ok(first.buffer.equals(again.buffer));

    const served = {};
    const listed = {};
    const data = {};
    for (const version of [1, 2]) {
      const switched = await control(version);
      const answer = await standin.request('GET', DEMO);
      served[version] = answer;
      assert.equal(answer.headers['accept-ranges'], 'bytes');
      assert.deepEqual(switched, { version, etag: answer.headers.etag, size: answer.buffer.length });
      assert.ok(standardReaderAccepts(answer.buffer), `version ${version}`);
      const fetch = rangesOf(answer.headers.etag);
      const entries = await readCentralDirectory(fetch, answer.buffer.length);
      assert.deepEqual(entries.map((e) => e.name), NAMES[version]);
      listed[version] = new Map(entries.map((e) => [e.name, e]));
      data[version] = new Map();
      for (const entry of entries) {
        const packed = await readEntryData(fetch, entry);
        const raw = entry.method === 8 ? zlib.inflateRawSync(packed) : packed;
        assert.equal(tableCrc32(raw), entry.crc, `${entry.name} of version ${version}`);
        data[version].set(entry.name, raw);
      }
    }
    assert.ok(first.buffer.equals(served[1].buffer), 'version 1 is served first');
    assert.notEqual(served[2].headers.etag, served[1].headers.etag);
    assert.ok(Date.parse(served[2].headers['last-modified']) > Date.parse(served[1].headers['last-modified']));
    assert.equal(Math.max(served[1].buffer.length, served[2].buffer.length), 8 * MIB, 'the larger archive is the size asked for');

    const unchanged = NAMES[1].filter((name) => NAMES[2].includes(name) && !CHANGED.includes(name));
    assert.deepEqual(unchanged, ['FrostlineRelay.exe', 'config/', 'data/', ...PACKS]);
    for (const name of unchanged) {
      const [old, now] = [listed[1].get(name), listed[2].get(name)];
      assert.deepEqual([now.crc, now.size, now.method, now.mode], [old.crc, old.size, old.method, old.mode], name);
      assert.ok(data[2].get(name).equals(data[1].get(name)), name);
      assert.notEqual(now.offset, old.offset, `${name} moved`);
    }
    for (const name of CHANGED) {
      assert.notEqual(listed[2].get(name).crc, listed[1].get(name).crc, name);
      assert.ok(!data[2].get(name).equals(data[1].get(name)), name);
    }
    assert.deepEqual([1, 2].map((v) => listed[v].get('data/changing.bin').size), [MIB, MIB]);
    assert.deepEqual([1, 2].map((v) => listed[v].get('config/defaults.txt').method), [8, 8]);

    const program = listed[1].get('FrostlineRelay.exe');
    assert.equal(program.mode, 0o100755);
    assert.match(data[1].get('FrostlineRelay.exe').toString('utf8'), /^#!\/bin\/sh\n[^]*Frostline Relay/);
    for (const name of [...PACKS, 'data/changing.bin']) {
      assert.equal(listed[1].get(name).method, 0, `${name} is stored`);
      const bytes = data[1].get(name);
      assert.ok(zlib.deflateRawSync(bytes).length >= bytes.length, `${name} does not compress`);
    }
  });

  test('the switch decides what update checks see; the reset goes back to version 1', async () => {
    const v1 = await control(1);
    const modified1 = (await standin.request('GET', DEMO, { headers: { Range: 'bytes=-22' } })).headers['last-modified'];
    const v2 = await control(2);
    const modified2 = (await standin.request('GET', DEMO, { headers: { Range: 'bytes=-22' } })).headers['last-modified'];
    const cases = [
      { name: 'the ETag of the served version', headers: { 'If-None-Match': v2.etag }, status: 304 },
      { name: 'the ETag of the other version', headers: { 'If-None-Match': v1.etag }, status: 206 },
      { name: 'the date of the served version', headers: { 'If-Modified-Since': modified2 }, status: 304 },
      { name: 'the date of the other version', headers: { 'If-Modified-Since': modified1 }, status: 206 },
    ];
    for (const c of cases) {
      const answer = await standin.request('GET', DEMO, { headers: { ...c.headers, Range: 'bytes=-22' } });
      assert.equal(answer.status, c.status, c.name);
      assert.equal(answer.headers.etag, v2.etag, c.name);
      if (c.status === 206) assert.equal(answer.headers['content-range'], `bytes ${v2.size - 22}-${v2.size - 1}/${v2.size}`, c.name);
    }

    assert.equal((await standin.request('POST', '/__standin/reset')).status, 200);
    const answer = await standin.request('GET', DEMO, { headers: { 'If-None-Match': v1.etag } });
    assert.equal(answer.status, 304);
    assert.equal(answer.headers.etag, v1.etag);

    for (const body of [{ version: 3 }, { version: '2' }, {}]) {
      assert.equal((await standin.request('POST', '/__standin/update-demo', { body })).status, 400, JSON.stringify(body));
    }
    const still = await standin.request('GET', DEMO, { headers: { 'If-None-Match': v1.etag } });
    assert.equal(still.status, 304, 'a refused switch changes nothing');
  });

  test('the archives are written once per state folder, and written again the same', async () => {
    const before = { 1: await control(1), 2: await control(2) };
    const files = Object.fromEntries([1, 2].map((v) => [v, standin.services.updateDemo.file(v)]));
    const kept = fs.statSync(files[1]);
    const v2Bytes = sha256(fs.readFileSync(files[2]));
    await standin.stop();
    standin = null;
    // A version 2 cut short must not pass for a whole one.
    fs.truncateSync(files[2], kept.size >> 1);

    standin = await startForTest({ testControl: true, stateDir });
    assert.deepEqual({ 1: await control(1), 2: await control(2) }, before);
    const reused = fs.statSync(files[1]);
    assert.deepEqual([reused.ino, reused.ctimeMs], [kept.ino, kept.ctimeMs], 'version 1 was not written again');
    assert.equal(sha256(fs.readFileSync(files[2])), v2Bytes, 'version 2 was written again, byte for byte');
  });
});

test('the command line refuses an update demo size that is not a whole number of MiB in range', () => {
  const server = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');
  for (const size of ['1', '2.5', 'beaucoup', '4096']) {
    const run = spawnSync(process.execPath, [server, '--port', '0', '--update-demo-mib', size], { encoding: 'utf8', timeout: 30_000 });
    assert.equal(run.status, 2, size);
    assert.match(run.stderr, /--update-demo-mib must be a whole number of MiB, 2 to 2048/, size);
  }
});
