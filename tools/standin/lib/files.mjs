// Files the stand-in serves: generated images and archives, and uploads (in memory, or under --state DIR).
import fs from 'node:fs';
import path from 'node:path';

const TYPES = { '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp', '.svg': 'image/svg+xml', '.zip': 'application/zip' };

/** Recognises the image formats accepted as uploads by their first bytes (the declared type is not trusted). */
export function sniffImage(data) {
  if (data.length >= 8 && data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return { type: 'image/png', ext: '.png' };
  if (data.length >= 3 && data[0] === 0xff && data[1] === 0xd8 && data[2] === 0xff) return { type: 'image/jpeg', ext: '.jpg' };
  if (data.length >= 6 && /^GIF8[79]a$/.test(data.subarray(0, 6).toString('latin1'))) return { type: 'image/gif', ext: '.gif' };
  if (data.length >= 12 && data.subarray(0, 4).toString('latin1') === 'RIFF' && data.subarray(8, 12).toString('latin1') === 'WEBP') return { type: 'image/webp', ext: '.webp' };
  return null;
}

export class FileStore {
  #files = new Map(); // site path -> { type, data }
  #uploadDir;

  constructor(stateDir) {
    this.#uploadDir = stateDir ? path.join(stateDir, 'uploads') : null;
    if (this.#uploadDir) fs.mkdirSync(this.#uploadDir, { recursive: true });
  }

  /** Serves `data` at the site path `sitePath` (which starts with "/"). */
  put(sitePath, type, data) {
    this.#files.set(sitePath, { type, data });
    return sitePath;
  }

  /** Stores an upload under /uploads/<folder>/<name>; kept on disk too when a state folder was given. */
  putUpload(folder, name, type, data) {
    const sitePath = `/uploads/${folder}/${name}`;
    if (this.#uploadDir) {
      const target = path.join(this.#uploadDir, folder, name);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, data);
    }
    return this.put(sitePath, type, data);
  }

  get(sitePath) {
    const found = this.#files.get(sitePath);
    if (found || !this.#uploadDir || !sitePath.startsWith('/uploads/')) return found ?? null;
    // Uploads of an earlier run kept under --state; the path is resolved inside the upload folder only.
    const relative = sitePath.slice('/uploads/'.length);
    const target = path.resolve(this.#uploadDir, relative);
    if (!target.startsWith(this.#uploadDir + path.sep)) return null;
    try {
      const data = fs.readFileSync(target);
      return { type: TYPES[path.extname(target).toLowerCase()] ?? 'application/octet-stream', data };
    } catch {
      return null;
    }
  }
}
