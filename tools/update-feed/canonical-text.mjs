// The text an update feed's signature covers (docs/self-update.md): the launcher builds the same bytes.
export const HEADER = 'varnholt-launcher-feed 1';
export const SIGNED_FIELDS = ['channel', 'platform', 'version', 'url', 'size', 'sha256', 'notes'];

/** The signed text of `feed`; throws when a field is missing, of the wrong kind, or holds a line break. */
export function canonicalText(feed) {
  const lines = [HEADER];
  for (const name of SIGNED_FIELDS) {
    const value = feed[name];
    if (name === 'size') {
      if (!Number.isSafeInteger(value) || value <= 0) throw new Error('size must be a whole number above zero');
      lines.push(`size=${value}`);
      continue;
    }
    if (typeof value !== 'string') throw new Error(`${name} must be a text`);
    if (/[\r\n]/.test(value)) throw new Error(`${name} must not hold a line break`);
    lines.push(`${name}=${value}`);
  }
  return lines.join('\n') + '\n';
}
