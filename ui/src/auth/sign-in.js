// The session check at start and after a sign-in, and the sign-in page.
import { getAuthStatus, isServiceUnreachable, login } from '../core/service-client.js';
import { SITE_ORIGIN } from '../core/config.js';
import { byId, html, setHtml } from '../core/dom.js';
import { goTo } from '../core/navigation.js';
import { enterOfflineMode, leaveOfflineMode } from '../core/offline-mode.js';
import { rememberAccount, rememberedAccount } from '../core/offline-store.js';
import { setCurrentUser, state } from '../core/page-state.js';
import { presenceOf } from '../core/presence.js';
import { FIELD, LABEL, PANEL, PRIMARY_BUTTON, panelGlow } from '../core/theme.js';

/** Checks the session and renders the shell or the sign-in page. Also run again after a sign-in. */
export async function init() {
  console.log('Initialisation de l\'application...');
  let status;
  try {
    status = await getAuthStatus();
  } catch (error) {
    console.error('Erreur lors de la vérification de l\'auth:', error);
    const message = String(error?.message ?? error);
    if (message.includes('fetch') || message.includes('connexion') || error instanceof TypeError || isServiceUnreachable(error)) {
      console.warn('Problème de connexion au serveur Symfony détecté.');
    }
    if (isServiceUnreachable(error) && openOfflineLibrary()) return;
    renderLogin();
    return;
  }
  console.log('Statut d\'authentification:', status);
  showSession(status);
}

/** Draws what a session check's answer calls for: the shell for a session, the sign-in page otherwise. */
function showSession(status) {
  leaveOfflineMode();
  // A reply that claims a session but carries no user cannot fill the shell: treated as no session.
  if (status?.isAuthenticated && status.user) {
    setCurrentUser(status.user);
    state.presence = presenceOf(status.user);
    rememberAccount(status.user);
    console.log('Utilisateur connecté:', status.user);
    goTo();
  } else {
    console.log('Utilisateur non connecté, affichage du login');
    renderLogin();
  }
}

/**
 * The service cannot be reached at start: the shell opens offline for the account last signed in here, whose
 * session the cookies may still hold. False when no account was signed in on this machine.
 */
function openOfflineLibrary() {
  const account = rememberedAccount();
  if (!account) return false;
  setCurrentUser(account);
  state.presence = 'offline';
  enterOfflineMode();
  goTo();
  return true;
}

/**
 * One background retry of the offline mode: true once the service answered (the page then shows the session
 * or the sign-in page), false while it still cannot be reached.
 */
export async function trySessionAgain() {
  let status;
  try {
    status = await getAuthStatus();
  } catch (error) {
    if (isServiceUnreachable(error)) return false;
    console.error('Erreur lors de la vérification de l\'auth:', error);
    leaveOfflineMode();
    renderLogin();
    return true;
  }
  console.log('Service de nouveau joignable:', status);
  showSession(status);
  return true;
}

/** Renders the sign-in page into the root element and binds its form. */
export function renderLogin() {
  console.log('Rendu de la page de connexion');
  const root = byId('app');
  setHtml(root, html`
    <main class="fixed inset-0 flex items-center justify-center p-6 bg-linear-to-br from-vh-dark to-black">
      <div class="${PANEL} w-full max-w-md p-10">
        ${panelGlow()}
        <div class="absolute -top-16 -right-16 w-40 h-40 rounded-full bg-vh-cyan/10 blur-3xl pointer-events-none" aria-hidden="true"></div>
        <div class="absolute -bottom-16 -left-16 w-40 h-40 rounded-full bg-vh-cyan/10 blur-3xl pointer-events-none" aria-hidden="true"></div>

        <div class="relative text-center mb-8">
          <div class="w-16 h-16 mx-auto mb-5 rounded-2xl bg-vh-cyan/10 border border-vh-cyan/20 flex items-center justify-center">
            <img src="${SITE_ORIGIN}/Images/vh.png" alt="VH Launcher" class="w-10 h-10 object-contain">
          </div>
          <h1 class="text-3xl font-black uppercase italic tracking-tighter">Connexion</h1>
          <p class="text-xs uppercase tracking-[0.3em] text-white/50 mt-2">Varnholt Ecosystem</p>
        </div>

        <form id="login-form" class="relative flex flex-col gap-5">
          <div id="login-error" role="alert" class="hidden text-red-400 bg-red-500/10 border border-red-500/20 rounded-xl p-3 text-center text-xs uppercase font-bold"></div>
          <div>
            <label for="login-email" class="${LABEL}">Email</label>
            <input type="email" id="login-email" required placeholder="joueur@exemple.com" autocomplete="username" class="${FIELD}">
          </div>
          <div>
            <label for="login-password" class="${LABEL}">Mot de passe</label>
            <input type="password" id="login-password" required placeholder="••••••••" autocomplete="current-password" class="${FIELD}">
          </div>
          <label class="flex items-center gap-3 text-xs text-white/60 cursor-pointer select-none">
            <input type="checkbox" id="login-remember" class="w-4 h-4 accent-vh-cyan">
            <span>Rester connecté</span>
          </label>
          <button type="submit" id="login-submit" class="${PRIMARY_BUTTON} w-full py-4 text-sm">Se connecter</button>
        </form>

        <div class="relative mt-8 pt-6 border-t border-white/5 text-center text-xs text-white/50">
          Pas encore de compte ?
          <a href="${SITE_ORIGIN}/register/" target="_blank" class="text-vh-cyan font-bold hover:underline">S'inscrire sur le site</a>
        </div>
      </div>
    </main>`);

  const form = byId('login-form');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const errorBox = byId('login-error');
    const submit = byId('login-submit');
    errorBox.classList.add('hidden');
    submit.disabled = true;
    submit.textContent = 'Connexion...';

    const email = byId('login-email').value;
    const password = byId('login-password').value;
    const remember = byId('login-remember').checked;
    console.log('Tentative de connexion pour:', email);
    try {
      await login(email, password, remember);
      console.log('Connexion réussie, appel de init()');
      await init();
    } catch (error) {
      console.error('Erreur de connexion:', error);
      errorBox.textContent = error?.message ?? String(error);
      errorBox.classList.remove('hidden');
      submit.disabled = false;
      submit.textContent = 'Se connecter';
    }
  });
}
