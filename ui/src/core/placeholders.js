// What a list or an area shows in place of its content: the pane of a failed load, with a button that tries
// again, and the faint notice of an empty one.
import { fromHtml, html } from './dom.js';

const RETRY_BUTTON = 'text-[10px] font-bold uppercase tracking-widest text-vh-cyan';

/**
 * `compact`: a short line and a text button, for the narrow lists of the social sidebar. Otherwise a centred
 * warning with an optional detail line and an outlined button, for the wide areas.
 */
export function errorPane({ title, onRetry, retryLabel = 'Réessayer', detail = null, compact = false, placement = 'm-auto', titleClass = 'text-xs tracking-[0.3em]' }) {
  const pane = compact
    ? fromHtml(html`
      <div class="flex flex-col items-start gap-2 px-4 py-2">
        <p class="text-xs font-bold text-red-500">${title}</p>
        <button type="button" class="${RETRY_BUTTON} hover:underline">${retryLabel}</button>
      </div>`)
    : fromHtml(html`
      <div class="${placement} flex flex-col items-center gap-3 text-center">
        <span class="text-4xl" aria-hidden="true">⚠️</span>
        <p class="${titleClass} font-black uppercase text-red-400">${title}</p>
        ${detail == null ? '' : html`<p class="text-xs text-white/50">${detail}</p>`}
        <button type="button" class="px-4 py-2 rounded-lg border border-vh-cyan/30 ${RETRY_BUTTON} hover:bg-vh-cyan/10">${retryLabel}</button>
      </div>`);
  pane.querySelector('button').addEventListener('click', onRetry);
  return pane;
}

/** A faint icon and line in place of an empty list; `placement` sets it in its area. */
export function emptyState(icon, text, placement = 'm-auto') {
  return html`
    <div class="empty-state ${placement} flex flex-col items-center gap-3 text-center select-none">
      <span class="text-5xl opacity-20" aria-hidden="true">${icon}</span>
      <p class="text-xs font-black uppercase tracking-[0.3em] text-white/50">${text}</p>
    </div>`;
}
