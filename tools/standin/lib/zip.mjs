// A small ZIP writer (Stored and Deflate entries, Unix modes) for the demo archives the stand-in serves.
import zlib from 'node:zlib';
import { crc32 } from './crc32.mjs';

const METHOD = { store: 0, deflate: 8 };

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | Math.floor(date.getSeconds() / 2);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

/**
 * Builds a ZIP archive in memory.
 * entries: [{ name, data?: Buffer|string, mode?: number (e.g. 0o755), method?: 'store'|'deflate' }];
 * a name ending in "/" is a folder. Modes go into the Unix half of the external attributes, with
 * "version made by" saying Unix, so extractors that honour them keep the exec bit.
 */
export function buildZip(entries, { date = new Date(2026, 0, 1, 12, 0, 0) } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  const { time, day } = dosDateTime(date);

  for (const entry of entries) {
    const isFolder = entry.name.endsWith('/');
    const name = Buffer.from(entry.name, 'utf8');
    const raw = isFolder ? Buffer.alloc(0) : Buffer.from(entry.data ?? '');
    const method = isFolder ? 'store' : entry.method ?? 'deflate';
    const packed = method === 'deflate' ? zlib.deflateRawSync(raw) : raw;
    const crc = crc32(raw);
    const mode = (isFolder ? 0o040000 : 0o100000) | (entry.mode ?? (isFolder ? 0o755 : 0o644));
    const flags = 0x0800; // names are UTF-8

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(flags, 6);
    local.writeUInt16LE(METHOD[method], 8);
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(day, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(raw.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, name, packed);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4); // made by: Unix, format version 2.0
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(flags, 8);
    central.writeUInt16LE(METHOD[method], 10);
    central.writeUInt16LE(time, 12);
    central.writeUInt16LE(day, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(0, 30); // extra
    central.writeUInt16LE(0, 32); // comment
    central.writeUInt16LE(0, 34); // disk
    central.writeUInt16LE(0, 36); // internal attributes
    central.writeUInt32LE(((mode << 16) | (isFolder ? 0x10 : 0)) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);

    offset += local.length + name.length + packed.length;
  }

  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
