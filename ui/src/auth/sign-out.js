// Signing out: after confirmation, whatever the service answers, the page forgets the session and the library
// kept for offline use, and shows the sign-in page.
import { showConfirmModal } from '../core/dialogs.js';
import { backToSignIn } from '../core/navigation.js';
import { leaveOfflineMode } from '../core/offline-mode.js';
import { forgetAccount } from '../core/offline-store.js';
import { setCurrentUser, state } from '../core/page-state.js';
import { logout } from '../core/service-client.js';

let forgetSession = () => {};

/** Called once by the root: what else the page drops at sign-out (live streams, the social selection). */
export function configureSignOut({ onSignedOut }) {
  forgetSession = onSignedOut;
}

/**
 * Signs out after confirmation; the page goes back to the sign-in page whether the service agreed or not.
 * `fromSidebar` adds the sidebar button's console lines.
 */
export function confirmSignOut(fromSidebar = false) {
  showConfirmModal('Déconnexion', 'Voulez-vous vraiment vous déconnecter de votre compte ?', async () => {
    try {
      if (fromSidebar) console.log('Tentative de déconnexion...');
      await logout();
      if (fromSidebar) console.log('Déconnexion réussie, retour au login');
    } catch (error) {
      console.error('Erreur déconnexion:', error);
    }
    forgetSession();
    // The library kept for offline use goes with the session.
    forgetAccount(state.currentUser);
    leaveOfflineMode();
    setCurrentUser(null);
    backToSignIn();
  });
}

/** window.handleLogout: the profile menu's sign-out. */
export function handleLogout() {
  confirmSignOut(false);
}
