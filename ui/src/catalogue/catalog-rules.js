// Pure rules of the store and library cards: texts, filters, progress figures and error wording.
import { formatBytes, formatDuration } from '../core/format.js';
import { sitePathAddress } from '../core/service-data.js';

/** Keeps the items of the chosen category; "all" (or any unknown filter) keeps everything. */
export function filterByCategory(items, filter) {
  if (filter !== 'game' && filter !== 'app') return items;
  return items.filter((item) => item.category === filter);
}

/**
 * The items the host says are installed, in their order. `isInstalled(title)` asks the host; every question
 * goes out at once; an answer other than true, or a failed check, leaves the item out.
 */
export async function keepInstalled(items, isInstalled) {
  const answers = await Promise.all(items.map(async (item) => {
    try {
      return (await isInstalled(item.title)) === true;
    } catch {
      return false;
    }
  }));
  return items.filter((_, index) => answers[index]);
}

/** Badge shown on a cover: anything that is not an application counts as a game. */
export function categoryBadge(category) {
  return category === 'app' ? 'Application' : 'Jeu';
}

/** Price line of a store card: free wins over any price the service prepared. */
export function priceText(item) {
  if (item.isFree) return 'GRATUIT';
  if (item.displayPrice) return String(item.displayPrice);
  return `${item.price ?? ''}€`;
}

/**
 * What a store card offers, by the first rule that holds.
 * kind: "owned" (inert label), "buy" (the btn-buy button), "unavailable" (inert label).
 */
export function storeAction(item) {
  if (item.isOwned) return { kind: 'owned', label: 'Déjà possédé' };
  if (item.isAvailable) {
    return { kind: 'buy', label: item.isFree ? 'Ajouter à la bibliothèque' : 'Acheter maintenant' };
  }
  return { kind: 'unavailable', label: 'Indisponible' };
}

/**
 * Address the host downloads an item from: the site origin followed by `exeFile` when that is a clean site
 * path; null when the service gave no file or a value that could point at another host.
 */
export function downloadAddress(item, siteOrigin) {
  return sitePathAddress(siteOrigin, item?.exeFile);
}

/**
 * What a title's download is, as the host decides it: an archive ("archive") when the address, lower-cased, ends
 * in ".zip" (unpacked into the game folder, so its files can be checked), else an installer ("installer") that
 * the host runs; null without an address.
 */
export function installKind(address) {
  if (typeof address !== 'string' || address === '') return null;
  return address.toLowerCase().endsWith('.zip') ? 'archive' : 'installer';
}

/**
 * Whole percentage of a download, halves rounded upward.
 * Integer arithmetic keeps exact halves exact (29/200 is 14.5, which floating point sees as 14.4999...).
 * Clamped to 0..100 so a server that sends more than it announced cannot overflow the bar.
 * Returns null when the size is unknown (total 0).
 */
export function progressPercent(progress, total) {
  const p = Number(progress);
  const t = Number(total);
  if (!(t > 0) || !Number.isFinite(p)) return null;
  if (p <= 0) return 0;
  if (p >= t) return 100;
  const scaled = p * 200 + t;
  const percent = Number.isSafeInteger(scaled) && Number.isSafeInteger(t * 2)
    ? Math.floor(scaled / (t * 2))
    : Math.floor((p * 100) / t + 0.5);
  return Math.min(100, Math.max(0, percent));
}

/** Message of a failure, whether it is an Error (service calls) or a plain text (host commands). */
export function failureText(failure) {
  if (failure && typeof failure === 'object' && 'message' in failure) return String(failure.message);
  return String(failure);
}

/** Text of the load error pane: a malformed JSON reply gets a readable explanation. */
export function loadErrorText(message) {
  return message.includes('Unexpected token') ? 'Réponse invalide du serveur (JSON attendu)' : message;
}

/** Whether a store load failure means the session is gone. */
export function storeNeedsSignIn(message) {
  return message.includes('401');
}

/** Whether a library load failure means the session is gone. */
export function libraryNeedsSignIn(message) {
  return message.includes('401') || message.includes('connecter');
}

/**
 * Phase label shown once the host reports the install step: a job state ("extracting", "installing") or the
 * `install-status` text of an older host.
 */
export function installPhaseLabel(payload) {
  return payload === 'installing' || payload === 'Installing...' ? 'Installation...' : 'Extraction...';
}

/**
 * What a progress box shows of the bytes a job holds: the percentage, the bytes received when the size is
 * unknown, or nothing before the first byte of an unknown size.
 */
export function jobProgressText(progress, total) {
  const percent = progressPercent(progress, total);
  if (percent !== null) return `${percent}%`;
  return Number(progress) > 0 ? formatBytes(Number(progress)) : '';
}

/**
 * The line under the bar: speed and time left, or speed alone when the size is unknown (the amount received
 * is then the percentage text). Empty until a speed is known.
 */
export function transferRateText(bytesPerSecond, received, total) {
  if (!(bytesPerSecond > 0)) return '';
  const speed = `${formatBytes(bytesPerSecond)}/s`;
  if (!(total > 0)) return speed;
  const left = Math.max(0, total - received);
  return `${speed} · ${formatDuration(left / bytesPerSecond)} restantes`;
}

/**
 * Transfer speed smoothed over a few seconds: samples at most every `sampleMs`, the speed is the bytes gained
 * over the samples of the last `windowMs`. Cheap per event whatever the event rate. A count that goes back (a
 * download that starts over, another install's events) starts the measure afresh.
 */
export function createRateMeter({ windowMs = 5000, sampleMs = 250, minimumMs = 1000 } = {}) {
  let samples = [];
  return {
    add(bytes, now) {
      const last = samples[samples.length - 1];
      if (last && bytes < last.bytes) samples = [];
      const latest = samples[samples.length - 1];
      if (latest && now - latest.time < sampleMs) return;
      samples.push({ time: now, bytes });
      while (samples.length > 2 && now - samples[1].time >= windowMs) samples.shift();
    },
    reset() {
      samples = [];
    },
    /** Bytes per second, or 0 while less than `minimumMs` of samples are in. */
    bytesPerSecond() {
      if (samples.length < 2) return 0;
      const first = samples[0];
      const last = samples[samples.length - 1];
      const elapsed = last.time - first.time;
      if (elapsed < minimumMs) return 0;
      return ((last.bytes - first.bytes) * 1000) / elapsed;
    },
  };
}
