// The status block of an installed title: "Lancer" with the card's menu, the update the host offers ("Mettre à
// jour" and the size it downloads), what the last check of its files found, and "Désinstaller".
import { cardMenuButtonMarkup } from './card-menu.js';
import { verificationNoteMarkup } from './verification-markup.js';
import { html, setHtml } from '../core/dom.js';
import { formatBytes } from '../core/format.js';

/** "Mettre à jour" with the size it downloads, when `offer` says an update is waiting; nothing otherwise. */
export function updateOfferMarkup(id, offer) {
  if (!offer?.update) return html``;
  const sized = offer.downloadSize > 0;
  return html`
    <button type="button" id="btn-update-${id}" ${sized ? html`aria-describedby="update-size-${id}"` : ''} class="w-full py-2 rounded-xl border border-vh-cyan/40 text-vh-cyan hover:bg-vh-cyan/10 font-bold uppercase tracking-widest text-xs transition-colors">Mettre à jour</button>
    ${sized ? html`<p id="update-size-${id}" class="mt-1 text-[10px] text-white/60 text-center">${formatBytes(offer.downloadSize)} à télécharger</p>` : ''}`;
}

/**
 * The block's markup. `menu`: whether the card has a menu (its title installs from a known address); `offer`:
 * the update offered (update-checks.js) or null; `note`: the outcome of the last check of its files or null.
 */
export function installedCardMarkup(item, { menu = false, offer = null, note = null } = {}) {
  const id = item.id;
  return html`
    <div class="flex flex-col gap-3">
      <div class="flex gap-2">
        <button type="button" id="btn-launch-${id}" class="btn-neon flex-1 py-3 rounded-xl font-bold uppercase tracking-widest text-sm shadow-lg shadow-vh-cyan/10">Lancer</button>
        ${menu ? cardMenuButtonMarkup(id, item.title) : ''}
      </div>
      <div id="update-offer-${id}" class="empty:hidden">${updateOfferMarkup(id, offer)}</div>
      ${verificationNoteMarkup(id, note)}
      <button type="button" id="btn-uninstall-${id}" class="py-1 text-[10px] text-white/50 hover:text-red-500 uppercase font-bold tracking-widest transition-colors">Désinstaller</button>
    </div>`;
}

/** Binds the update button of an offer drawn in `container`, when there is one. */
function bindUpdate(container, onUpdate) {
  container.querySelector('[id^="btn-update-"]')?.addEventListener('click', onUpdate);
}

/**
 * Draws the offer into the block of an installed card that shows one (an answer that comes after the card was
 * drawn); a block that shows something else is left alone.
 */
export function showUpdateOffer(block, item, offer, onUpdate) {
  const slot = block.querySelector(`#update-offer-${item.id}`);
  if (!slot) return;
  setHtml(slot, updateOfferMarkup(item.id, offer));
  bindUpdate(slot, onUpdate);
}

/**
 * Binds the block's buttons. handlers: launch(), uninstall(), openMenu(button), update(), repair(); a button
 * the block does not hold is skipped.
 */
export function bindInstalledCard(block, handlers) {
  const button = (prefix) => block.querySelector(`[id^="${prefix}"]`);
  button('btn-launch-').addEventListener('click', handlers.launch);
  button('btn-uninstall-').addEventListener('click', handlers.uninstall);
  const menuButton = button('btn-menu-');
  menuButton?.addEventListener('click', () => handlers.openMenu(menuButton));
  bindUpdate(block, handlers.update);
  button('btn-repair-')?.addEventListener('click', handlers.repair);
}
