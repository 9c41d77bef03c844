// How a person is named and initialled on screen, from the user records the service sends.

/** The part of an e-mail address before the "@". */
export function emailLocalPart(email) {
  return String(email ?? '').split('@')[0];
}

/** A user's name as the lists show it: `username`, else the e-mail's local part, else the fallback. */
export function displayName(user, fallback = '') {
  return user?.username || emailLocalPart(user?.email) || fallback;
}

/** The upper-cased first character of a text, or the fallback when the text is empty. */
export function initialOf(text, fallback = '') {
  const first = Array.from(String(text ?? ''))[0];
  return first ? first.toUpperCase() : fallback;
}

/**
 * The letter of the signed-in user's own tiles: from the user name, else (where the e-mail may stand in, as
 * in the menu and the social header) from the e-mail, else "U".
 */
export function userInitial(user, { orEmail = true } = {}) {
  return initialOf(user?.username) || (orEmail && initialOf(user?.email)) || 'U';
}
