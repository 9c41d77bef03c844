// Where the page goes next. The root registers how each move is drawn, so a view can send the user elsewhere
// without importing the shell or the sign-in page (which import the views).
import { state } from './page-state.js';

let moves = null;

/** Called once by the root: `showView(view)` draws the shell with that view, `showSignIn()` the sign-in page. */
export function registerNavigation(handlers) {
  moves = handlers;
}

/** Makes `view` ("store", "library" or "social") current and draws the shell around it; the current one by default. */
export function goTo(view = state.currentView) {
  state.currentView = view;
  moves.showView(view);
}

/** Leaves the signed-in screens for the sign-in page. */
export function backToSignIn() {
  moves.showSignIn();
}
