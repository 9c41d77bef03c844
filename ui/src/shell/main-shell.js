// The main shell: sidebar with navigation and the user's block, the main area, and the profile menu. What the
// shell opens (the views, the profile dialog, the friends panel, sign-out) is handed to it by the root.
import { avatarMarkup } from '../core/avatar.js';
import { SITE_ORIGIN } from '../core/config.js';
import { showNotification } from '../core/dialogs.js';
import { PROFILE_MENU_OPENER, byId, fromHtml, html, setHtml } from '../core/dom.js';
import { openLogFolder } from '../core/host-bridge.js';
import { goTo } from '../core/navigation.js';
import { state } from '../core/page-state.js';
import { userInitial } from '../core/people.js';
import { popup, popupParent, pressedWithin } from '../core/popup.js';
import { presenceClasses } from '../core/presence.js';

const NAV = [
  { id: 'nav-store', icon: '🛒', label: 'Boutique', view: 'store', needsService: 'La boutique a besoin du service.' },
  { id: 'nav-library', icon: '📚', label: 'Bibliothèque', view: 'library' },
  { id: 'nav-social', icon: '💬', label: 'Varnholt Social', view: 'social', needsService: 'Varnholt Social a besoin du service.' },
];

const OFFLINE_BANNER = html`
  <div id="offline-banner" role="status" class="mb-8 flex items-center gap-4 rounded-xl border border-amber-400/30 bg-amber-400/10 px-5 py-3">
    <span class="text-xs font-black uppercase tracking-widest text-amber-400">Hors ligne</span>
    <span class="text-xs text-white/60">Le service est injoignable : votre bibliothèque est celle de votre dernière connexion. Nouvel essai automatique.</span>
  </div>`;

/** What an offline view that needs the service shows instead of itself. */
function showNeedsService(text) {
  setHtml(byId('content'), html`
    <div class="glass rounded-2xl border border-white/5 py-20 flex flex-col items-center gap-4 text-center">
      <div class="text-6xl opacity-20">📡</div>
      <p id="needs-service" class="text-white/60 font-medium">${text}</p>
      <p class="text-xs text-white/40">Retour automatique dès que le service répondra.</p>
    </div>`);
}

let parts = null;

/**
 * Called once by the root: `views` maps "store", "library" and "social" to their render operations;
 * `signOut(fromSidebar)`, `editProfile()`, `switchPresence()` and `showFriends()` are what the sidebar and the
 * menu start.
 */
export function configureShell(shellParts) {
  parts = shellParts;
}

function navButton({ id, icon, label, view }) {
  const current = state.currentView === view;
  const look = current ? 'bg-vh-cyan/10 text-vh-cyan' : 'hover:bg-white/5';
  return html`
    <button type="button" id="${id}" ${current ? html`aria-current="page"` : ''} class="flex items-center gap-3 p-3 rounded-xl transition-colors text-left text-sm font-bold ${look}">
      <span class="text-lg" aria-hidden="true">${icon}</span><span>${label}</span>
    </button>`;
}

/** Rebuilds the whole shell from the module state and starts the current view. */
export function renderMainInterface() {
  console.log('Rendu de l\'interface principale');
  const user = state.currentUser ?? {};
  const name = user.username || user.email || 'Utilisateur';
  const initial = userInitial(user, { orEmail: false });

  setHtml(byId('app'), html`
    <aside aria-label="Barre latérale" class="w-64 h-full glass flex flex-col p-6 gap-8 shrink-0">
      <div class="flex items-center gap-3">
        <img src="${SITE_ORIGIN}/Images/vh.png" alt="VH Launcher" class="w-10 h-10 object-contain">
        <span class="text-xl font-bold tracking-tighter">VH LAUNCHER</span>
      </div>
      <nav aria-label="Navigation principale" class="flex-1 flex flex-col gap-2">${NAV.map(navButton)}</nav>
      <div class="pt-6 border-t border-white/5">
        <div class="flex items-center justify-between gap-2 p-2 rounded-xl bg-white/5">
          <button type="button" id="user-profile-trigger" class="flex items-center gap-3 min-w-0 text-left">
            <span class="relative shrink-0">
              <span id="sidebar-avatar-container" class="w-8 h-8 rounded-full bg-vh-cyan/20 border border-vh-cyan/30 text-vh-cyan font-bold text-sm flex items-center justify-center overflow-hidden">${avatarMarkup(user.avatar, initial)}</span>
              <span class="absolute -bottom-0.5 -right-0.5 flex" aria-hidden="true"><span id="user-status-indicator" class="${presenceClasses(state.presence, 'dot')}"></span></span>
            </span>
            <span class="flex flex-col min-w-0">
              <span id="sidebar-username" class="text-xs font-bold truncate text-white/80">${name}</span>
              ${state.offline
                ? html`<span class="text-[10px] text-amber-400 uppercase tracking-widest font-bold">Hors ligne</span>`
                : html`<span class="text-[10px] text-vh-cyan uppercase tracking-widest font-bold">En ligne</span>`}
            </span>
          </button>
          <button type="button" id="btn-logout" title="Déconnexion" aria-label="Déconnexion" class="p-2 rounded-lg text-red-500/60 hover:text-red-500 hover:bg-red-500/10 transition-colors"><span aria-hidden="true">🚪</span></button>
        </div>
      </div>
    </aside>
    <main class="flex-1 h-full overflow-y-auto p-10 bg-linear-to-br from-vh-dark to-black">
      ${state.offline ? OFFLINE_BANNER : ''}
      <div id="content"></div>
    </main>`);

  byId('btn-logout').addEventListener('click', () => parts.signOut(true));
  byId('user-profile-trigger').addEventListener('click', () => parts.editProfile());
  byId('nav-store').addEventListener('click', () => goTo('store'));
  byId('nav-library').addEventListener('click', () => goTo('library'));
  byId('nav-social').addEventListener('click', () => goTo('social'));

  const entry = NAV.find((item) => item.view === state.currentView) ?? NAV[1];
  if (state.offline && entry.needsService) {
    showNeedsService(entry.needsService);
    return;
  }
  const view = parts.views[state.currentView] ?? parts.views.library;
  view();
}

/** Shows the sidebar again and gives the main area back its padding (the social view takes both away). */
export function restoreShellLayout() {
  document.querySelector('#app > aside')?.classList.remove('hidden');
  const main = document.querySelector('#app > main');
  if (main) {
    main.classList.add('p-10');
    main.classList.remove('p-0', 'overflow-hidden');
  }
}

const profileMenu = popup('profile-menu');
const closeProfileMenu = profileMenu.close;

function menuEntry(role, icon, title, subtitle, hover, subtitleId) {
  return html`
    <button type="button" role="menuitem" data-action="${role}" class="w-full flex items-center gap-4 p-3 rounded-2xl text-left transition-colors ${hover}">
      <span class="text-xl w-7 text-center shrink-0" aria-hidden="true">${icon}</span>
      <span class="flex flex-col">
        <span class="text-sm font-bold">${title}</span>
        <span ${subtitleId ? html`id="${subtitleId}"` : ''} class="text-[10px] opacity-60">${subtitle}</span>
      </span>
    </button>`;
}

/** Opens the profile menu, or closes it when it is open. */
export function toggleProfileMenu() {
  if (byId('profile-menu')) {
    closeProfileMenu();
    return;
  }
  const user = state.currentUser ?? window.user ?? {};
  const online = byId('user-status-indicator')?.classList.contains('bg-green-500') ?? false;
  const initial = userInitial(user);
  const menu = fromHtml(html`
    <div id="profile-menu" class="absolute top-24 right-10 w-72 glass border border-white/10 rounded-[2rem] p-6 shadow-2xl z-[100] backdrop-blur-2xl">
      <div class="flex items-center gap-3 mb-4" aria-hidden="true">
        <span class="relative shrink-0">
          <span class="w-10 h-10 rounded-full bg-vh-cyan/20 border border-vh-cyan/30 text-vh-cyan font-bold flex items-center justify-center overflow-hidden">${avatarMarkup(user.avatar, initial)}</span>
          <span id="menu-status-indicator" class="${presenceClasses(online ? 'online' : 'offline', 'badge')}"></span>
        </span>
        <span class="text-[8px] font-black uppercase text-white/50 tracking-widest">System.Actions</span>
        <span class="flex-1 h-px bg-white/10"></span>
      </div>
      <div role="menu" aria-label="Menu du profil" class="flex flex-col gap-1">
        ${menuEntry('friends', '👥', 'Réseau Social', 'Amis & Messages', 'hover:bg-vh-cyan/10 hover:text-vh-cyan')}
        ${menuEntry('profile', '⚙️', 'Mon Profil', 'Modifier mes infos', 'hover:bg-vh-cyan/10 hover:text-vh-cyan')}
        ${menuEntry('status', '📡', 'Changer Statut', online ? 'Actuellement: En ligne' : 'Actuellement: Invisible', 'hover:bg-white/10 hover:text-white', 'menu-status-text')}
        ${menuEntry('log', '📄', 'Ouvrir le journal', 'Diagnostic du lanceur', 'hover:bg-white/10 hover:text-white')}
        <div role="separator" class="h-px bg-white/10 my-2"></div>
        ${menuEntry('logout', '🚪', 'Déconnexion', 'Quitter la session', 'hover:bg-red-500/10 hover:text-red-500')}
      </div>
    </div>`);

  // The menu closes first, giving focus back to its opener, so a dialog opened next gives focus back there too.
  const leaveMenu = () => closeProfileMenu({ restoreFocus: true });
  const actions = {
    friends: () => {
      leaveMenu();
      parts.showFriends();
    },
    profile: () => {
      leaveMenu();
      parts.editProfile();
    },
    status: () => parts.switchPresence(),
    log: () => {
      leaveMenu();
      openLogFolder().catch((error) => showNotification(`Impossible d'ouvrir le journal : ${error}`, 'error'));
    },
    logout: () => {
      leaveMenu();
      parts.signOut(false);
    },
  };
  for (const button of menu.querySelectorAll('[data-action]')) {
    button.addEventListener('click', actions[button.dataset.action]);
  }
  popupParent().appendChild(menu);

  profileMenu.closeOnOutsidePress(menu, pressedWithin(`[${PROFILE_MENU_OPENER}]`));
  const focused = document.activeElement;
  profileMenu.driveByKeyboard(menu, focused?.closest?.(`[${PROFILE_MENU_OPENER}]`) ?? document.querySelector(`[${PROFILE_MENU_OPENER}]`));
}
