// The page's module state: what the shell shows, the shared category filter and the signed-in user.

export const state = {
  /** "store", "library" or "social"; survives sign-out. */
  currentView: 'library',
  /** "all", "game" or "app", shared by the store and the library; survives view changes and sign-out. */
  currentFilter: 'all',
  /** The signed-in user, or null. */
  currentUser: null,
  /**
   * The user's own presence as last shown ("online" or "offline"). Set from the session check at sign-in
   * and by the presence switch, so rebuilding the shell does not lose a switch.
   */
  presence: 'online',
  /** True while the service cannot be reached and the library is shown from what this machine kept. */
  offline: false,
};

/** Sets the current user and publishes it as window.user. */
export function setCurrentUser(user) {
  state.currentUser = user ?? null;
  window.user = state.currentUser;
}

