// Game downloads as a real file server sends them, with modes that let tests play a bad network:
// ranges (Accept-Ranges, ETag and Last-Modified; single byte ranges honoured while If-Range matches; conditional
// requests answered 304 while the validators match), a connection cut after a number of body bytes for the first
// requests of each file, and a paced (slow) body.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { Readable } from 'node:stream';

const PIECE = 64 * 1024;

/** modes: { ranges: bool, dropAfter: bytes (0: never), drops: how many requests per file are cut (default 1), rate: KiB/s (0: full speed) } */
export function normaliseModes(modes = {}) {
  return {
    ranges: Boolean(modes.ranges),
    dropAfter: Math.max(0, Number(modes.dropAfter) || 0),
    drops: modes.drops === undefined ? 1 : Math.max(0, Number(modes.drops) || 0),
    rate: Math.max(0, Number(modes.rate) || 0),
  };
}

// A source is { size, type, etag, lastModified, open(start, end = size - 1) → a readable of bytes start..end }.

/** A download held in memory. */
export function bufferSource(data, type, modified = new Date(0)) {
  return {
    size: data.length,
    type,
    etag: `"${crypto.createHash('sha256').update(data).digest('hex').slice(0, 16)}"`,
    lastModified: modified.toUTCString(),
    open: (start, end = data.length - 1) => Readable.from(
      (function* pieces() {
        for (let at = start; at <= end; at += PIECE) yield data.subarray(at, Math.min(at + PIECE, end + 1));
      })(),
    ),
  };
}

/** A download read from a local file (large archives stay out of memory). */
export function fileSource(file, type) {
  const stat = fs.statSync(file);
  return {
    size: stat.size,
    type,
    etag: `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`,
    lastModified: stat.mtime.toUTCString(),
    open: (start, end = stat.size - 1) => fs.createReadStream(file, { start, end, highWaterMark: PIECE }),
  };
}

/** Counts the requests per path, so the first ones can be cut and the later ones go through. */
export function createDropCounter() {
  const seen = new Map();
  return { next: (key) => { const n = seen.get(key) ?? 0; seen.set(key, n + 1); return n; }, reset: () => seen.clear() };
}

/**
 * Reads a Range header against a file of `size` bytes: null when there is none to honour (absent, not bytes,
 * malformed, or several ranges: a server may send the whole file instead), { unsatisfiable: true } when it asks
 * for nothing the file holds, else { start, end (inclusive), suffix (the last bytes were asked for) }.
 */
export function parseRange(header, size) {
  const asked = /^bytes=(?:(\d+)-(\d*)|-(\d+))$/.exec((header ?? '').trim());
  if (!asked) return null;
  if (asked[3] !== undefined) {
    const length = Number(asked[3]);
    if (length === 0 || size === 0) return { unsatisfiable: true };
    return { start: Math.max(0, size - length), end: size - 1, suffix: true };
  }
  const start = Number(asked[1]);
  const last = asked[2] === '' ? Infinity : Number(asked[2]);
  if (last < start) return null; // invalid: ignored, as RFC 9110 lets a server do
  if (start >= size) return { unsatisfiable: true };
  return { start, end: Math.min(last, size - 1), suffix: false };
}

/** Whether a conditional GET may be answered 304: If-None-Match first; If-Modified-Since only without it. */
export function notModified(req, source) {
  const noneMatch = req.headers['if-none-match'];
  if (noneMatch !== undefined) {
    // Weak comparison, as RFC 9110 asks for If-None-Match: "W/" is set aside.
    const tags = noneMatch.split(',').map((tag) => tag.trim().replace(/^W\//, ''));
    return tags.includes('*') || tags.includes(source.etag.replace(/^W\//, ''));
  }
  const since = Date.parse(req.headers['if-modified-since'] ?? '');
  return Number.isFinite(since) && Date.parse(source.lastModified) <= since;
}

/**
 * Sends `source` for a GET (or HEAD), honouring the modes; `key` names the file for the drop counter. With
 * `ranges`, the answer carries the validators and honours a single byte range (A-B, A- or -N) and conditions;
 * without, the whole file goes out and the request's Range and conditions are ignored.
 */
export function sendDownload(req, res, source, modes, counter, key, headers = {}) {
  const { ranges, dropAfter, drops, rate } = normaliseModes(modes);
  const head = { 'Content-Type': source.type, ...headers };
  let status = 200;
  let start = 0;
  let end = source.size - 1;
  const asked = parseRange(req.headers.range, source.size);
  // A request for the last bytes alone fetches an archive's index: never counted nor cut, even answered whole.
  const suffix = asked?.suffix ?? false;
  if (ranges) {
    const validators = { ETag: source.etag, 'Last-Modified': source.lastModified };
    Object.assign(head, { 'Accept-Ranges': 'bytes', ...validators });
    if (notModified(req, source)) {
      const kept = Object.fromEntries(Object.entries(headers).filter(([name]) => /^cache-control$/i.test(name)));
      res.writeHead(304, { ...kept, ...validators });
      return res.end();
    }
    const ifRange = req.headers['if-range'];
    const range = ifRange === undefined || ifRange === source.etag || ifRange === source.lastModified ? asked : null;
    if (range?.unsatisfiable) {
      res.writeHead(416, { 'Content-Range': `bytes */${source.size}`, 'Content-Length': 0 });
      return res.end();
    }
    if (range) {
      ({ start, end } = range);
      status = 206;
      head['Content-Range'] = `bytes ${start}-${end}/${source.size}`;
    }
  }
  head['Content-Length'] = end - start + 1;
  res.writeHead(status, head);
  if (req.method === 'HEAD' || end < start) return res.end();
  const cutAt = dropAfter > 0 && !suffix && counter.next(key) < drops ? dropAfter : Infinity;
  const stream = source.open(start, end);
  const started = Date.now();
  let sent = 0;
  // Both a full socket and the pace may hold the stream; it goes on once neither does.
  let holds = 0;
  const hold = () => {
    holds += 1;
    stream.pause();
  };
  const release = () => {
    holds -= 1;
    if (holds === 0) stream.resume();
  };
  stream.on('data', (piece) => {
    if (sent + piece.length >= cutAt) {
      stream.destroy();
      // No orderly end once these bytes are out: the client sees the connection go mid-body, as when a cable
      // is pulled.
      const socket = res.socket;
      res.write(piece.subarray(0, cutAt - sent), () => socket?.destroy());
      return;
    }
    sent += piece.length;
    if (!res.write(piece)) {
      hold();
      res.once('drain', release);
    }
    if (rate) {
      const wait = started + (sent / 1024 / rate) * 1000 - Date.now();
      if (wait > 0) {
        hold();
        setTimeout(release, wait);
      }
    }
  });
  stream.on('end', () => res.end());
  stream.on('error', () => res.destroy());
  res.on('close', () => stream.destroy());
}
