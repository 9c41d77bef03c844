// Client of the platform's web service: request conventions, the shared reply handler, account and catalogue calls.
// Every request carries the site's cookies; the page never holds a token of its own.
import { SITE_ORIGIN } from './config.js';
import { ID_PATHS, keepValidRecords } from './service-data.js';

const JSON_TYPE = 'application/json';

/** The full address of a site path (paths begin with "/"). */
export const siteUrl = (path) => SITE_ORIGIN + path;

/** GET: no headers, no body. */
export function apiGet(path) {
  return fetch(siteUrl(path), { credentials: 'include' });
}

/** How long the session check and the catalogue loads wait for the service's answer. */
export const SERVICE_ANSWER_LIMIT_MS = 15_000;

/** The service could not be reached: no connection, or no answer within the limit. */
export class ServiceUnreachableError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ServiceUnreachableError';
  }
}

/** Whether a failure means the service could not be reached (as opposed to an answer it gave). */
export function isServiceUnreachable(error) {
  return error instanceof ServiceUnreachableError;
}

/**
 * GET that fails with a ServiceUnreachableError when the service cannot be reached or its answer does not begin
 * within `limitMs`. Any answer, a 401 or a 500 included, is returned as it is.
 */
export async function apiGetInTime(path, limitMs = SERVICE_ANSWER_LIMIT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), limitMs);
  try {
    return await fetch(siteUrl(path), { credentials: 'include', signal: controller.signal });
  } catch (error) {
    if (controller.signal.aborted) throw new ServiceUnreachableError('Le service n\'a pas répondu à temps.');
    if (isNetworkFailure(error)) throw new ServiceUnreachableError(String(error?.message ?? error));
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

/** DELETE: no headers, no body. */
export function apiDelete(path) {
  return fetch(siteUrl(path), { method: 'DELETE', credentials: 'include' });
}

/** POST with a JSON object as body. */
export function apiPostJson(path, body) {
  return fetch(siteUrl(path), {
    method: 'POST',
    credentials: 'include',
    headers: { 'Content-Type': JSON_TYPE },
    body: JSON.stringify(body),
  });
}

/** POST without a body. */
export function apiPost(path) {
  return fetch(siteUrl(path), { method: 'POST', credentials: 'include' });
}

/** POST of multipart form data; the web view writes the Content-Type with its boundary. */
export function apiPostForm(path, form) {
  return fetch(siteUrl(path), { method: 'POST', credentials: 'include', body: form });
}

/**
 * Parses a body that claims to be JSON. Engines word parse errors differently (one says "Unexpected token",
 * another "Unrecognized token", an empty body gives "Unexpected end"); the views recognise a malformed reply
 * by "Unexpected token", so every parse failure carries it.
 */
async function parseJson(response) {
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch (error) {
    const message = String(error?.message ?? error);
    throw new SyntaxError(message.includes('Unexpected token') ? message : `Unexpected token in JSON reply: ${message}`);
  }
}

/** The shared reply handler: the parsed JSON body of a 2xx JSON reply; otherwise fails with a message text. */
export async function handleResponse(response) {
  const contentType = response.headers.get('content-type') ?? '';
  const isJson = contentType.includes(JSON_TYPE);
  if (!response.ok) {
    if (isJson) {
      const body = await parseJson(response);
      throw new Error(body?.error || body?.message || `Error: ${response.status}`);
    }
    throw new Error(`Le serveur a retourné une erreur (${response.status}).`);
  }
  if (isJson) return parseJson(response);
  throw new Error('Le serveur a retourné une réponse invalide (non-JSON).');
}

/**
 * A fetch rejection for want of a connection. Chromium words it "Failed to fetch", WebKit otherwise; every
 * engine rejects with a TypeError, which a request built here can only get from the network.
 */
function isNetworkFailure(error) {
  return error?.message === 'Failed to fetch' || error instanceof TypeError;
}

/** Signs in; the session lives in the cookies the reply sets. */
export async function login(email, password, remember) {
  const form = new FormData();
  form.append('email', email);
  form.append('password', password);
  if (remember) form.append('_remember_me', 'on');
  let response;
  try {
    response = await fetch(siteUrl('/login/'), {
      method: 'POST',
      credentials: 'include',
      headers: { Accept: JSON_TYPE },
      body: form,
    });
  } catch (error) {
    if (isNetworkFailure(error)) {
      throw new Error(`Erreur de connexion : Impossible de joindre le serveur à ${SITE_ORIGIN}. Vérifiez que le serveur est lancé.`);
    }
    throw error;
  }
  if (response.ok) return;
  let body = {};
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  throw new Error(body?.message || 'Identifiants invalides');
}

/** Signs out; a redirect followed to a page that answers counts as success. */
export async function logout() {
  const response = await apiGet('/api/logout');
  if (response.ok || response.status === 302 || response.status === 0) return;
  throw new Error('Failed to logout');
}

/** The session check; a reply that is not 2xx means no session rather than an error. */
export async function getAuthStatus() {
  const response = await apiGetInTime('/api/user/status');
  if (!response.ok) return { isAuthenticated: false };
  return handleResponse(response);
}

/** Sets the user's presence ("online" or "offline"); the reply body is not read. */
export async function updateStatus(status, activity = null) {
  const response = await apiPostJson('/api/chat/status', { status, activity: activity ?? null });
  if (!response.ok) throw new Error('Failed to update status');
}

/** Saves the profile: form data as a multipart form, anything else as JSON. */
export async function updateProfile(data) {
  const response = data instanceof FormData
    ? await apiPostForm('/api/user/profile/update', data)
    : await apiPostJson('/api/user/profile/update', data);
  return handleResponse(response);
}

// Items whose id is not a record id are left out (and logged): the id names the card's elements and requests.
export async function getGames() {
  return keepValidRecords(await handleResponse(await apiGetInTime('/api/games')), ID_PATHS.item, 'boutique');
}

/** The address of the payment page for an item. */
export async function createStripeCheckout(gameId) {
  const reply = await handleResponse(await apiPostJson('/api/checkout/stripe', { gameId }));
  return reply?.url;
}

export async function getLibrary() {
  return keepValidRecords(await handleResponse(await apiGetInTime('/api/user/library')), ID_PATHS.item, 'bibliothèque');
}

export async function claimFreeGame(gameId) {
  return handleResponse(await apiPostJson('/api/claim-free-game', { gameId }));
}
