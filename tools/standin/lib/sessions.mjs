// Cookie sessions: an opaque random token in the cookie, the signed-in user kept server-side.
import crypto from 'node:crypto';
import { parseCookies, serializeCookie } from './http.mjs';

export const SESSION_COOKIE = 'VHSESSID';
/** How long "Rester connecté" keeps a session: 30 days. */
export const REMEMBER_SECONDS = 30 * 24 * 3600;

export class Sessions {
  #sessions = new Map(); // token -> { userId, expiresAt }

  /** Opens a session; returns the Set-Cookie value (lasting with Max-Age when `remember`, else a session cookie). */
  open(userId, remember) {
    const token = crypto.randomBytes(32).toString('base64url');
    // A browser-session cookie still gets a server-side limit, so a forgotten tab does not stay signed in forever.
    const lifetime = remember ? REMEMBER_SECONDS : 12 * 3600;
    this.#sessions.set(token, { userId, expiresAt: Date.now() + lifetime * 1000 });
    return serializeCookie(SESSION_COOKIE, token, remember ? { maxAge: REMEMBER_SECONDS } : {});
  }

  /** The session's user id for a request, or null. */
  userIdOf(req) {
    const token = parseCookies(req.headers.cookie)[SESSION_COOKIE];
    if (!token) return null;
    const session = this.#sessions.get(token);
    if (!session) return null;
    if (session.expiresAt <= Date.now()) {
      this.#sessions.delete(token);
      return null;
    }
    return session.userId;
  }

  /** Ends the request's session; returns the Set-Cookie value that clears the cookie. */
  close(req) {
    const token = parseCookies(req.headers.cookie)[SESSION_COOKIE];
    if (token) this.#sessions.delete(token);
    return serializeCookie(SESSION_COOKIE, '', { maxAge: 0 });
  }

  clear() {
    this.#sessions.clear();
  }
}
