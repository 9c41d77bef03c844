// Render tokens shared by the store and library views, so that a slow earlier render never draws over a later one.
//
// Every store or library render takes a token. A token stays current while no newer catalogue render has
// started and the grid it drew is still in the page (leaving the view replaces the content element's markup,
// which detaches the grid).
let latestRender = 0;

/** Starts a render; `isCurrent()` says whether it may still draw. */
export function beginCatalogRender() {
  const id = ++latestRender;
  let anchor = null;
  return {
    id,
    /** Ties the token to the grid element it draws into. */
    attach(element) {
      anchor = element;
    },
    isCurrent() {
      return id === latestRender && (anchor === null || anchor.isConnected);
    },
  };
}
