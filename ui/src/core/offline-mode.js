// The page's offline mode: entered when the service cannot be reached (no connection, no answer in time),
// left as soon as it answers again. While in it, the page asks again in the background: after 2 s, then twice
// as long each time up to a minute, and at once when the system says the network is back.
import { state } from './page-state.js';

export const FIRST_RETRY_MS = 2000;
export const LONGEST_RETRY_MS = 60_000;

/** Wait before the given retry (0 for the first): doubles from FIRST_RETRY_MS, never beyond LONGEST_RETRY_MS. */
export function retryDelay(attempt) {
  const doubled = FIRST_RETRY_MS * 2 ** Math.min(Math.max(0, attempt), 16);
  return Math.min(LONGEST_RETRY_MS, doubled);
}

let reconnect = async () => true;
let attempt = 0;
let timer = null;
let asking = false;

/**
 * Called once by the root: `tryService()` asks the service again and resolves true once it answered (it then
 * draws what the answer calls for), false while it still cannot be reached.
 */
export function configureOfflineMode({ tryService }) {
  reconnect = tryService;
}

export function isOffline() {
  return state.offline;
}

function schedule() {
  clearTimeout(timer);
  timer = setTimeout(askAgain, retryDelay(attempt));
}

async function askAgain() {
  if (!state.offline || asking) return;
  clearTimeout(timer);
  timer = null;
  asking = true;
  let answered = false;
  try {
    answered = await reconnect();
  } catch (error) {
    console.error('Erreur de reconnexion:', error);
  } finally {
    asking = false;
  }
  if (!state.offline) return;
  if (answered) {
    leaveOfflineMode();
    return;
  }
  attempt += 1;
  schedule();
}

function networkBack() {
  if (!state.offline) return;
  console.log('Réseau rétabli, nouvelle tentative');
  askAgain();
}

/** Enters the offline mode and starts asking again; entering twice changes nothing. */
export function enterOfflineMode() {
  if (state.offline) return;
  console.warn('Service injoignable : bibliothèque hors ligne');
  state.offline = true;
  attempt = 0;
  globalThis.addEventListener?.('online', networkBack);
  schedule();
}

/** Leaves the offline mode (the service answered, or the user signed out); no retry is left behind. */
export function leaveOfflineMode() {
  clearTimeout(timer);
  timer = null;
  attempt = 0;
  globalThis.removeEventListener?.('online', networkBack);
  state.offline = false;
}
