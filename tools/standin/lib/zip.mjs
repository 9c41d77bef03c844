// A small ZIP writer (Stored and Deflate entries, Unix modes) for the demo archives the stand-in serves: whole
// archives in memory, or large ones streamed to a file entry by entry.
import fs from 'node:fs';
import zlib from 'node:zlib';
import { crc32 } from './crc32.mjs';

const METHOD = { store: 0, deflate: 8 };
const LOCAL_HEADER = 30;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;
const UTF8_NAMES = 0x0800;
/** Offsets and sizes are 32-bit fields: the writer has no ZIP64 records. */
const ZIP32_LIMIT = 0xffffffff;

export const DEFAULT_ZIP_DATE = new Date(2026, 0, 1, 12, 0, 0);

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | Math.floor(date.getSeconds() / 2);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

/** An entry's fixed facts: { name (Buffer), isFolder, method, mode, date }. */
function describe(entry, date) {
  const isFolder = entry.name.endsWith('/');
  return {
    name: Buffer.from(entry.name, 'utf8'),
    isFolder,
    method: isFolder ? 'store' : entry.method ?? 'deflate',
    mode: (isFolder ? 0o040000 : 0o100000) | (entry.mode ?? (isFolder ? 0o755 : 0o644)),
    date: entry.date ?? date,
  };
}

/** The local header before an entry's data (the name follows it). */
function localHeader(facts, crc, packedSize, size) {
  const { time, day } = dosDateTime(facts.date);
  const local = Buffer.alloc(LOCAL_HEADER);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(UTF8_NAMES, 6);
  local.writeUInt16LE(METHOD[facts.method], 8);
  local.writeUInt16LE(time, 10);
  local.writeUInt16LE(day, 12);
  local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(packedSize, 18);
  local.writeUInt32LE(size, 22);
  local.writeUInt16LE(facts.name.length, 26);
  local.writeUInt16LE(0, 28);
  return Buffer.concat([local, facts.name]);
}

/**
 * The central directory record of an entry. Modes go into the Unix half of the external attributes, with
 * "version made by" saying Unix, so extractors that honour them keep the exec bit.
 */
function centralHeader(facts, crc, packedSize, size, offset) {
  const { time, day } = dosDateTime(facts.date);
  const central = Buffer.alloc(CENTRAL_HEADER);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE((3 << 8) | 20, 4); // made by: Unix, format version 2.0
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(UTF8_NAMES, 8);
  central.writeUInt16LE(METHOD[facts.method], 10);
  central.writeUInt16LE(time, 12);
  central.writeUInt16LE(day, 14);
  central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(packedSize, 20);
  central.writeUInt32LE(size, 24);
  central.writeUInt16LE(facts.name.length, 28);
  central.writeUInt16LE(0, 30); // extra
  central.writeUInt16LE(0, 32); // comment
  central.writeUInt16LE(0, 34); // disk
  central.writeUInt16LE(0, 36); // internal attributes
  central.writeUInt32LE(((facts.mode << 16) | (facts.isFolder ? 0x10 : 0)) >>> 0, 38);
  central.writeUInt32LE(offset, 42);
  return Buffer.concat([central, facts.name]);
}

function endRecord(count, directorySize, directoryOffset) {
  const end = Buffer.alloc(END_RECORD);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(directorySize, 12);
  end.writeUInt32LE(directoryOffset, 16);
  return end;
}

/** Packs an in-memory entry: { facts, raw, packed, crc }. */
function pack(entry, date) {
  const facts = describe(entry, date);
  const raw = facts.isFolder ? Buffer.alloc(0) : Buffer.from(entry.data ?? '');
  const packed = facts.method === 'deflate' ? zlib.deflateRawSync(raw) : raw;
  return { facts, raw, packed, crc: crc32(raw) };
}

/**
 * Builds a ZIP archive in memory.
 * entries: [{ name, data?: Buffer|string, mode?: number (e.g. 0o755), method?: 'store'|'deflate', date? }];
 * a name ending in "/" is a folder.
 */
export function buildZip(entries, { date = DEFAULT_ZIP_DATE } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const { facts, raw, packed, crc } = pack(entry, date);
    const local = localHeader(facts, crc, packed.length, raw.length);
    locals.push(local, packed);
    centrals.push(centralHeader(facts, crc, packed.length, raw.length, offset));
    offset += local.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  return Buffer.concat([...locals, directory, endRecord(entries.length, directory.length, offset)]);
}

/**
 * The size of the archive writeZipFile writes for `entries`, known before writing: every entry's data size is
 * known (`size` of a streamed entry, the packed data of the others).
 */
export function zipFileSize(entries, { date = DEFAULT_ZIP_DATE } = {}) {
  let total = END_RECORD;
  for (const entry of entries) {
    const nameLength = Buffer.byteLength(entry.name, 'utf8');
    const dataSize = entry.chunks ? entry.size : pack(entry, date).packed.length;
    total += LOCAL_HEADER + CENTRAL_HEADER + 2 * nameLength + dataSize;
  }
  return total;
}

/**
 * Writes a ZIP archive to `file` without holding it in memory. Entries are those of buildZip, or streamed
 * Stored entries { name, size, chunks: () => Iterable<Buffer> of exactly `size` bytes, mode?, date? }: their
 * header goes first with the CRC-32 filled in once the data is written. Resolves with the archive's size.
 */
export async function writeZipFile(file, entries, { date = DEFAULT_ZIP_DATE } = {}) {
  const handle = await fs.promises.open(file, 'w');
  try {
    const centrals = [];
    let offset = 0;
    const write = async (bytes) => {
      await handle.write(bytes, 0, bytes.length, offset);
      offset += bytes.length;
    };
    for (const entry of entries) {
      const start = offset;
      if (!entry.chunks) {
        const { facts, raw, packed, crc } = pack(entry, date);
        await write(localHeader(facts, crc, packed.length, raw.length));
        await write(packed);
        centrals.push(centralHeader(facts, crc, packed.length, raw.length, start));
        continue;
      }
      const facts = { ...describe(entry, date), method: 'store' };
      const header = localHeader(facts, 0, entry.size, entry.size);
      await write(header);
      let crc = 0;
      let written = 0;
      for (const chunk of entry.chunks()) {
        crc = crc32(chunk, crc);
        written += chunk.length;
        await write(chunk);
      }
      if (written !== entry.size) throw new Error(`${entry.name}: ${written} bytes written, ${entry.size} announced`);
      const field = Buffer.alloc(4);
      field.writeUInt32LE(crc, 0);
      await handle.write(field, 0, 4, start + 14);
      centrals.push(centralHeader(facts, crc, entry.size, entry.size, start));
    }
    const directory = Buffer.concat(centrals);
    if (offset + directory.length + END_RECORD > ZIP32_LIMIT) throw new Error('archive too large for ZIP32');
    const directoryOffset = offset;
    await write(directory);
    await write(endRecord(entries.length, directory.length, directoryOffset));
    return offset;
  } finally {
    await handle.close();
  }
}
