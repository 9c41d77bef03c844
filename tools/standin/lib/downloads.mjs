// Game downloads as a real file server sends them, with modes that let tests play a bad network:
// ranges (Accept-Ranges, ETag and Last-Modified, Range honoured while If-Range matches), a connection cut after
// a number of body bytes for the first requests of each file, and a paced (slow) body.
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

/** A download held in memory. */
export function bufferSource(data, type, modified = new Date(0)) {
  return {
    size: data.length,
    type,
    etag: `"${crypto.createHash('sha256').update(data).digest('hex').slice(0, 16)}"`,
    lastModified: modified.toUTCString(),
    open: (start) => Readable.from(
      (function* pieces() {
        for (let at = start; at < data.length; at += PIECE) yield data.subarray(at, Math.min(at + PIECE, data.length));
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
    open: (start) => fs.createReadStream(file, { start, highWaterMark: PIECE }),
  };
}

/** Counts the requests per path, so the first ones can be cut and the later ones go through. */
export function createDropCounter() {
  const seen = new Map();
  return { next: (key) => { const n = seen.get(key) ?? 0; seen.set(key, n + 1); return n; }, reset: () => seen.clear() };
}

/** Sends `source` for a GET, honouring the modes; `key` names the file for the drop counter. */
export function sendDownload(req, res, source, modes, counter, key, headers = {}) {
  const { ranges, dropAfter, drops, rate } = normaliseModes(modes);
  const head = { 'Content-Type': source.type, ...headers };
  let status = 200;
  let start = 0;
  // "bytes=N-" (the rest from N) or "bytes=-N" (the last N bytes, where an archive keeps its index).
  const asked = /^bytes=(?:(\d+)-|-(\d+))$/.exec(req.headers.range ?? '');
  const suffix = Boolean(asked && asked[2] !== undefined);
  if (ranges) {
    Object.assign(head, { 'Accept-Ranges': 'bytes', ETag: source.etag, 'Last-Modified': source.lastModified });
    const ifRange = req.headers['if-range'];
    if (asked && (ifRange === undefined || ifRange === source.etag || ifRange === source.lastModified)) {
      start = suffix ? Math.max(0, source.size - Number(asked[2])) : Number(asked[1]);
      if (start >= source.size) {
        res.writeHead(416, { 'Content-Range': `bytes */${source.size}`, 'Content-Length': 0 });
        return res.end();
      }
      status = 206;
      head['Content-Range'] = `bytes ${start}-${source.size - 1}/${source.size}`;
    }
  }
  head['Content-Length'] = source.size - start;
  res.writeHead(status, head);
  // Only requests for the file (or its rest) are counted and cut: a request for the end alone fetches the index.
  const cutAt = dropAfter > 0 && !suffix && counter.next(key) < drops ? dropAfter : Infinity;
  const stream = source.open(start);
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
