// The menu of an installed title's card (the small button beside "Lancer"): what it offers depends on how the
// title installs. An archive's files can be checked against the download; an installer leaves nothing the
// launcher can check, so it offers to run the installer again.
import { installKind } from './catalog-rules.js';
import { fromHtml, html } from '../core/dom.js';
import { popup, popupParent } from '../core/popup.js';

export const MENU_ID = 'game-menu';

/** The entries for a title by its download address: [{ action: 'verify' | 'reinstall', label }]; none without one. */
export function cardMenuEntries(address) {
  switch (installKind(address)) {
    case 'archive': return [{ action: 'verify', label: 'Vérifier les fichiers' }];
    case 'installer': return [{ action: 'reinstall', label: "Relancer l'installateur" }];
    default: return [];
  }
}

/** The button that opens a card's menu (no text of its own: three dots drawn, named for the title). */
export function cardMenuButtonMarkup(id, title) {
  return html`
    <button type="button" id="btn-menu-${id}" aria-label="Autres actions pour ${title}" aria-haspopup="menu" aria-expanded="false" class="shrink-0 w-12 flex items-center justify-center rounded-xl bg-white/5 border border-white/10 text-white/70 hover:text-vh-cyan hover:border-vh-cyan/40 transition-colors">
      <svg aria-hidden="true" viewBox="0 0 16 16" class="w-4 h-4" fill="currentColor"><circle cx="3" cy="8" r="1.5"></circle><circle cx="8" cy="8" r="1.5"></circle><circle cx="13" cy="8" r="1.5"></circle></svg>
    </button>`;
}

const menu = popup(MENU_ID);
let openedFrom = null;
let stopFollowingScroll = () => {};

function closeMenu(options) {
  stopFollowingScroll();
  stopFollowingScroll = () => {};
  openedFrom = null;
  menu.close(options);
}

/** Where the menu goes: under its button, its right edge on the button's, above it when there is no room below. */
function place(element, opener) {
  const anchor = opener.getBoundingClientRect();
  const height = element.offsetHeight;
  const below = anchor.bottom + 6;
  const top = below + height > window.innerHeight && anchor.top - 6 - height >= 0 ? anchor.top - 6 - height : below;
  element.style.top = `${top}px`;
  element.style.left = `${Math.max(8, anchor.right - element.offsetWidth)}px`;
}

/**
 * Opens the menu of `opener` (a card's menu button), or closes it when it is open already. `entries` come from
 * cardMenuEntries; `choose(action)` runs the one picked, after the menu closed. A press elsewhere, Escape or a
 * scroll of the page closes it; the arrows move between its entries.
 */
export function toggleCardMenu(opener, { title, entries, choose }) {
  const wasOpen = openedFrom === opener && document.getElementById(MENU_ID);
  closeMenu();
  if (wasOpen || entries.length === 0) return;
  const element = fromHtml(html`
    <div id="${MENU_ID}" role="menu" aria-label="${title}" class="fixed z-[150] min-w-56 p-2 flex flex-col gap-1 rounded-2xl bg-[#0d0d0d] border border-white/10 shadow-2xl">
      ${entries.map(({ action, label }) => html`<button type="button" role="menuitem" data-action="${action}" class="px-3 py-2 rounded-lg text-sm text-left hover:bg-vh-cyan/10 hover:text-vh-cyan focus:bg-vh-cyan/10 transition-colors">${label}</button>`)}
    </div>`);
  for (const item of element.querySelectorAll('[data-action]')) {
    item.addEventListener('click', () => {
      closeMenu({ restoreFocus: true });
      choose(item.dataset.action);
    });
  }
  popupParent().appendChild(element);
  place(element, opener);
  openedFrom = opener;
  // The button's own press toggles the menu: it is left to the button.
  menu.closeOnOutsidePress(element, (target) => opener.contains(target));
  menu.driveByKeyboard(element, opener);
  // The menu is placed on the window, not in the card: it would stay behind when the page scrolls.
  const scroller = opener.closest('main');
  if (scroller) {
    const onScroll = () => closeMenu();
    scroller.addEventListener('scroll', onScroll, { once: true });
    stopFollowingScroll = () => scroller.removeEventListener('scroll', onScroll);
  }
}
