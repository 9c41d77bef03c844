// A floating element (menu, picker) that a press anywhere else closes. The press is caught on the way down
// (capture), before any handler of the element pressed can draw again under it.
import { byId } from './dom.js';

/** One popup of the page, known by its element id: `close()` removes it and stops watching presses. */
export function popup(id) {
  let onPress = null;
  const close = () => {
    byId(id)?.remove();
    if (onPress) {
      document.removeEventListener('mousedown', onPress, true);
      onPress = null;
    }
  };
  /** From now on a press outside `element` (and outside what `spares(target)` accepts) closes the popup. */
  const closeOnOutsidePress = (element, spares = () => false) => {
    onPress = (event) => {
      if (element.contains(event.target) || spares(event.target)) return;
      close();
    };
    document.addEventListener('mousedown', onPress, true);
  };
  return { close, closeOnOutsidePress };
}

/** Whether a pressed target lies inside an element matching `selector`. */
export const pressedWithin = (selector) => (target) => target instanceof Element && Boolean(target.closest(selector));
