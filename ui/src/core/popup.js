// A floating element (menu, picker) that a press anywhere else closes. The press is caught on the way down
// (capture), before any handler of the element pressed can draw again under it. A menu is also worked with
// the keyboard: the arrows move between its entries, Escape and Tab close it and give focus back to its opener.
import { byId } from './dom.js';
import { openerNow } from './overlay.js';

const ITEM = '[role="menuitem"]';

/** Where a popup is put: inside the main landmark when there is one, so its content belongs to a region. */
export function popupParent() {
  return document.querySelector('main') ?? document.body;
}

function moveFocus(element, key) {
  const items = [...element.querySelectorAll(ITEM)].filter((item) => !item.hidden);
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement);
  const forward = key === 'ArrowDown' || key === 'ArrowRight';
  const back = key === 'ArrowUp' || key === 'ArrowLeft';
  let next;
  if (key === 'Home') next = 0;
  else if (key === 'End') next = items.length - 1;
  else if (forward) next = at === -1 ? 0 : (at + 1) % items.length;
  else if (back) next = at === -1 ? items.length - 1 : (at - 1 + items.length) % items.length;
  else return false;
  items[next].focus();
  return true;
}

/** One popup of the page, known by its element id: `close()` removes it and stops watching presses and keys. */
export function popup(id) {
  let onPress = null;
  let onKey = null;
  let opener = null;
  let openerId = null;
  const close = ({ restoreFocus = false } = {}) => {
    byId(id)?.remove();
    if (onPress) {
      document.removeEventListener('mousedown', onPress, true);
      onPress = null;
    }
    if (onKey) {
      document.removeEventListener('keydown', onKey, true);
      onKey = null;
    }
    const from = openerNow(opener, openerId);
    from?.setAttribute('aria-expanded', 'false');
    if (restoreFocus === true) from?.focus();
    opener = null;
    openerId = null;
  };
  /** From now on a press outside `element` (and outside what `spares(target)` accepts) closes the popup. */
  const closeOnOutsidePress = (element, spares = () => false) => {
    onPress = (event) => {
      if (element.contains(event.target) || spares(event.target)) return;
      close();
    };
    document.addEventListener('mousedown', onPress, true);
  };
  /**
   * Works `element` (already on the page) as a menu opened by `from` (the control focused when it opened):
   * focus goes to its first entry; arrows, Home and End move between entries; Escape and Tab close it.
   */
  const driveByKeyboard = (element, from = document.activeElement) => {
    opener = from instanceof HTMLElement && from !== document.body ? from : null;
    openerId = opener?.id || null;
    opener?.setAttribute('aria-expanded', 'true');
    onKey = (event) => {
      if (!element.isConnected) return;
      const inside = element.contains(document.activeElement);
      if (event.key === 'Escape' || (event.key === 'Tab' && inside)) {
        event.preventDefault();
        event.stopPropagation();
        // Focus goes back to the opener only from inside the menu (an emoji chosen leaves it in the composer).
        close({ restoreFocus: inside });
        return;
      }
      if (element.contains(document.activeElement) && moveFocus(element, event.key)) event.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    element.querySelector(ITEM)?.focus();
  };
  return { close, closeOnOutsidePress, driveByKeyboard };
}

/** Whether a pressed target lies inside an element matching `selector`. */
export const pressedWithin = (selector) => (target) => target instanceof Element && Boolean(target.closest(selector));
