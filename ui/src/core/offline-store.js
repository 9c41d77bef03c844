// What the page keeps on this machine so the library can be shown when the service cannot be reached: the
// account last signed in (its id and names, nothing that opens a session) and, per account, the last library
// list the service sent (only what a card shows: id, title, genre, category, cover address).
// The web profile is the OS user's own; keys carry the account id, so two accounts never read each other's list.
import { isRecordId } from './service-data.js';

const ACCOUNT_KEY = 'vh.offline.account';
const LIBRARY_PREFIX = 'vh.offline.library.';

const libraryKey = (accountId) => `${LIBRARY_PREFIX}${accountId}`;

/** The storage, or null where the page has none (a storage that throws counts as none). */
function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function read(key) {
  try {
    return JSON.parse(storage()?.getItem(key) ?? 'null');
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch (error) {
    // A full or refused storage costs only the offline library.
    console.warn('Bibliothèque hors ligne non enregistrée :', error);
  }
}

function remove(key) {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing kept, nothing to remove
  }
}

const textOrEmpty = (value) => (typeof value === 'string' ? value : '');

/** The part of a library item kept offline; null for an item no card could be drawn from. */
export function offlineRecord(item) {
  if (!item || !isRecordId(item.id) || typeof item.title !== 'string' || item.title === '') return null;
  const record = { id: item.id, title: item.title, genre: textOrEmpty(item.genre), category: textOrEmpty(item.category) };
  if (typeof item.image === 'string' && item.image !== '') record.image = item.image;
  return record;
}

/** The part of a user record kept to name the account offline; null without a record id. */
export function offlineAccount(user) {
  if (!user || !isRecordId(user.id)) return null;
  return { id: user.id, username: textOrEmpty(user.username), email: textOrEmpty(user.email) };
}

/** Records the signed-in account as the one whose library is shown offline. */
export function rememberAccount(user) {
  const account = offlineAccount(user);
  if (account) write(ACCOUNT_KEY, account);
}

/** The account last signed in on this machine, or null. */
export function rememberedAccount() {
  return offlineAccount(read(ACCOUNT_KEY));
}

/** Keeps the library list the service just sent for this account. */
export function keepLibrary(user, items) {
  const account = offlineAccount(user);
  if (!account || !Array.isArray(items)) return;
  write(libraryKey(account.id), items.map(offlineRecord).filter(Boolean));
}

/** The last library list kept for this account ([] when none, or when what is stored is not a list). */
export function keptLibrary(user) {
  const account = offlineAccount(user);
  if (!account) return [];
  const stored = read(libraryKey(account.id));
  return Array.isArray(stored) ? stored.map(offlineRecord).filter(Boolean) : [];
}

/** Sign-out: the account's list goes, and so does the account when it is the one remembered. */
export function forgetAccount(user) {
  const account = offlineAccount(user);
  if (account) remove(libraryKey(account.id));
  const remembered = rememberedAccount();
  if (!account || !remembered || String(remembered.id) === String(account.id)) remove(ACCOUNT_KEY);
}
