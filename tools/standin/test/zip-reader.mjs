// Reads a ZIP's index as the launcher's update does: the end record from the archive's last bytes, then the
// central directory, then an entry's data located through its local header. `fetch(first, last)` returns those
// bytes of the archive (inclusive), e.g. by a range request.

const END_RECORD = 22;

/** The central directory's entries: { name, method, crc, packedSize, size, offset, mode } each, in order. */
export async function readCentralDirectory(fetch, archiveSize) {
  const end = await fetch(archiveSize - END_RECORD, archiveSize - 1);
  if (end.readUInt32LE(0) !== 0x06054b50) throw new Error('no end record (the archive has a comment?)');
  const count = end.readUInt16LE(10);
  const length = end.readUInt32LE(12);
  const offset = end.readUInt32LE(16);
  const directory = await fetch(offset, offset + length - 1);
  const entries = [];
  let at = 0;
  for (let i = 0; i < count; i++) {
    if (directory.readUInt32LE(at) !== 0x02014b50) throw new Error(`entry ${i}: no central header`);
    const nameLength = directory.readUInt16LE(at + 28);
    const extraLength = directory.readUInt16LE(at + 30);
    const commentLength = directory.readUInt16LE(at + 32);
    entries.push({
      name: directory.subarray(at + 46, at + 46 + nameLength).toString('utf8'),
      method: directory.readUInt16LE(at + 10),
      crc: directory.readUInt32LE(at + 16),
      packedSize: directory.readUInt32LE(at + 20),
      size: directory.readUInt32LE(at + 24),
      mode: directory.readUInt32LE(at + 38) >>> 16,
      offset: directory.readUInt32LE(at + 42),
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  if (at !== length) throw new Error('the central directory is longer than its entries');
  return entries;
}

/** An entry's packed data, found through its local header (whose name must match the directory's). */
export async function readEntryData(fetch, entry) {
  const local = await fetch(entry.offset, entry.offset + 29);
  if (local.readUInt32LE(0) !== 0x04034b50) throw new Error(`${entry.name}: no local header at ${entry.offset}`);
  const nameLength = local.readUInt16LE(26);
  const start = entry.offset + 30 + nameLength + local.readUInt16LE(28);
  const name = (await fetch(entry.offset + 30, entry.offset + 29 + nameLength)).toString('utf8');
  if (name !== entry.name) throw new Error(`${entry.name}: the local header names ${name}`);
  return entry.packedSize === 0 ? Buffer.alloc(0) : fetch(start, start + entry.packedSize - 1);
}
