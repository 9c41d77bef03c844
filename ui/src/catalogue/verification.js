// Checks of an installed game's files, one per title, kept apart from any render of the library like the jobs:
// the host reads every file (`verify_game_files`, telling its way through with `verify-progress` events) and
// answers what is missing or damaged. A card drawn meanwhile shows the check where it is; once it ended the card
// shows what it found (until the next library render), or the host's message when it failed. A cancelled check
// (`cancel_verify`) leaves nothing.
import { failureText } from './catalog-rules.js';
import { reportSummary, verificationReport } from './verification-report.js';
import { announce } from '../core/announcer.js';

/** The host's failure text of a check that was cancelled. */
export const CANCELLED_TEXT = 'Vérification annulée.';

const checks = new Map(); // title -> check
// What the library does when a check changes: { changed(check), progressed(check) }.
let observer = null;
let following = false;

/**
 * The check of a title, or null: { title, running, done, total, cancelAsked, outcome } where `outcome`, once it
 * ended, is { report } (verification-report.js) or { failure: text }.
 */
export function verificationOf(title) {
  return checks.get(title) ?? null;
}

/** Whether the title's files are being checked now. */
export function isVerifying(title) {
  return checks.get(title)?.running === true;
}

function onProgress(payload) {
  if (payload === null || typeof payload !== 'object') return;
  const check = checks.get(payload.gameName);
  if (!check?.running) return;
  check.done = Number(payload.done) || 0;
  check.total = Number(payload.total) || 0;
  observer?.progressed?.(check);
}

/** Subscribes to the host's `verify-progress` once for the page's life, and sets what the library does. */
export function followVerifications(listen, checkObserver) {
  observer = checkObserver;
  if (following) return;
  following = true;
  listen('verify-progress', (event) => onProgress(event.payload));
}

/**
 * Checks the title's files through `invoke` (the bridge's invokeCommand); a title checked already only keeps
 * its check. Resolves once the check ended.
 */
export async function verifyFiles(title, invoke) {
  if (isVerifying(title)) return;
  const check = { title, running: true, done: 0, total: 0, cancelAsked: false, outcome: null };
  checks.set(title, check);
  observer?.changed?.(check);
  let outcome;
  try {
    outcome = { report: verificationReport(await invoke('verify_game_files', { gameName: title })) };
  } catch (failure) {
    const text = failureText(failure);
    if (check.cancelAsked || text === CANCELLED_TEXT) {
      outcome = null;
    } else {
      console.error('Erreur vérification des fichiers:', text);
      outcome = { failure: text };
    }
  }
  check.running = false;
  check.outcome = outcome;
  if (checks.get(title) === check && outcome === null) checks.delete(title);
  observer?.changed?.(check);
  // The card's note appears with its text, which a screen reader would not read out: the page's region says it.
  if (outcome) announce(`${title} : ${outcome.report ? reportSummary(outcome.report) : outcome.failure}`);
}

/**
 * Asks the host to stop the title's check. Until it answers the check shows the request; a host that finds
 * nothing to stop (false) or fails lets it be asked again.
 */
export async function cancelVerification(title, invoke) {
  const check = checks.get(title);
  if (!check?.running || check.cancelAsked) return;
  check.cancelAsked = true;
  observer?.changed?.(check);
  let stopped = false;
  try {
    stopped = (await invoke('cancel_verify', { gameName: title })) !== false;
  } catch (failure) {
    console.error('Erreur annulation vérification:', failure);
  }
  if (stopped || !check.running) return;
  check.cancelAsked = false;
  observer?.changed?.(check);
}

/** Forgets what ended checks found (a new library render shows the cards afresh); running checks stay. */
export function forgetEndedVerifications() {
  for (const [title, check] of checks) if (!check.running) checks.delete(title);
}

/** Forgets what the title's last check found (a repair starts, or the title was uninstalled). */
export function forgetVerification(title) {
  if (checks.get(title)?.running === false) checks.delete(title);
}
