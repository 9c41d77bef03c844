// A minimal PNG encoder (8-bit RGBA, no interlace) for the covers, avatars and logo drawn at start-up.
import zlib from 'node:zlib';
import { crc32 } from './crc32.mjs';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** Encodes a picture whose colour is given per pixel by paint(x, y) → [r, g, b, a]. */
export function encodePng(width, height, paint) {
  const stride = width * 4 + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    raw[y * stride] = 0; // filter: none
    for (let x = 0; x < width; x++) {
      const [r, g, b, a = 255] = paint(x, y);
      const at = y * stride + 1 + x * 4;
      raw[at] = r;
      raw[at + 1] = g;
      raw[at + 2] = b;
      raw[at + 3] = a;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const mix = (a, b, t) => Math.round(a + (b - a) * t);
export const mixColour = (c1, c2, t) => [mix(c1[0], c2[0], t), mix(c1[1], c2[1], t), mix(c1[2], c2[2], t)];

/** A cover: a diagonal gradient between two colours with a few rings, so every item looks distinct. */
export function coverPng(from, to, seed = 1, width = 320, height = 180) {
  const rings = [0, 1, 2].map((i) => ({
    x: ((seed * 97 + i * 131) % width),
    y: ((seed * 53 + i * 71) % height),
    r: 20 + ((seed * 17 + i * 29) % 50),
  }));
  return encodePng(width, height, (x, y) => {
    let colour = mixColour(from, to, (x / width + y / height) / 2);
    for (const ring of rings) {
      const d = Math.hypot(x - ring.x, y - ring.y);
      if (Math.abs(d - ring.r) < 2.5) colour = mixColour(colour, [255, 255, 255], 0.45);
    }
    return colour;
  });
}

/** The platform's logo: a cyan "V" chevron inside a ring on a transparent ground. */
export function logoPng(size = 128) {
  const c = size / 2;
  return encodePng(size, size, (x, y) => {
    const d = Math.hypot(x - c, y - c);
    if (Math.abs(d - size * 0.44) < size * 0.03) return [0, 229, 255, 255];
    const u = (x - c) / size;
    const v = (y - size * 0.3) / size;
    if (v >= 0 && v <= 0.42 && Math.abs(Math.abs(u) - v * 0.55) < 0.045) return [0, 229, 255, 255];
    return [0, 0, 0, 0];
  });
}

/** A faint grid tile (background decoration of the web site's pages). */
export function gridPng(size = 64) {
  return encodePng(size, size, (x, y) => (x === 0 || y === 0 ? [0, 229, 255, 40] : [0, 0, 0, 0]));
}

/** An avatar: a round disc of one colour. */
export function avatarPng(colour, size = 96) {
  const c = size / 2;
  return encodePng(size, size, (x, y) => {
    const d = Math.hypot(x - c + 0.5, y - c + 0.5);
    if (d > c) return [0, 0, 0, 0];
    return mixColour(colour, [255, 255, 255], d < c * 0.35 ? 0.35 : 0);
  });
}
