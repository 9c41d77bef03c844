// Live progress of one install. Host events only update a small model; the page is written at most once per
// frame, because a large download sends one event per network chunk (tens of thousands).
import { formatBytes, installPhaseLabel, progressPercent } from './catalog-rules.js';

export const INDETERMINATE_CLASS = 'vh-progress-indeterminate';

const nextFrame = (callback) => requestAnimationFrame(callback);

/**
 * Binds a progress box's phase label, percentage text and bar.
 * Every event's value is applied to the model in arrival order, so whatever came last is what the next frame
 * shows, exactly as if each event had been drawn.
 */
export function createProgressDisplay({ label, text, bar }, scheduleFrame = nextFrame) {
  const model = { label: label.textContent, text: text.textContent, width: 0 };
  const shown = { ...model };
  let framePending = false;

  function flush() {
    framePending = false;
    if (!bar.isConnected) return; // the card was redrawn: nothing of this box is shown any more
    if (model.label !== shown.label) label.textContent = shown.label = model.label;
    if (model.text !== shown.text) text.textContent = shown.text = model.text;
    if (model.width !== shown.width) {
      if (model.width === null) {
        bar.style.width = '';
        bar.classList.add(INDETERMINATE_CLASS);
      } else {
        if (shown.width === null) bar.classList.remove(INDETERMINATE_CLASS);
        bar.style.width = `${model.width}%`;
      }
      shown.width = model.width;
    }
  }

  function changed() {
    if (framePending) return;
    framePending = true;
    scheduleFrame(flush);
  }

  return {
    /** A `download-progress` payload: percentage, or bytes received when the size is unknown. */
    progress(payload) {
      const received = payload?.progress ?? 0;
      const percent = progressPercent(received, payload?.total ?? 0);
      if (percent === null) {
        model.width = null;
        model.text = formatBytes(received);
      } else {
        model.width = percent;
        model.text = `${percent}%`;
      }
      changed();
    },
    /** An `install-status` payload: the phase label changes, the bar keeps its width. */
    status(payload) {
      model.label = installPhaseLabel(payload);
      model.text = 'Patientez';
      changed();
    },
    /** Writes the model now (tests and the end of an install). */
    flush,
  };
}
