// Markup shared by the store and library views: header with the category filter, waiting block, cover, error pane.
import placeholderSvg from './assets/cover-placeholder.svg?raw';
import { categoryBadge } from './catalog-rules.js';
import { SITE_ORIGIN } from '../core/config.js';
import { html } from '../core/dom.js';
import { imageAddress } from '../core/service-data.js';

// The host serves only the page, its module and its style sheet, so the placeholder travels inside the module.
export const PLACEHOLDER_COVER = `data:image/svg+xml,${encodeURIComponent(placeholderSvg.trim())}`;

const FILTERS = [
  ['all', 'Tout'],
  ['game', 'Jeux'],
  ['app', 'Apps'],
];

/**
 * Title block and the three filter buttons; `idPrefix` is "store-filter-" or "filter-"; `extra` (markup) goes
 * before the filters.
 */
export function headerMarkup({ title, subtitle, idPrefix, currentFilter, extra = '' }) {
  const buttons = FILTERS.map(([value, label]) => {
    const look = value === currentFilter ? 'bg-vh-cyan text-vh-dark' : 'text-white/50 hover:text-white';
    return html`<button type="button" id="${idPrefix}${value}" aria-pressed="${value === currentFilter ? 'true' : 'false'}" class="px-4 py-2 rounded-lg text-xs font-bold uppercase tracking-widest transition-colors ${look}">${label}</button>`;
  });
  return html`
    <div class="flex justify-between items-center mb-8">
      <div>
        <h1 class="text-3xl font-bold">${title}</h1>
        <p class="text-sm text-white/50">${subtitle}</p>
      </div>
      <div class="flex items-center gap-6">
        ${extra}
        <div role="group" aria-label="Catégorie" class="flex gap-1 p-1 rounded-xl bg-white/5">${buttons}</div>
      </div>
    </div>`;
}

/** Binds the filter buttons drawn by headerMarkup. */
export function bindFilters(container, idPrefix, onChoose) {
  for (const [value] of FILTERS) {
    container.querySelector(`#${idPrefix}${value}`)?.addEventListener('click', () => onChoose(value));
  }
}

/** Full-row spinner shown while the catalogue loads. */
export function waitingMarkup(text, extraTextClasses = '') {
  return html`
    <div class="col-span-full flex flex-col items-center justify-center py-20 gap-4">
      <div class="w-10 h-10 rounded-full border-y-2 border-vh-cyan animate-spin" aria-hidden="true"></div>
      <p class="text-white/50 animate-pulse ${extraTextClasses}">${text}</p>
    </div>`;
}

/** Cover of a card: the item's image or the placeholder, the veil, the badge; `extra` goes on top (price). */
export function coverMarkup(item, { veil, extra = '' }) {
  const cover = imageAddress(SITE_ORIGIN, item.image);
  const picture = cover
    ? html`<img src="${cover}" alt="${item.title}" class="absolute inset-0 w-full h-full object-cover transition-transform duration-700 group-hover:scale-110">`
    : html`<img src="${PLACEHOLDER_COVER}" alt="" data-role="placeholder-cover" class="w-20 opacity-20">`;
  return html`
    <div class="relative h-48 bg-vh-gray overflow-hidden flex items-center justify-center">
      ${picture}
      <div class="absolute inset-0 pointer-events-none ${veil}"></div>
      <span class="absolute top-4 right-4 px-2 py-1 rounded text-[10px] font-bold uppercase tracking-widest text-vh-cyan bg-black/60 backdrop-blur-sm border border-white/10">${categoryBadge(item.category)}</span>
      ${extra}
    </div>`;
}

/**
 * Covers whose picture cannot be loaded (offline, nothing kept by the web view's cache) show the placeholder
 * instead of a broken image. Bound right after the cards are drawn, before any load could have ended.
 */
export function placeholderOnFailedCovers(container) {
  for (const picture of container.querySelectorAll('img:not([data-role="placeholder-cover"])')) {
    const swap = () => {
      picture.src = PLACEHOLDER_COVER;
      picture.alt = '';
      picture.className = 'w-20 opacity-20';
      picture.dataset.role = 'placeholder-cover';
    };
    if (picture.complete && picture.naturalWidth === 0 && picture.getAttribute('src')) swap();
    else picture.addEventListener('error', swap, { once: true });
  }
}

/** Load failure pane with its retry button (bound by the caller through `retryId`). */
export function errorPaneMarkup(message, { retryId, textClasses = '' }) {
  return html`
    <div class="col-span-full glass rounded-2xl border border-red-500/20 bg-red-500/5 p-12 flex flex-col items-center text-center gap-4">
      <div class="text-4xl" aria-hidden="true">⚠️</div>
      <h2 class="text-red-500 font-black uppercase italic">Erreur de chargement</h2>
      <p class="text-red-400 text-[10px] uppercase max-w-xs ${textClasses}">${message}</p>
      <button type="button" id="${retryId}" class="px-6 py-2 rounded-lg bg-red-500/10 hover:bg-red-500/20 border border-red-500/20 text-red-500 text-[10px] font-black uppercase">Réessayer</button>
    </div>`;
}

/** Adds the main area's padding back (the social view takes it away). */
export function restoreMainPadding(content) {
  const main = content.parentElement;
  if (!main) return;
  main.classList.add('p-10');
  main.classList.remove('p-0', 'overflow-hidden');
}
