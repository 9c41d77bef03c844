// What the page accepts from the service before it builds an address or an element id from it. The service's
// values end up after the site origin (downloads handed to the host, images) and inside element ids and
// request paths, so a value that could change the host of an address, or an id that is not a record's, is
// refused here rather than repaired.

// C0 controls, DEL and C1 controls: the URL parser drops tabs and line breaks, so "/\t/other.host" would
// become "//other.host".
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/**
 * A path on the site: begins with exactly one "/" and holds no "\" (read as "/" by the URL parser), no "@"
 * and no control character. Anything else could name another host once written after the origin.
 */
export function isCleanSitePath(value) {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//')) return false;
  return !value.includes('\\') && !value.includes('@') && !CONTROL.test(value);
}

/** The site origin followed by a clean site path, or null. */
export function sitePathAddress(siteOrigin, path) {
  return isCleanSitePath(path) ? siteOrigin + path : null;
}

/**
 * An image (cover, avatar, icon, attachment): a value that starts with "http" is the service's own absolute
 * address and is used as it is; a clean site path goes after the site origin; anything else gives no image.
 */
export function imageAddress(siteOrigin, value) {
  if (typeof value !== 'string' || value === '') return null;
  if (value.startsWith('http')) return value;
  return sitePathAddress(siteOrigin, value);
}

/** A record id: a positive whole number, or its decimal text. null, "", "abc", 0, -1 and 1.5 are not ids. */
export function isRecordId(value) {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value > 0;
  if (typeof value === 'string') return /^[1-9][0-9]*$/.test(value) && Number.isSafeInteger(Number(value));
  return false;
}

const valueAt = (record, path) => path.reduce((node, key) => (node == null ? undefined : node[key]), record);

/** Whether every id named by `idPaths` (e.g. [['id'], ['author', 'id']]) is a record id. */
export function hasValidIds(record, idPaths) {
  return record != null && typeof record === 'object' && idPaths.every((path) => isRecordId(valueAt(record, path)));
}

/**
 * Keeps the records of a list whose ids are all valid; each one left out is logged as a warning, so a
 * fault of the service shows in the console instead of as a card or a row with a made-up id. A value that
 * is not a list is returned unchanged (the callers already deal with it).
 */
export function keepValidRecords(list, idPaths, kind) {
  if (!Array.isArray(list)) return list;
  return list.filter((record) => {
    if (hasValidIds(record, idPaths)) return true;
    console.warn(`Enregistrement ignoré (${kind}) : identifiant invalide`, record);
    return false;
  });
}

/** The id paths each kind of record must carry. */
export const ID_PATHS = {
  item: [['id']],
  guild: [['id']],
  channel: [['id']],
  member: [['user', 'id']],
  message: [['id'], ['author', 'id']],
  friendship: [['id'], ['sender', 'id'], ['receiver', 'id']],
  request: [['id'], ['sender', 'id']],
  invitation: [['id']],
};
