// Live progress of one install. A large download sends one event per network chunk (tens of thousands, several
// thousand a second), so an event only notes its numbers; the texts are worked out and the page is written at
// most once per frame, and no more than ten times a second: every frame drawn is a new picture of the whole
// window, which without a graphics processor costs milliseconds. For the same reason the bar has no width
// transition: one would draw every frame of the whole download. The few phase changes are written at once.
import {
  createRateMeter, installPhaseLabel, progressPercent, transferRateText,
} from './catalog-rules.js';
import { formatBytes } from '../core/format.js';

export const INDETERMINATE_CLASS = 'vh-progress-indeterminate';

/** Shortest time between two writes of the progress, in milliseconds. */
export const PROGRESS_INTERVAL_MS = 100;

// The next frame, or the first one `delayMs` from now.
const nextFrame = (callback, delayMs) => {
  if (delayMs > 0) setTimeout(() => requestAnimationFrame(callback), delayMs);
  else requestAnimationFrame(callback);
};
const clock = () => performance.now();

/** The phase label while the host waits to try a dropped download again. */
export const RESUMING_LABEL = 'Reprise du téléchargement...';
const DOWNLOADING_LABEL = 'Téléchargement...';

/**
 * Binds a progress box's phase label, percentage text and bar.
 * Every event's value is applied to the model in arrival order, so whatever came last is what the next frame
 * shows, exactly as if each event had been drawn.
 */
export function createProgressDisplay({ label, text, bar, rate = null }, scheduleFrame = nextFrame, now = clock) {
  const model = { label: label.textContent, text: text.textContent, width: 0, rate: rate ? rate.textContent : '' };
  const shown = { ...model };
  const meter = createRateMeter();
  let framePending = false;
  let lastWrite = -Infinity;
  let latest = null; // the last progress payload not yet worked into the model

  // Before anything else changes the model, so that events keep their order: the last one wins.
  function settle() {
    if (!latest) return;
    const received = latest.progress ?? 0;
    const total = latest.total ?? 0;
    latest = null;
    const percent = progressPercent(received, total);
    model.rate = transferRateText(meter.bytesPerSecond(), received, total);
    if (percent === null) {
      model.width = null;
      model.text = formatBytes(received);
    } else {
      model.width = percent;
      model.text = `${percent}%`;
    }
  }

  function flush() {
    framePending = false;
    settle();
    if (!bar.isConnected) return; // the card was redrawn: nothing of this box is shown any more
    lastWrite = now();
    if (model.label !== shown.label) label.textContent = shown.label = model.label;
    if (model.text !== shown.text) text.textContent = shown.text = model.text;
    if (rate && model.rate !== shown.rate) rate.textContent = shown.rate = model.rate;
    if (model.width !== shown.width) {
      // The track, when it is marked as a progress bar, tells its value to assistive technology too.
      const track = bar.parentElement?.getAttribute('role') === 'progressbar' ? bar.parentElement : null;
      if (model.width === null) {
        bar.style.width = '';
        bar.classList.add(INDETERMINATE_CLASS);
        track?.removeAttribute('aria-valuenow');
      } else {
        if (shown.width === null) bar.classList.remove(INDETERMINATE_CLASS);
        bar.style.width = `${model.width}%`;
        track?.setAttribute('aria-valuenow', String(model.width));
      }
      shown.width = model.width;
    }
  }

  function changed() {
    if (framePending) return;
    framePending = true;
    scheduleFrame(flush, Math.max(0, lastWrite + PROGRESS_INTERVAL_MS - now()));
  }

  return {
    /** A `download-progress` payload: percentage, or bytes received when the size is unknown. */
    progress(payload) {
      latest = payload ?? {};
      // Bytes flow again: the wait before a new try is over.
      if (model.label === RESUMING_LABEL) model.label = DOWNLOADING_LABEL;
      meter.add(latest.progress ?? 0, now());
      // The whole file is there: shown at once, like a phase change, before the unpacking's label replaces it.
      if (progressPercent(latest.progress, latest.total) === 100) flush();
      else changed();
    },
    /**
     * A phase (a job state "extracting" or "installing", or an older host's `install-status` text): the phase
     * label changes, the bar keeps its width. Written at once: phases are few, and the install's end may redraw
     * the card before the next frame.
     */
    status(payload) {
      settle();
      model.label = installPhaseLabel(payload);
      model.text = 'Patientez';
      model.rate = '';
      flush();
    },
    /** A `download-retry` payload: the connection dropped and the host waits before trying again. */
    retry() {
      settle();
      model.label = RESUMING_LABEL;
      model.rate = '';
      meter.reset();
      flush();
    },
    /** Writes the model now (tests and the end of an install). */
    flush,
  };
}
