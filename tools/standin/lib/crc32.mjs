// CRC-32 (IEEE 802.3, the one ZIP and PNG use): zlib's where node has it (fast on large archives), else table
// driven.
import zlib from 'node:zlib';

const TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The table-driven CRC-32 of `bytes`, continuing from `crc` when a running value is given. */
export function tableCrc32(bytes, crc = 0) {
  let c = (crc ^ 0xffffffff) >>> 0;
  for (let i = 0; i < bytes.length; i++) c = TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** CRC-32 of `bytes`, continuing from `crc` when a running value is given. */
export const crc32 = typeof zlib.crc32 === 'function'
  // Node 20's zlib.crc32 answers 0 for some empty buffers whatever the running value: nothing to add, keep it.
  ? (bytes, crc = 0) => (bytes.length === 0 ? crc >>> 0 : zlib.crc32(bytes, crc))
  : tableCrc32;
