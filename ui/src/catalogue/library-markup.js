// The library's fixed markup: a card, its status block's states other than a job or an installed title (being
// checked, to install, unfinished, failed), and the empty outcomes. The library binds the buttons.
import { coverMarkup } from './catalog-markup.js';
import { html } from '../core/dom.js';

export const CHECKING_MARKUP = html`<button type="button" disabled class="w-full py-3 rounded-xl bg-white/5 text-white/20 font-bold uppercase tracking-widest text-xs animate-pulse">Vérification...</button>`;

export function notInstalledMarkup(id) {
  return html`<button type="button" id="btn-install-${id}" class="btn-neon w-full py-3 rounded-xl font-bold uppercase tracking-widest text-sm">Installer</button>`;
}

// Offline, a title found not installed (just uninstalled) cannot be installed: the download needs the service.
export const INSTALL_NEEDS_SERVICE_MARKUP = html`
  <div class="flex flex-col gap-2">
    <button type="button" disabled class="w-full py-3 rounded-xl bg-white/5 text-white/20 font-bold uppercase tracking-widest text-sm cursor-not-allowed">Installer</button>
    <p class="text-[10px] text-white/50 text-center">L'installation a besoin du service.</p>
  </div>`;

/**
 * A title whose install or uninstall was cut short (the launcher was killed): its folder may hold any part of the
 * game. Installing again finishes the install, uninstalling again finishes the removal; there is nothing to launch.
 */
export function unfinishedMarkup(id, work) {
  const label = work === 'install' ? "Reprendre l'installation" : 'Installer';
  return html`
    <div class="flex flex-col gap-3">
      <button type="button" id="btn-install-${id}" class="btn-neon w-full py-3 rounded-xl font-bold uppercase tracking-widest text-sm">${label}</button>
      <button type="button" id="btn-uninstall-${id}" class="py-1 text-[10px] text-white/50 hover:text-red-500 uppercase font-bold tracking-widest transition-colors">Désinstaller</button>
    </div>`;
}

export function checkFailedMarkup(text) {
  return html`<p class="text-red-500 text-[10px]">Erreur système: ${text}</p>`;
}

export function installFailedMarkup(id, text) {
  return html`
    <div class="bg-red-500/10 border border-red-500/20 p-3 rounded-xl">
      <p class="text-red-500 text-[10px] font-bold uppercase mb-2">Erreur</p>
      <p class="text-white/60 text-[10px]">${text}</p>
      <button type="button" id="btn-retry-${id}" class="mt-2 text-vh-cyan text-[10px] font-bold uppercase hover:underline">Réessayer</button>
    </div>`;
}

export function cardMarkup(item) {
  const id = item.id;
  return html`
    <div class="group glass rounded-2xl overflow-hidden border border-white/5 hover:border-vh-cyan/30 transition-all duration-500 flex flex-col">
      ${coverMarkup(item, { veil: 'bg-linear-to-t from-black/90 via-black/20 to-transparent' })}
      <div class="p-6 flex flex-col flex-1">
        <h2 class="text-xl font-bold transition-colors group-hover:text-vh-cyan">${item.title}</h2>
        <p class="text-xs text-white/50 font-medium uppercase tracking-wider mb-6">${item.genre}</p>
        <div id="game-status-container-${id}" class="mt-auto">${CHECKING_MARKUP}</div>
      </div>
    </div>`;
}

export const EMPTY_MARKUP = html`
  <div class="col-span-full glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4">
    <div class="text-6xl opacity-20" aria-hidden="true">📦</div>
    <p class="text-white/50 font-medium">Aucun élément trouvé dans cette catégorie.</p>
    <button type="button" id="go-to-store" class="text-vh-cyan hover:underline text-sm font-bold uppercase tracking-widest">Visiter la boutique</button>
  </div>`;

export const OFFLINE_EMPTY_MARKUP = html`
  <div class="col-span-full glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4 text-center">
    <div class="text-6xl opacity-20">📦</div>
    <p class="text-white/50 font-medium">Aucun jeu installé de votre bibliothèque à afficher hors ligne.</p>
  </div>`;
