// Dialog overlays: showing one as a modal dialog (named by its title, focus moved in and kept inside, Escape
// closes it, focus given back to the control that opened it), and closing it: its exit classes join its
// entrance classes (the style sheet lets the exit win) and it leaves the page once the fade is over.
export const OVERLAY_EXIT_MS = 300;

const FOCUSABLE = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
  'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])',
].join(',');

// The dialogs shown, the last one on top: only that one takes the keys.
const shown = [];
let titleCount = 0;

/** The elements of `container` that Tab reaches, in order (hidden ones left out). */
export function focusableWithin(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter((element) => !element.hidden && element.getClientRects().length > 0);
}

function onKey(event) {
  // A dialog taken off the page without its close (its content drawn again) no longer holds the keys.
  while (shown.length > 0 && !shown[shown.length - 1].overlay.isConnected) forget(shown[shown.length - 1]);
  const top = shown[shown.length - 1];
  if (!top) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    if (top.dismissible) top.close();
    return;
  }
  if (event.key !== 'Tab') return;
  const stops = focusableWithin(top.panel);
  if (stops.length === 0) {
    event.preventDefault();
    top.panel.focus();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const active = document.activeElement;
  if (!top.panel.contains(active)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && (active === first || active === top.panel)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

/** The control that opened a dialog or menu, or the one drawn in its place since (found by its id). */
export function openerNow(opener, openerId) {
  if (opener?.isConnected) return opener;
  return openerId ? document.getElementById(openerId) : null;
}

function forget(entry) {
  const index = shown.indexOf(entry);
  if (index === -1) return false;
  shown.splice(index, 1);
  if (shown.length === 0) document.removeEventListener('keydown', onKey, true);
  return true;
}

/**
 * Shows `overlay` (a full-window element holding one panel) as a modal dialog and returns its close operation
 * (calling it again does nothing). The panel is the element marked role="dialog", else the overlay's first
 * child; its first heading names it, and its element marked data-dialog-description (if any) describes it.
 * `focus`: the element that takes focus first (else the first control).
 * `dismissible: false`: Escape does not close it (a busy dialog).
 */
export function showDialog(overlay, { focus = null, dismissible = true, parent = document.body } = {}) {
  const panel = overlay.querySelector('[role="dialog"]') ?? overlay.firstElementChild ?? overlay;
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');
  if (!panel.hasAttribute('tabindex')) panel.tabIndex = -1;
  titleCount += 1;
  const title = panel.querySelector('h1, h2, h3');
  if (title && !panel.hasAttribute('aria-labelledby')) {
    if (!title.id) title.id = `dialog-title-${titleCount}`;
    panel.setAttribute('aria-labelledby', title.id);
  }
  const description = panel.querySelector('[data-dialog-description]');
  if (description && !panel.hasAttribute('aria-describedby')) {
    if (!description.id) description.id = `dialog-text-${titleCount}`;
    panel.setAttribute('aria-describedby', description.id);
  }
  const opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  const openerId = opener?.id || null;
  // Opened from inside another dialog: once that one is closed too, focus goes back to what opened it.
  const openerDialog = opener ? shown.find((other) => other.overlay.contains(opener)) : null;

  const entry = {
    overlay,
    panel,
    dismissible,
    closed: false,
    returnTarget() {
      if (openerDialog?.closed) return openerDialog.returnTarget();
      return openerNow(opener, openerId);
    },
    close() {
      if (entry.closed) return;
      entry.closed = true;
      const wasOnTop = shown[shown.length - 1] === entry;
      forget(entry);
      overlay.classList.add('animate-out', 'fade-out');
      overlay.inert = true;
      setTimeout(() => overlay.remove(), OVERLAY_EXIT_MS);
      if (wasOnTop) entry.returnTarget()?.focus();
    },
  };
  for (const other of [...shown]) if (!other.overlay.isConnected) forget(other);
  if (shown.length === 0) document.addEventListener('keydown', onKey, true);
  shown.push(entry);
  parent.appendChild(overlay);
  (focus ?? focusableWithin(panel)[0] ?? panel).focus();
  return entry.close;
}

/** The close operation of a dialog shown with showDialog, bound to its cancel button and to a press on the dim area. */
export function bindOverlayClose(overlay, cancelButton, options = {}) {
  const close = showDialog(overlay, options);
  cancelButton?.addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  return close;
}
