// Store view. For now only its header and the category filter; the catalogue grid comes with the store's own work.
import { byId, html, setHtml } from './dom.js';
import { state } from './state.js';

const FILTERS = [
  { value: 'all', label: 'Tout' },
  { value: 'game', label: 'Jeux' },
  { value: 'app', label: 'Apps' },
];

/** The filter group shared in look by the store and the library; ids are `${prefix}-${value}`. */
export function filterGroup(prefix) {
  return html`
    <div class="flex gap-1 p-1 rounded-xl bg-white/5">
      ${FILTERS.map(({ value, label }) => html`
        <button type="button" id="${prefix}-${value}" class="px-4 py-2 rounded-lg text-xs font-bold uppercase tracking-widest transition-colors ${state.currentFilter === value ? 'bg-vh-cyan text-vh-dark' : 'text-white/40 hover:text-white'}">${label}</button>`)}
    </div>`;
}

/** Binds the filter group: each button sets the shared filter and renders the view again. */
export function bindFilters(prefix, rerender) {
  for (const { value } of FILTERS) {
    byId(`${prefix}-${value}`)?.addEventListener('click', () => {
      state.currentFilter = value;
      rerender();
    });
  }
}

/** Makes sure the main area has its padding (the social view takes it away). */
export function ensureMainPadding() {
  const main = byId('content')?.parentElement;
  if (!main) return;
  main.classList.add('p-10');
  main.classList.remove('p-0', 'overflow-hidden');
}

export async function renderStore() {
  const content = byId('content');
  if (!content) return;
  ensureMainPadding();
  setHtml(content, html`
    <div class="flex items-center justify-between mb-8">
      <div>
        <h2 class="text-3xl font-bold">Boutique</h2>
        <p class="text-sm text-white/40">Découvrez nos créations</p>
      </div>
      ${filterGroup('store-filter')}
    </div>
    <div id="store-grid" class="grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 gap-6"></div>`);
  bindFilters('store-filter', renderStore);
}
