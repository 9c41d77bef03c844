// Profiles and presence: the shell's name and picture, the profile card, the edit dialog, and the switch of
// the user's own presence.
import { getAuthStatus, updateProfile, updateStatus } from '../core/service-client.js';
import { avatarMarkup, resolveAvatarUrl } from '../core/avatar.js';
import { showLoadingModal, showNotification } from '../core/dialogs.js';
import { byId, fromHtml, html, setHtml } from '../core/dom.js';
import { goTo } from '../core/navigation.js';
import { bindOverlayClose } from '../core/overlay.js';
import { setCurrentUser, state } from '../core/page-state.js';
import { displayName, userInitial } from '../core/people.js';
import { presenceClasses } from '../core/presence.js';
import { DIALOG_TITLE, FIELD, LABEL, OVERLAY, PANEL, PRIMARY_BUTTON, QUIET_BUTTON, panelGlow } from '../core/theme.js';

/** Refreshes the shell's name and pictures from window.user. */
export function updateUIProfileInfo() {
  const user = window.user;
  if (!user) return;
  const initial = userInitial(user);
  const name = displayName(user);
  const label = byId('sidebar-username');
  if (label) label.textContent = name;
  for (const id of ['sidebar-avatar-container', 'header-avatar-container']) {
    const tile = byId(id);
    if (tile) setHtml(tile, avatarMarkup(user.avatar, initial));
  }
}

/** The read-only profile card of any user. */
export function showProfileViewModal(user) {
  const person = user ?? {};
  const initial = userInitial(person, { orEmail: false });
  const url = resolveAvatarUrl(person.avatar);
  const overlay = fromHtml(html`
    <div id="profile-view-modal" class="${OVERLAY} z-[200] animate-in fade-in duration-300">
      <div class="${PANEL} max-w-sm w-full p-8 scale-in-center text-center flex flex-col items-center">
        ${panelGlow()}
        <div class="relative w-24 h-24 rounded-2xl bg-white/5 border border-white/10 overflow-hidden shadow-2xl flex items-center justify-center mb-5">
          ${url ? html`<img src="${url}" alt="" class="w-full h-full object-cover">` : html`<span class="text-4xl font-black text-vh-cyan">${initial}</span>`}
        </div>
        <h2 class="${DIALOG_TITLE} relative">${person.username || 'Utilisateur'}</h2>
        <p class="relative text-[9px] font-black uppercase text-vh-cyan tracking-widest mt-1 mb-6">${person.status === 'online' ? 'Connecté' : 'Hors-ligne'}</p>
        <div class="relative w-full rounded-xl bg-white/5 border border-white/5 p-4 mb-6 text-left">
          ${person.bio
            ? html`<p class="text-[10px] font-bold uppercase tracking-widest text-white/50 mb-2">Biographie</p><p class="text-sm italic text-white/70 whitespace-pre-line break-words">${person.bio}</p>`
            : html`<p class="text-sm italic text-white/50 text-center">Aucune biographie disponible</p>`}
        </div>
        <button type="button" id="profile-view-close" class="${PRIMARY_BUTTON} relative w-full py-3 text-xs">Fermer le profil</button>
      </div>
    </div>`);
  bindOverlayClose(overlay, overlay.querySelector('#profile-view-close'));
}

function switchRow(id, label, checked) {
  return html`
    <label class="flex items-center justify-between gap-4 cursor-pointer select-none">
      <span class="text-sm text-white/70">${label}</span>
      <span class="relative inline-flex shrink-0">
        <input type="checkbox" id="${id}" class="sr-only peer" ${checked ? 'checked' : ''}>
        <span class="w-10 h-5 rounded-full bg-white/10 border border-white/10 transition-colors peer-checked:bg-vh-cyan/20 peer-checked:border-vh-cyan/30 peer-focus-visible:outline-2 peer-focus-visible:outline-offset-2 peer-focus-visible:outline-vh-cyan"></span>
        <span class="absolute left-1 top-1 w-3 h-3 rounded-full bg-white/40 transition-all peer-checked:translate-x-5 peer-checked:bg-vh-cyan"></span>
      </span>
    </label>`;
}

function notificationTile(id, label, checked) {
  return html`
    <label class="flex-1 flex flex-col items-center gap-2 p-3 rounded-xl bg-white/5 border border-white/10 cursor-pointer select-none has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-offset-2 has-[:focus-visible]:outline-vh-cyan">
      <input type="checkbox" id="${id}" class="sr-only peer" ${checked ? 'checked' : ''}>
      <span class="w-2 h-2 rounded-full bg-white/20 transition-all peer-checked:bg-vh-cyan peer-checked:shadow-[0_0_8px_#00e5ff]"></span>
      <span class="text-[10px] font-bold uppercase tracking-widest text-white/60">${label}</span>
    </label>`;
}

const SECTION_TITLE = 'text-[10px] font-black uppercase text-vh-cyan tracking-widest pb-2 border-b border-white/5';

/** The profile form in the order the service reads it; the picture only when one was chosen. */
export function buildProfileForm({ avatarFile, username, bio, showOnlineStatus, allowFriendRequests, notifications }) {
  const form = new FormData();
  if (avatarFile) form.append('avatar', avatarFile);
  form.append('username', username);
  form.append('bio', bio);
  form.append('showOnlineStatus', String(Boolean(showOnlineStatus)));
  form.append('allowFriendRequests', String(Boolean(allowFriendRequests)));
  form.append('notificationSettings', JSON.stringify({
    email: Boolean(notifications.email),
    push: Boolean(notifications.push),
    desktop: Boolean(notifications.desktop),
  }));
  return form;
}

/** The dialog in which the signed-in user edits the profile. */
export function showProfileEditModal() {
  const user = window.user;
  if (!user) return;
  const notifications = user.notificationSettings ?? { email: true, push: true, desktop: true };
  const initial = userInitial(user, { orEmail: false });
  const url = resolveAvatarUrl(user.avatar);

  const overlay = fromHtml(html`
    <div id="profile-edit-modal" class="${OVERLAY} z-[100] animate-in fade-in duration-300">
      <div class="${PANEL} max-w-lg w-full p-8 max-h-[90vh] overflow-y-auto custom-scrollbar scale-in-center">
        ${panelGlow()}
        <h2 class="${DIALOG_TITLE} relative text-center mb-6">Modifier mon profil</h2>
        <form id="profile-edit-form" class="relative flex flex-col gap-6">
          <div class="flex justify-center">
            <button type="button" id="avatar-upload-trigger" class="group relative w-24 h-24 rounded-2xl border-2 border-dashed border-white/10 hover:border-vh-cyan/50 overflow-hidden transition-colors">
              <span id="profile-preview-container" class="absolute inset-0 flex items-center justify-center">
                ${url
                  ? html`<img id="profile-preview" src="${url}" alt="" class="w-full h-full object-cover">`
                  : html`<span id="profile-preview-placeholder" class="text-3xl font-black text-vh-cyan">${initial}</span>`}
              </span>
              <span class="absolute inset-0 bg-black/60 opacity-0 group-hover:opacity-100 transition-opacity flex items-center justify-center text-[10px] font-bold uppercase tracking-widest">Changer la photo</span>
            </button>
            <input type="file" id="profile-avatar-input" accept="image/*" class="hidden">
          </div>
          <div class="grid grid-cols-1 md:grid-cols-2 gap-4">
            <div>
              <label for="profile-username" class="${LABEL}">Nom d'affichage</label>
              <input type="text" id="profile-username" required value="${user.username ?? ''}" class="${FIELD}">
            </div>
            <div>
              <label for="profile-bio" class="${LABEL}">Biographie</label>
              <textarea id="profile-bio" rows="1" class="${FIELD} resize-none">${user.bio ?? ''}</textarea>
            </div>
          </div>
          <div class="flex flex-col gap-3">
            <p class="${SECTION_TITLE}">Confidentialité</p>
            ${switchRow('profile-show-online', 'Afficher mon statut en ligne', user.showOnlineStatus !== false)}
            ${switchRow('profile-allow-friends', 'Autoriser les demandes d\'ami', user.allowFriendRequests !== false)}
          </div>
          <div class="flex flex-col gap-3">
            <p class="${SECTION_TITLE}">Notifications</p>
            <div class="flex gap-3">
              ${notificationTile('notif-email', 'Email', notifications.email)}
              ${notificationTile('notif-push', 'Push', notifications.push)}
              ${notificationTile('notif-desktop', 'Desktop', notifications.desktop)}
            </div>
          </div>
          <div class="flex flex-col gap-3">
            <button type="submit" class="${PRIMARY_BUTTON} w-full py-4 text-xs">Enregistrer les modifications</button>
            <button type="button" id="profile-edit-cancel" class="${QUIET_BUTTON} py-2">Annuler</button>
          </div>
        </form>
      </div>
    </div>`);

  const find = (id) => overlay.querySelector(`#${id}`);
  const avatarInput = find('profile-avatar-input');
  const close = bindOverlayClose(overlay, find('profile-edit-cancel'), { focus: find('profile-username') });

  find('avatar-upload-trigger').addEventListener('click', () => avatarInput.click());
  avatarInput.addEventListener('change', () => {
    const file = avatarInput.files?.[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      setHtml(find('profile-preview-container'), html`<img id="profile-preview" src="${reader.result}" alt="" class="w-full h-full object-cover">`);
    };
    reader.readAsDataURL(file);
  });

  find('profile-edit-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const form = buildProfileForm({
      avatarFile: avatarInput.files?.[0] ?? null,
      username: find('profile-username').value,
      bio: find('profile-bio').value,
      showOnlineStatus: find('profile-show-online').checked,
      allowFriendRequests: find('profile-allow-friends').checked,
      notifications: {
        email: find('notif-email').checked,
        push: find('notif-push').checked,
        desktop: find('notif-desktop').checked,
      },
    });
    const closeBusy = showLoadingModal('Mise à jour du profil...');
    try {
      await updateProfile(form);
      const status = await getAuthStatus();
      if (status?.isAuthenticated && status.user) setCurrentUser(status.user);
      showNotification('Profil mis à jour avec succès', 'success');
      close();
      updateUIProfileInfo();
      if (state.currentView !== 'social') goTo();
    } catch (error) {
      showNotification(error?.message || 'Erreur lors de la mise à jour', 'error');
    } finally {
      closeBusy();
    }
  });
}

/** Switches the user's own presence between online and offline; the service is told without waiting. */
export function toggleStatusMenu() {
  const dot = byId('user-status-indicator');
  if (!dot) return;
  const next = dot.classList.contains('bg-green-500') ? 'offline' : 'online';
  state.presence = next;
  dot.className = presenceClasses(next, 'dot');
  const badge = byId('menu-status-indicator');
  if (badge) badge.className = presenceClasses(next, 'badge');
  const text = byId('menu-status-text');
  if (text) text.textContent = next === 'online' ? 'Actuellement: En ligne' : 'Actuellement: Invisible';
  updateStatus(next).catch(() => {
    // Not reported: the display has already switched.
  });
}
