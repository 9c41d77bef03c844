// Page-wide notifications (toasts), the confirmation dialog and the busy dialog; they live in the body,
// outside the root element, so they survive every re-render.
import { fromHtml, html } from './dom.js';
import { notificationStack } from './announcer.js';
import { showDialog } from './overlay.js';
import { DIALOG_TITLE, OVERLAY, PANEL, PRIMARY_BUTTON, QUIET_BUTTON, panelGlow } from './theme.js';

const TOAST_LOOK = {
  success: { box: 'bg-green-500/20 border-green-500/30', dot: 'bg-green-500' },
  error: { box: 'bg-red-500/20 border-red-500/30', dot: 'bg-red-500' },
  info: { box: 'bg-vh-cyan/20 border-vh-cyan/30', dot: 'bg-vh-cyan' },
};
export const TOAST_VISIBLE_MS = 5000;
export const TOAST_EXIT_MS = 500;

/** Shows a toast for 5 s (then 0.5 s of exit); "success", "error", anything else is "info". */
export function showNotification(message, type = 'info') {
  const stack = notificationStack();
  const look = TOAST_LOOK[type] ?? TOAST_LOOK.info;
  const toast = fromHtml(html`
    <div class="p-4 rounded-xl border shadow-2xl flex items-center gap-3 mb-3 animate-slide-in-right ${look.box}">
      <span class="w-2 h-2 rounded-full animate-pulse shrink-0 ${look.dot}" aria-hidden="true"></span>
      <span class="text-[10px] font-bold uppercase tracking-widest text-white">${message}</span>
    </div>`);
  stack.appendChild(toast);
  setTimeout(() => {
    toast.classList.replace('animate-slide-in-right', 'animate-slide-out-right');
    setTimeout(() => toast.remove(), TOAST_EXIT_MS);
  }, TOAST_VISIBLE_MS);
}

/** Asks for confirmation; "Confirmer" starts onConfirm and closes at once, without waiting for it. */
export function showConfirmModal(title, message, onConfirm) {
  const overlay = fromHtml(html`
    <div id="custom-modal" class="${OVERLAY} z-[100] animate-in fade-in duration-300">
      <div role="dialog" class="${PANEL} max-w-sm w-full p-8 scale-in-center text-center">
        ${panelGlow()}
        <h2 class="${DIALOG_TITLE} relative mb-3">${title}</h2>
        <p data-dialog-description class="relative text-sm font-medium text-white/60 mb-8">${message}</p>
        <div class="relative flex flex-col gap-3">
          <button type="button" data-role="confirm" id="modal-confirm" class="${PRIMARY_BUTTON} w-full py-3 text-xs">Confirmer</button>
          <button type="button" data-role="cancel" id="modal-cancel" class="${QUIET_BUTTON} py-2">Annuler</button>
        </div>
      </div>
    </div>`);
  const close = showDialog(overlay);
  // Bound by element, not by id: a dialog opened from another dialog's action keeps its own buttons.
  overlay.querySelector('[data-role="confirm"]').addEventListener('click', () => {
    try {
      const outcome = onConfirm?.();
      if (outcome && typeof outcome.catch === 'function') {
        outcome.catch((error) => console.error('Erreur après confirmation:', error));
      }
    } catch (error) {
      console.error('Erreur après confirmation:', error);
    } finally {
      close();
    }
  });
  overlay.querySelector('[data-role="cancel"]').addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
}

/** Shows the busy dialog; returns its close operation (safe to call twice). */
export function showLoadingModal(message) {
  const overlay = fromHtml(html`
    <div id="loading-modal" class="${OVERLAY} z-[100] animate-in fade-in duration-300">
      <div role="dialog" aria-busy="true" class="${PANEL} max-w-sm w-full p-10 scale-in-center text-center flex flex-col items-center">
        ${panelGlow()}
        <div class="relative w-16 h-16 mb-6" aria-hidden="true">
          <div class="absolute inset-0 rounded-full border-2 border-white/5"></div>
          <div class="absolute inset-0 rounded-full border-2 border-transparent border-t-vh-cyan animate-spin"></div>
        </div>
        <h2 class="relative text-lg font-black tracking-tighter uppercase italic text-white mb-2">Action en cours</h2>
        <p data-dialog-description class="relative text-xs font-medium uppercase tracking-widest text-white/60 animate-pulse">${message}</p>
      </div>
    </div>`);
  // Nothing to press in it and no Escape: it closes when its operation ends.
  return showDialog(overlay, { dismissible: false });
}
