// HTTP helpers of the stand-in: bodies, forms, cookies and the two reply shapes.

export class HttpError extends Error {
  /** An error that becomes a JSON reply { [field]: message } with the given status. */
  constructor(status, message, field = 'error') {
    super(message);
    this.status = status;
    this.field = field;
  }
}

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

export function sendBytes(res, status, contentType, bytes, headers = {}) {
  res.writeHead(status, {
    'Content-Type': contentType,
    'Content-Length': bytes.length,
    'X-Content-Type-Options': 'nosniff',
    ...headers,
  });
  res.end(bytes);
}

export function sendHtml(res, status, html, headers = {}) {
  sendBytes(res, status, 'text/html; charset=utf-8', Buffer.from(html, 'utf8'), headers);
}

export function redirect(res, location, headers = {}) {
  res.writeHead(302, { Location: location, 'Content-Length': 0, ...headers });
  res.end();
}

/** Reads the whole request body, refusing more than `limit` bytes with a 413. */
export async function readBody(req, limit = 8 * 1024 * 1024) {
  const parts = [];
  let size = 0;
  for await (const part of req) {
    size += part.length;
    if (size > limit) throw new HttpError(413, 'Requête trop volumineuse');
    parts.push(part);
  }
  return Buffer.concat(parts);
}

export function parseJsonBody(buffer) {
  if (buffer.length === 0) return {};
  try {
    const value = JSON.parse(buffer.toString('utf8'));
    if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error('not an object');
    return value;
  } catch {
    throw new HttpError(400, 'Corps JSON invalide');
  }
}

/**
 * Parses multipart/form-data: { fields: {name: text}, files: {name: {filename, type, data}} }.
 * Only what browsers send: one level, no nested multipart.
 */
export function parseMultipart(buffer, contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!match) throw new HttpError(400, 'Formulaire multipart sans délimiteur');
  const delimiter = Buffer.from(`--${match[1] ?? match[2]}`);
  const fields = {};
  const files = {};
  let at = buffer.indexOf(delimiter);
  while (at !== -1) {
    let start = at + delimiter.length;
    if (buffer.subarray(start, start + 2).toString() === '--') break;
    start += 2; // CRLF after the delimiter
    const next = buffer.indexOf(delimiter, start);
    if (next === -1) break;
    const part = buffer.subarray(start, next - 2); // CRLF before the next delimiter
    const headEnd = part.indexOf('\r\n\r\n');
    if (headEnd !== -1) {
      const head = part.subarray(0, headEnd).toString('utf8');
      const data = part.subarray(headEnd + 4);
      const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
      const name = /\bname="([^"]*)"/i.exec(disposition)?.[1];
      const filename = /\bfilename="([^"]*)"/i.exec(disposition)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? 'application/octet-stream';
      if (name !== undefined) {
        if (filename !== undefined) files[name] = { filename, type, data: Buffer.from(data) };
        else fields[name] = data.toString('utf8');
      }
    }
    at = next;
  }
  return { fields, files };
}

/** Reads a form (multipart or URL-encoded) or a JSON object; returns { fields, files, json }. */
export async function readForm(req) {
  const type = req.headers['content-type'] ?? '';
  const body = await readBody(req);
  if (type.includes('multipart/form-data')) return { ...parseMultipart(body, type), json: null };
  if (type.includes('application/x-www-form-urlencoded')) {
    return { fields: Object.fromEntries(new URLSearchParams(body.toString('utf8'))), files: {}, json: null };
  }
  if (type.includes('application/json')) return { fields: {}, files: {}, json: parseJsonBody(body) };
  if (body.length === 0) return { fields: {}, files: {}, json: null };
  throw new HttpError(415, 'Type de contenu non pris en charge');
}

export function parseCookies(header) {
  const cookies = {};
  for (const piece of (header ?? '').split(';')) {
    const eq = piece.indexOf('=');
    if (eq < 1) continue;
    cookies[piece.slice(0, eq).trim()] = decodeURIComponent(piece.slice(eq + 1).trim());
  }
  return cookies;
}

/**
 * A Set-Cookie value. Every cookie of the service is Secure, SameSite=None (the page lives on another
 * origin, app://main) and HttpOnly (the page never reads it).
 */
export function serializeCookie(name, value, { maxAge } = {}) {
  const parts = [`${name}=${encodeURIComponent(value)}`, 'Path=/', 'Secure', 'HttpOnly', 'SameSite=None'];
  if (maxAge !== undefined) parts.push(`Max-Age=${maxAge}`);
  return parts.join('; ');
}

export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
