// Guild invitations: the dialog that invites a friend or any user into a guild with a role, and the
// invitation cards of the friends panel with their join and refuse buttons.
import { avatarTile } from '../core/avatar.js';
import { fromHtml, html } from '../core/dom.js';
import { bindOverlayClose } from '../core/overlay.js';
import { displayName, initialOf } from '../core/people.js';
import { DIALOG_TITLE, FIELD, LABEL, OVERLAY, PANEL, PRIMARY_BUTTON, QUIET_BUTTON, panelGlow } from '../core/theme.js';
import { answerCard } from './answer-card.js';
import { friendOf } from './social-rules.js';
import { acceptInvitation, declineInvitation, getFriends, inviteToGuild } from './social-api.js';

let after = { refreshInvitations: () => {}, reloadGuilds: () => {} };

/**
 * Called once by the root: `refreshInvitations()` draws the invitations tab again after an answer,
 * `reloadGuilds()` lists a guild just joined.
 */
export function configureInvitations(hooks) {
  after = hooks;
}

export const ROLES = [
  ['ROLE_GUILD_MEMBER', 'Membre'],
  ['ROLE_MODERATOR', 'Modérateur'],
  ['ROLE_ADMIN', 'Administrateur'],
];

const ROW_MARK = ['bg-vh-cyan/20', 'border-vh-cyan/30'];

/** Opens the invite dialog for a guild. */
export function showInviteModal(guildId) {
  const overlay = fromHtml(html`
    <div id="invite-modal" class="${OVERLAY} z-[100] animate-in fade-in duration-300">
      <div class="${PANEL} max-w-md w-full p-8 scale-in-center">
        ${panelGlow()}
        <h2 class="${DIALOG_TITLE} relative text-center mb-6">Inviter un membre</h2>
        <div class="relative flex flex-col gap-5">
          <div>
            <p id="friends-invite-label" class="${LABEL}">Vos amis</p>
            <div id="friends-invite-list" role="group" aria-labelledby="friends-invite-label" class="max-h-40 overflow-y-auto custom-scrollbar flex flex-col gap-1">
              <div class="h-12 rounded-xl bg-white/5 animate-pulse" aria-hidden="true"></div>
            </div>
          </div>
          <div class="flex items-center gap-3">
            <span class="flex-1 h-px bg-white/10" aria-hidden="true"></span>
            <span class="text-[10px] font-bold uppercase tracking-widest text-white/50">Ou par identifiant</span>
            <span class="flex-1 h-px bg-white/10" aria-hidden="true"></span>
          </div>
          <form id="invite-form" class="flex flex-col gap-4">
            <div>
              <label for="invite-identifier" class="${LABEL}">Email ou Nom d'utilisateur</label>
              <input type="text" id="invite-identifier" autocomplete="off" placeholder="Ex: joueur@exemple.com" class="${FIELD}">
            </div>
            <div>
              <label for="invite-role" class="${LABEL}">Rôle</label>
              <select id="invite-role" class="${FIELD} bg-[#111]">
                ${ROLES.map(([value, label], i) => html`<option value="${value}" ${i === 0 ? 'selected' : ''}>${label}</option>`)}
              </select>
            </div>
            <button type="submit" class="${PRIMARY_BUTTON} w-full py-4 text-xs">Envoyer l'invitation</button>
            <button type="button" id="invite-cancel" class="${QUIET_BUTTON} py-2">Annuler</button>
          </form>
        </div>
      </div>
    </div>`);

  const identifier = overlay.querySelector('#invite-identifier');
  const role = overlay.querySelector('#invite-role');
  const list = overlay.querySelector('#friends-invite-list');
  const close = bindOverlayClose(overlay, overlay.querySelector('#invite-cancel'), { focus: identifier });
  overlay.querySelector('#invite-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    // Sent exactly as typed: the service decides what an identifier of spaces means.
    const value = identifier.value;
    if (value === '') {
      window.showNotification('Veuillez sélectionner un ami ou entrer un identifiant', 'error');
      return;
    }
    const closeBusy = window.showLoadingModal('Envoi de l\'invitation...');
    try {
      await inviteToGuild(guildId, value, role.value);
      window.showNotification(`Invitation envoyée à ${value}`, 'success');
      close();
    } catch (error) {
      window.showNotification(error?.message || 'Erreur lors de l\'envoi', 'error');
    } finally {
      closeBusy();
    }
  });

  fillFriendRows(list, identifier);
}

async function fillFriendRows(list, identifier) {
  try {
    const friendships = await getFriends();
    if (!Array.isArray(friendships) || friendships.length === 0) {
      list.replaceChildren(fromHtml(html`<p class="px-3 py-2 text-xs italic text-white/50">Aucun ami à inviter</p>`));
      return;
    }
    const rows = [];
    for (const friendship of friendships) {
      const friend = friendOf(friendship, window.user?.id);
      if (!friend) continue;
      const name = displayName(friend);
      const row = fromHtml(html`
        <button type="button" class="invite-friend-row w-full flex items-center gap-3 px-3 py-2 rounded-xl border border-transparent text-left hover:bg-white/5 transition-colors">
          ${avatarTile(friend.avatar, initialOf(friend.username || name), 'w-8 h-8 rounded-full bg-vh-cyan/10 text-vh-cyan text-xs font-bold flex items-center justify-center overflow-hidden')}
          <span class="text-sm font-bold truncate">${friend.username || name}</span>
        </button>`);
      row.addEventListener('click', () => {
        // A friend without a user name is invited by e-mail, which the service accepts as well.
        identifier.value = friend.username || friend.email || '';
        for (const other of rows) other.classList.remove(...ROW_MARK);
        row.classList.add(...ROW_MARK);
      });
      rows.push(row);
    }
    list.replaceChildren(...rows);
  } catch (error) {
    console.error('Error loading friends in invite modal:', error);
    list.replaceChildren(fromHtml(html`<p class="px-3 py-2 text-xs font-bold text-red-500">Erreur de chargement</p>`));
  }
}

/** One received invitation, with its join and refuse buttons. */
export function renderInvitationCard(invitation) {
  const guild = invitation?.guild ?? { name: 'Serveur Inconnu', icon: null };
  const inviter = invitation?.inviter ?? { username: 'Inconnu', email: '' };
  const guildName = guild.name || 'Serveur Inconnu';
  return answerCard({
    kind: 'invitation-card',
    tile: avatarTile(guild.icon, initialOf(guildName), 'w-12 h-12 shrink-0 rounded-2xl bg-vh-cyan/10 border border-white/10 text-vh-cyan font-black flex items-center justify-center overflow-hidden'),
    title: html`<span class="invitation-guild text-sm font-bold truncate">${guildName}</span>`,
    subtitle: html`<span class="text-[10px] uppercase tracking-widest text-white/50">Invité par <span class="invitation-inviter text-vh-cyan">${inviter.username || inviter.email || 'Inconnu'}</span></span>`,
    acceptLabel: 'Rejoindre',
    acceptLook: 'shadow-[0_0_15px_rgba(0,229,255,0.4)] hover:shadow-[0_0_25px_rgba(0,229,255,0.6)]',
    onAccept: () => handleAcceptInvitation(invitation.id),
    onDecline: () => handleDeclineInvitation(invitation.id),
  });
}

/** Joins the guild of an invitation; the strip is reloaded so the guild is listed. */
export function handleAcceptInvitation(invitationId) {
  return answerInvitation(acceptInvitation, invitationId, 'Invitation acceptée !', 'success', () => after.reloadGuilds());
}

/** Refuses an invitation. */
export function handleDeclineInvitation(invitationId) {
  return answerInvitation(declineInvitation, invitationId, 'Invitation refusée', 'info', () => {});
}

async function answerInvitation(send, invitationId, doneText, doneType, andThen) {
  try {
    await send(invitationId);
  } catch (error) {
    window.showNotification(error?.message ?? String(error), 'error');
    return;
  }
  window.showNotification(doneText, doneType);
  after.refreshInvitations();
  andThen();
}
