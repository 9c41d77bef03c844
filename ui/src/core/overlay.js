// Closing a dialog overlay: its exit classes join its entrance classes (the style sheet lets the exit win),
// and it leaves the page once the fade is over.
export const OVERLAY_EXIT_MS = 300;

/** An operation that fades the overlay out and removes it; calling it again does nothing. */
export function overlayCloser(overlay) {
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    overlay.classList.add('animate-out', 'fade-out');
    setTimeout(() => overlay.remove(), OVERLAY_EXIT_MS);
  };
}

/** The closer, bound to the overlay's own cancel button and to a press on the dim area around the panel. */
export function bindOverlayClose(overlay, cancelButton) {
  const close = overlayCloser(overlay);
  cancelButton?.addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  return close;
}
