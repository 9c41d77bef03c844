// Library view. For now only its header and the category filter; the cards and game actions come with the library's own work.
import { byId, html, setHtml } from './dom.js';
import { bindFilters, ensureMainPadding, filterGroup } from './store.js';

export async function renderLibrary() {
  const content = byId('content');
  if (!content) return;
  ensureMainPadding();
  setHtml(content, html`
    <div class="flex items-center justify-between mb-8">
      <div>
        <h2 class="text-3xl font-bold">Ma Bibliothèque</h2>
        <p class="text-sm text-white/40">Vos jeux et applications installés</p>
      </div>
      ${filterGroup('filter')}
    </div>
    <div id="library-grid" class="grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 gap-6"></div>`);
  bindFilters('filter', renderLibrary);
}
