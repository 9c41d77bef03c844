// Store view: the catalogue as cards with price and action, free claims in place, purchases through the browser.
import { claimFreeGame, createStripeCheckout, getGames } from '../core/service-client.js';
import { invokeCommand } from '../core/host-bridge.js';
import { coverMarkup } from './catalog-markup.js';
import {
  priceText,
  storeAction,
  storeNeedsSignIn,
} from './catalog-rules.js';
import { renderCatalogView } from './view-frame.js';
import { SITE_ORIGIN } from '../core/config.js';
import { byId, html } from '../core/dom.js';
import { PRIMARY_BUTTON } from '../core/theme.js';

/** How long the busy dialog stays after a checkout attempt, so the hand-over to the browser can be seen. */
export const CHECKOUT_DIALOG_LINGER_MS = 1000;

function actionMarkup(item) {
  const id = item.id;
  const action = storeAction(item);
  let main;
  if (action.kind === 'owned') {
    main = html`<button type="button" aria-disabled="true" class="w-full py-3 rounded-xl bg-vh-cyan/10 text-vh-cyan border border-vh-cyan text-xs font-bold uppercase tracking-widest cursor-default">${action.label}</button>`;
  } else if (action.kind === 'buy') {
    main = html`<button type="button" id="btn-buy-${id}" class="${PRIMARY_BUTTON} w-full py-3 text-xs">${action.label}</button>`;
  } else {
    main = html`<button type="button" aria-disabled="true" class="w-full py-3 rounded-xl bg-red-500/10 text-red-500 border border-red-500 text-xs font-bold uppercase tracking-widest cursor-default">${action.label}</button>`;
  }
  return html`
    <div id="store-action-${id}" class="flex flex-col gap-3">
      ${main}
      <button type="button" id="btn-view-${id}" class="w-full py-2 rounded-xl bg-white/5 text-white/60 hover:text-white text-[10px] font-bold uppercase tracking-widest transition-colors">Voir sur le site</button>
    </div>`;
}

function cardMarkup(item) {
  const price = html`<span class="absolute bottom-4 left-4 text-xl font-black text-white transition-colors group-hover:text-vh-cyan">${priceText(item)}</span>`;
  return html`
    <div class="group glass rounded-2xl overflow-hidden border border-white/5 hover:border-vh-cyan/30 transition-all duration-500 flex flex-col">
      ${coverMarkup(item, { veil: 'bg-linear-to-t from-black/90 to-transparent', extra: price })}
      <div class="p-6 flex flex-col flex-1 gap-2">
        <h2 class="text-xl font-bold transition-colors group-hover:text-vh-cyan">${item.title}</h2>
        <p class="text-xs text-white/50 uppercase">${item.genre}</p>
        <p class="text-sm text-white/60 line-clamp-3 flex-1 mb-4">${item.description}</p>
        ${actionMarkup(item)}
      </div>
    </div>`;
}

const EMPTY_MARKUP = html`
  <div class="col-span-full glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4">
    <div class="text-6xl opacity-20" aria-hidden="true">🔍</div>
    <p class="text-white/50">Aucun élément disponible pour le moment.</p>
  </div>`;

/** Claims a free item; the store is drawn again so that it comes back as owned. */
async function claim(item) {
  const close = window.showLoadingModal('Ajout à votre collection...');
  try {
    await claimFreeGame(item.id);
    renderStore();
  } catch (error) {
    console.error('Erreur ajout bibliothèque:', error);
  } finally {
    close();
  }
}

/** Hands the purchase to the payment page in the system browser. */
async function purchase(item) {
  const close = window.showLoadingModal('Préparation du paiement...');
  try {
    const url = await createStripeCheckout(item.id);
    // A reply without an address sends no `url` key: the host refuses the call, which lands in the log below.
    await invokeCommand('open_url', { url });
  } catch (error) {
    console.error('Erreur Stripe:', error);
  } finally {
    setTimeout(close, CHECKOUT_DIALOG_LINGER_MS);
  }
}

function bindCards(items) {
  for (const item of items) {
    byId(`btn-view-${item.id}`)?.addEventListener('click', () => {
      // Opening the web page is best effort: the store does not wait for the browser nor report a refusal.
      invokeCommand('open_url', { url: `${SITE_ORIGIN}/game/${item.id}/` }).catch(() => {});
    });
    const buy = byId(`btn-buy-${item.id}`);
    buy?.addEventListener('click', () => (item.isFree ? claim(item) : purchase(item)));
  }
}

/** Draws the store into the content element; finishes once the grid is filled or the error is shown. */
export function renderStore() {
  return renderCatalogView({
    renderLog: 'Rendu de la boutique',
    errorLog: 'Erreur chargement boutique:',
    header: { title: 'Boutique', subtitle: 'Découvrez nos créations', idPrefix: 'store-filter-' },
    gridId: 'store-grid',
    waiting: ['Synchronisation avec le serveur...', 'font-mono'],
    load: getGames,
    needsSignIn: storeNeedsSignIn,
    emptyMarkup: EMPTY_MARKUP,
    cardMarkup,
    onItems: bindCards,
    errorPane: { retryId: 'store-retry' },
    rerender: renderStore,
  });
}
