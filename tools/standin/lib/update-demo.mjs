// The update demo: "Frostline Relay", a game whose archive exists in two versions, so the launcher's update and
// repair over byte ranges have something real to compare. Both archives are large (--update-demo-mib, 256 MiB
// by default), written once into the state folder at their first request and served from there.
//
// The versions share most entries byte for byte (the program, the folders and the pack files data/pack-NN.bin).
// Version 2 changes data/changing.bin (1 MiB, same size, other bytes) and config/defaults.txt, drops
// readme-v1.txt, adds notes-v2.txt, and places the last pack file earlier, so every unchanged entry sits at
// another offset: entries are matched by name. Every byte is deterministic (an AES-128-CTR keystream per entry
// name under a fixed key), so every run and every machine writes the same archives.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { crc32 } from './crc32.mjs';
import { RUN_LOGGER } from './demo-files.mjs';
import { fileSource } from './downloads.mjs';
import { writeZipFile, zipFileSize } from './zip.mjs';

export const UPDATE_DEMO_PATH = '/downloads/frostline-relay.zip';
export const UPDATE_DEMO_VERSIONS = [1, 2];
export const DEFAULT_UPDATE_DEMO_MIB = 256;
export const UPDATE_DEMO_MIB_RANGE = { min: 2, max: 2048 };

/** Part of the file names: a change to what is written changes it, so older archives are not reused. */
const GENERATOR = 'g1';
const MIB = 1 << 20;
const KEY = crypto.createHash('sha256').update('Varnholt update demo').digest().subarray(0, 16);
const CHUNK = MIB;
const ZEROS = Buffer.alloc(CHUNK);
/** The pack files hold what the size leaves; 4 at least, 99 at most (two-digit names), 16 MiB each when they can. */
const PACK = { least: 4, most: 99, size: 16 * MIB };

/**
 * When each version came out: the archive's Last-Modified, and the ZIP date of the entries that version wrote
 * (unchanged entries keep version 1's, so their bytes stay equal).
 */
const RELEASES = {
  1: { modified: new Date(Date.UTC(2026, 2, 2, 9, 0, 0)), zipDate: new Date(2026, 2, 2, 9, 0, 0) },
  2: { modified: new Date(Date.UTC(2026, 4, 4, 9, 0, 0)), zipDate: new Date(2026, 4, 4, 9, 0, 0) },
};

/** `size` bytes of keystream, deterministic for `seed`, in pieces of a MiB at most. */
function* noise(seed, size) {
  const iv = crypto.createHash('sha256').update(seed).digest().subarray(0, 16);
  const cipher = crypto.createCipheriv('aes-128-ctr', KEY, iv);
  for (let left = size; left > 0; left -= CHUNK) yield cipher.update(ZEROS.subarray(0, Math.min(CHUNK, left)));
}

const noiseEntry = (name, size, seed = name, date = undefined) => ({ name, size, date, chunks: () => noise(seed, size) });

const settings = (version) => {
  const track = version === 1 ? 'givre-nord' : 'givre-sud';
  const legs = Array.from({ length: 24 }, (_, i) => `relais.${i + 1}=${track}/${String((i * (version === 1 ? 7 : 11)) % 24).padStart(2, '0')}`);
  return `# Frostline Relay, réglages par défaut (version ${version})\npiste=${track}\nmeteo=${version === 1 ? 'neige' : 'blizzard'}\n${legs.join('\n')}\n`;
};

const README_V1 = 'Frostline Relay 1.0 : archive de démonstration du service, version 1.\n';
const NOTES_V2 = 'Frostline Relay 2.0 : nouvelle piste au sud, blizzard par défaut ; ces notes remplacent le lisez-moi.\n';

/** The entries of `version` other than the packs: `head` (texts and program), `middle` (folders, settings), `changing`. */
function ownEntries(version) {
  const old = RELEASES[1].zipDate;
  const own = RELEASES[version].zipDate;
  const program = { name: 'FrostlineRelay.exe', data: RUN_LOGGER('Frostline Relay'), mode: 0o755, method: 'store', date: old };
  const text = (name, data) => ({ name, data, method: 'deflate', date: own });
  return {
    head: version === 1 ? [program, text('readme-v1.txt', README_V1)] : [text('notes-v2.txt', NOTES_V2), program],
    middle: [
      { name: 'config/', mode: 0o755, date: old },
      text('config/defaults.txt', settings(version)),
      { name: 'data/', mode: 0o755, date: old },
    ],
    changing: noiseEntry('data/changing.bin', MIB, `data/changing.bin@${version}`, own),
  };
}

/** The pack files that fill the larger version up to `mib` MiB; both versions hold them byte for byte. */
function packEntries(mib) {
  const fixed = UPDATE_DEMO_VERSIONS.map((version) => {
    const { head, middle, changing } = ownEntries(version);
    return zipFileSize([...head, ...middle, changing]);
  });
  const room = mib * MIB - Math.max(...fixed);
  const count = Math.min(PACK.most, Math.max(PACK.least, Math.ceil(room / PACK.size)));
  const name = (i) => `data/pack-${String(i).padStart(2, '0')}.bin`;
  const overhead = zipFileSize([noiseEntry(name(0), 0)]) - zipFileSize([]); // the same for every pack name
  const data = room - count * overhead;
  const share = Math.floor(data / count);
  if (share <= 0) throw new Error(`an update demo of ${mib} MiB leaves no room for its pack files`);
  const old = RELEASES[1].zipDate;
  return Array.from({ length: count }, (_, i) => noiseEntry(name(i), i === count - 1 ? data - share * (count - 1) : share, name(i), old));
}

/** The entries of `version` for an archive of at most `mib` MiB (the larger version is exactly that), in order. */
export function updateDemoEntries(version, mib) {
  const { head, middle, changing } = ownEntries(version);
  const packs = packEntries(mib);
  if (version === 1) return [...head, ...middle, changing, ...packs];
  // The last pack moves ahead of the changed data: every unchanged entry after the head shifts.
  return [...head, ...middle, packs[packs.length - 1], changing, ...packs.slice(0, -1)];
}

/** The ZIP's end record and central directory, read from the end of `file`; null when there is none. */
function readDirectory(file, size) {
  const fd = fs.openSync(file, 'r');
  try {
    const end = Buffer.alloc(22);
    if (size < end.length) return null;
    fs.readSync(fd, end, 0, end.length, size - end.length);
    if (end.readUInt32LE(0) !== 0x06054b50) return null;
    const length = end.readUInt32LE(12);
    const offset = end.readUInt32LE(16);
    if (offset + length + end.length !== size) return null;
    const directory = Buffer.alloc(length);
    fs.readSync(fd, directory, 0, length, offset);
    return directory;
  } finally {
    fs.closeSync(fd);
  }
}

/**
 * The two archives and which one the download serves. `dir` holds the written archives (named by version, size
 * and generator, so a state folder is reused across runs); select() switches, reset() goes back to version 1.
 */
export class UpdateDemo {
  #dir;
  #mib;
  #sources = new Map(); // version -> Promise of a download source

  constructor({ dir, mib = DEFAULT_UPDATE_DEMO_MIB }) {
    if (!Number.isInteger(mib) || mib < UPDATE_DEMO_MIB_RANGE.min || mib > UPDATE_DEMO_MIB_RANGE.max) {
      throw new Error(`the update demo's size must be ${UPDATE_DEMO_MIB_RANGE.min}..${UPDATE_DEMO_MIB_RANGE.max} MiB`);
    }
    this.#dir = dir;
    this.#mib = mib;
    this.version = 1;
  }

  /** Where `version`'s archive is kept. */
  file(version) {
    return path.join(this.#dir, `frostline-relay-v${version}-${this.#mib}mib-${GENERATOR}.zip`);
  }

  /** The download source of `version` (the one served by default), its archive written first if missing. */
  source(version = this.version) {
    if (!this.#sources.has(version)) {
      const loading = this.#load(version);
      this.#sources.set(version, loading);
      loading.catch(() => this.#sources.delete(version)); // a later request tries again
    }
    return this.#sources.get(version);
  }

  /** Serves `version` from now on: { version, etag, size }. */
  async select(version) {
    if (!UPDATE_DEMO_VERSIONS.includes(version)) throw new Error(`no update demo version ${version}`);
    const source = await this.source(version);
    this.version = version;
    return { version, etag: source.etag, size: source.size };
  }

  reset() {
    this.version = 1;
  }

  async #load(version) {
    const file = this.file(version);
    const entries = updateDemoEntries(version, this.#mib);
    const size = zipFileSize(entries);
    let directory = fs.existsSync(file) && fs.statSync(file).size === size ? readDirectory(file, size) : null;
    if (!directory) {
      fs.mkdirSync(this.#dir, { recursive: true });
      // Written beside it, then renamed: an archive cut short by a stop is never taken for a whole one.
      const partial = `${file}.${process.pid}.part`;
      try {
        await writeZipFile(partial, entries);
        fs.renameSync(partial, file);
      } catch (error) {
        fs.rmSync(partial, { force: true });
        throw error;
      }
      directory = readDirectory(file, size);
    }
    const { modified } = RELEASES[version];
    if (fs.statSync(file).mtimeMs !== modified.getTime()) fs.utimesSync(file, modified, modified);
    // The central directory holds every entry's name, CRC-32, size and offset: its CRC names the content.
    return {
      ...fileSource(file, 'application/zip'),
      etag: `"frostline-${crc32(directory).toString(16).padStart(8, '0')}-${size.toString(16)}"`,
      lastModified: modified.toUTCString(),
    };
  }
}
