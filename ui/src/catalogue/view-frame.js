// The frame both catalogue views share: header with the shared filter, waiting block, load, and the empty,
// sign-in, offline and error outcomes, all guarded by the render token so a stale render never draws.
import { bindFilters, errorPaneMarkup, headerMarkup, restoreMainPadding, waitingMarkup } from './catalog-markup.js';
import { beginCatalogRender } from './render-token.js';
import { failureText, filterByCategory, loadErrorText } from './catalog-rules.js';
import { html, setHtml } from '../core/dom.js';
import { backToSignIn, goTo } from '../core/navigation.js';
import { enterOfflineMode } from '../core/offline-mode.js';
import { isServiceUnreachable } from '../core/service-client.js';
import { state } from '../core/page-state.js';

/**
 * Renders one catalogue view into the content element; finishes once the grid is filled or the error is shown.
 * `view` names its texts and ids and supplies `load` (the service call), `needsSignIn` (message → bool),
 * `onEmpty(grid)`, `onItems(items, render)` (after the cards are drawn) and `rerender` (the view's own entry);
 * `onHeader(content)`, when given, fills what the view added to the header (`header.extra`) once it is drawn.
 */
export async function renderCatalogView(view) {
  const content = document.getElementById('content');
  if (!content) return;
  const render = beginCatalogRender();
  console.log(view.renderLog);
  restoreMainPadding(content);
  setHtml(content, html`
    ${headerMarkup({ ...view.header, currentFilter: state.currentFilter })}
    <div id="${view.gridId}" class="grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 gap-6">
      ${waitingMarkup(...view.waiting)}
    </div>`);
  const grid = content.querySelector(`#${view.gridId}`);
  render.attach(grid);
  bindFilters(content, view.header.idPrefix, (filter) => {
    state.currentFilter = filter;
    view.rerender();
  });
  view.onHeader?.(content);

  try {
    const items = filterByCategory(await view.load(), state.currentFilter);
    if (!render.isCurrent()) return;
    if (items.length === 0) {
      setHtml(grid, view.emptyMarkup);
      view.onEmpty?.(grid);
      return;
    }
    setHtml(grid, html`${items.map(view.cardMarkup)}`);
    view.onItems(items, render);
  } catch (error) {
    if (!render.isCurrent()) return;
    console.error(view.errorLog, error);
    if (isServiceUnreachable(error)) {
      // The shell is drawn again, offline: the library from what this machine kept, the rest waits for the service.
      enterOfflineMode();
      goTo();
      return;
    }
    const message = failureText(error);
    if (view.needsSignIn(message)) {
      backToSignIn();
      return;
    }
    setHtml(grid, errorPaneMarkup(loadErrorText(message), view.errorPane));
    grid.querySelector(`#${view.errorPane.retryId}`).addEventListener('click', () => view.rerender());
  }
}
