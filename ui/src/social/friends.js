// The friends panel of the social screen: friends, friend requests and guild invitations in three tabs,
// the friend menu (private message, removal, blocking) and the add-friend dialog.
import { avatarMarkup, avatarTile } from '../core/avatar.js';
import { byId, fromHtml, html, setHtml } from '../core/dom.js';
import { emptyState, errorPane } from '../core/placeholders.js';
import { goTo } from '../core/navigation.js';
import { showDialog } from '../core/overlay.js';
import { popup, popupParent } from '../core/popup.js';
import { displayName, initialOf } from '../core/people.js';
import { answerCard } from './answer-card.js';
import { selectPrivateChat } from './chat-area.js';
import { renderInvitationCard } from './invitations.js';
import { getCurrentPrivateUserId } from './selection.js';
import { friendMenuPosition, friendOf, friendRequestErrorText, panelErrorText, sameId } from './social-rules.js';
import {
  acceptFriendRequest, blockUser, declineFriendRequest, getFriends, getInvitations, getPendingFriendRequests, removeFriend,
  sendFriendRequest,
} from './social-api.js';

const TAB_IDS = { all: 'tab-all', pending: 'tab-pending', invitations: 'tab-invitations' };
const TAB_ACTIVE = ['bg-vh-cyan', 'text-black', 'shadow-[0_0_15px_rgba(0,229,255,0.4)]'];
const TAB_INACTIVE = ['text-white/50', 'hover:text-white', 'hover:bg-white/5'];

const FRIEND_TILE = 'w-11 h-11 rounded-full bg-vh-cyan/10 border border-white/10 text-vh-cyan font-bold flex items-center justify-center overflow-hidden';

/** Draws the friends panel over the message area and shows the tab "all". */
export function showFriendsList() {
  let area = byId('message-container');
  if (!area) {
    // Opened from the profile menu in another view: the panel lives in the social screen, so go there first.
    goTo('social');
    area = byId('message-container');
    if (!area) return;
  }
  const title = byId('current-channel-name');
  if (title) title.textContent = 'Amis & Social';
  const tabButton = (id, label) =>
    html`<button type="button" id="${id}" aria-pressed="false" class="px-5 py-2 rounded-full text-[10px] font-black uppercase tracking-widest transition-all ${TAB_INACTIVE.join(' ')}">${label}</button>`;
  const panel = fromHtml(html`
    <div id="friends-panel" class="w-full flex flex-col gap-6 mb-auto">
      <div>
        <h2 class="text-2xl font-black italic uppercase tracking-tighter">Réseau Social</h2>
        <p class="text-xs text-white/50 mt-1">Connectez-vous avec d'autres utilisateurs</p>
      </div>
      <div role="group" aria-label="Listes" class="flex flex-wrap items-center gap-1 p-1 rounded-full bg-white/5 border border-white/5 self-start">
        ${tabButton('tab-all', 'Tous')}
        ${tabButton('tab-pending', 'En attente')}
        ${tabButton('tab-invitations', 'Invitations')}
        <span class="w-px h-5 bg-white/10 mx-2" aria-hidden="true"></span>
        <button type="button" id="btn-add-friend" class="px-5 py-2 rounded-full text-[10px] font-black uppercase tracking-widest text-vh-cyan hover:bg-vh-cyan/10 transition-colors">Ajouter</button>
      </div>
      <div id="friends-content"></div>
    </div>`);
  panel.querySelector('#tab-all').addEventListener('click', () => renderFriendsTab('all'));
  panel.querySelector('#tab-pending').addEventListener('click', () => renderFriendsTab('pending'));
  panel.querySelector('#tab-invitations').addEventListener('click', () => renderFriendsTab('invitations'));
  panel.querySelector('#btn-add-friend').addEventListener('click', () => showAddFriendModal());
  area.replaceChildren(panel);
  renderFriendsTab('all');
}

const COLUMN = 'flex flex-col gap-3';

// What each tab lists, and how one record is drawn (null: not drawn).
const TABS = {
  all: {
    load: getFriends,
    emptyIcon: '👻',
    emptyText: 'Aucun ami pour le moment',
    listClasses: 'grid grid-cols-1 lg:grid-cols-2 gap-3',
    card: (friendship) => {
      const friend = friendOf(friendship, window.user?.id);
      return friend ? renderFriendCard(friend, friendship.id) : null;
    },
  },
  pending: {
    load: getPendingFriendRequests,
    emptyIcon: '📩',
    emptyText: 'Aucune demande en attente',
    listClasses: COLUMN,
    card: (record) => renderFriendRequestCard(record),
  },
  invitations: {
    load: getInvitations,
    emptyIcon: '🎫',
    emptyText: 'Aucune invitation de serveur',
    listClasses: COLUMN,
    card: (invitation) => renderInvitationCard(invitation),
  },
};

// Only the newest tab request may draw: a slow answer for a tab left meanwhile would replace the new one.
let tabRequest = 0;

/** Marks a tab and loads its content into the panel. */
export async function renderFriendsTab(tab) {
  const chosen = TAB_IDS[tab] ?? TAB_IDS.invitations;
  for (const id of Object.values(TAB_IDS)) {
    const button = byId(id);
    if (!button) continue;
    button.classList.remove(...TAB_ACTIVE, ...TAB_INACTIVE);
    button.classList.add(...(id === chosen ? TAB_ACTIVE : TAB_INACTIVE));
    button.setAttribute('aria-pressed', String(id === chosen));
  }
  const content = byId('friends-content');
  if (!content) return;
  const request = ++tabRequest;
  setHtml(content, html`<div class="flex justify-center py-16" aria-hidden="true"><div class="w-10 h-10 rounded-full border-2 border-white/5 border-t-vh-cyan animate-spin"></div></div>`);

  const draw = (build) => {
    const target = byId('friends-content');
    if (target && request === tabRequest) build(target);
  };
  const shown = chosen === TAB_IDS.all ? 'all' : chosen === TAB_IDS.pending ? 'pending' : 'invitations';
  const listing = TABS[shown];
  try {
    const records = await listing.load();
    draw((target) => {
      if (!Array.isArray(records) || records.length === 0) {
        setHtml(target, emptyState(listing.emptyIcon, listing.emptyText, 'py-16'));
        return;
      }
      const list = fromHtml(html`<div class="${listing.listClasses}"></div>`);
      for (const record of records) {
        const card = listing.card(record);
        if (card) list.appendChild(card);
      }
      target.replaceChildren(list);
    });
  } catch (error) {
    draw((target) => {
      target.replaceChildren(errorPane({
        title: 'Erreur de chargement',
        detail: panelErrorText(error?.message ?? error),
        placement: 'py-16',
        titleClass: 'text-sm tracking-widest',
        onRetry: () => renderFriendsTab(shown),
      }));
    });
  }
}

/** One friend: a click opens the friend menu; the buttons open a private conversation or remove the friend. */
export function renderFriendCard(friend, friendshipId) {
  const name = displayName(friend);
  const active = sameId(friend?.id, getCurrentPrivateUserId());
  const online = friend?.status === 'online';
  const nameId = `friend-name-${friend?.id}`;
  const card = fromHtml(html`
    <div data-friend-id="${friend?.id}" class="friend-card flex items-center gap-4 p-4 rounded-2xl border cursor-pointer transition-all hover:border-vh-cyan/30 ${active ? 'friend-card-active border-vh-cyan/50 bg-vh-cyan/5' : 'border-white/5 bg-white/[0.02]'}">
      <button type="button" data-role="menu" aria-haspopup="menu" aria-expanded="false" class="flex-1 flex items-center gap-4 min-w-0 text-left rounded-xl">
        <span class="relative shrink-0">
          ${avatarTile(friend?.avatar, initialOf(name), FRIEND_TILE)}
          <span class="absolute -bottom-0.5 -right-0.5 w-3 h-3 rounded-full border-2 border-[#030303] ${online ? 'bg-green-500 shadow-[0_0_8px_rgba(34,197,94,0.6)]' : 'bg-gray-500'}" aria-hidden="true"></span>
        </span>
        <span class="flex-1 flex flex-col min-w-0">
          <span id="${nameId}" class="text-sm font-bold truncate">${name}</span>
          <span class="friend-presence text-[10px] uppercase tracking-widest text-white/60">${friend?.status || 'offline'}</span>
        </span>
      </button>
      <button type="button" data-role="dm" title="Message privé" aria-label="Message privé" aria-describedby="${nameId}" class="w-9 h-9 rounded-full flex items-center justify-center transition-colors ${active ? 'bg-vh-cyan text-black' : 'bg-white/5 hover:bg-vh-cyan/20'}"><span aria-hidden="true">💬</span></button>
      <button type="button" data-role="remove" title="Supprimer" aria-label="Supprimer" aria-describedby="${nameId}" class="w-9 h-9 rounded-full bg-white/5 flex items-center justify-center text-white/60 hover:bg-red-500/20 hover:text-red-500 transition-colors"><span aria-hidden="true">✕</span></button>
    </div>`);
  card.addEventListener('click', (event) => showFriendMenu(friend, event, friendshipId));
  card.querySelector('[data-role="dm"]').addEventListener('click', (event) => {
    event.stopPropagation();
    selectPrivateChat(friend.id, name);
  });
  card.querySelector('[data-role="remove"]').addEventListener('click', (event) => {
    event.stopPropagation();
    handleDeclineFriend(friendshipId);
  });
  return card;
}

/** One received friend request, with its accept and decline buttons. */
export function renderFriendRequestCard(record) {
  const sender = record?.sender ?? {};
  const name = displayName(sender);
  return answerCard({
    kind: 'friend-request-card',
    tile: avatarTile(sender.avatar, initialOf(name), FRIEND_TILE),
    title: html`<span class="text-sm font-bold truncate">${name}</span>`,
    subtitle: html`<span class="text-[10px] uppercase tracking-widest text-vh-cyan animate-pulse">Demande d'ami reçue</span>`,
    acceptLabel: 'Accepter',
    acceptLook: 'hover:shadow-[0_0_15px_rgba(0,229,255,0.5)]',
    onAccept: () => handleAcceptFriend(record.id),
    onDecline: () => handleDeclineFriend(record.id),
  });
}

/** Accepts a friend request and shows the pending requests again. */
export async function handleAcceptFriend(requestId) {
  try {
    await acceptFriendRequest(requestId);
    renderFriendsTab('pending');
  } catch (error) {
    console.error(error);
  }
}

/** Declines a request (or ends a friendship) and reloads the tab that is showing. */
export async function handleDeclineFriend(id) {
  try {
    await declineFriendRequest(id);
    renderFriendsTab(byId('tab-all')?.classList.contains('bg-vh-cyan') ? 'all' : 'pending');
  } catch (error) {
    console.error(error);
  }
}

const friendMenu = popup('friend-menu');
const closeFriendMenu = friendMenu.close;

/** Opens the menu of one friend at the pointer, kept inside the window. */
export function showFriendMenu(friend, event, friendshipId) {
  closeFriendMenu();
  const user = friend ?? {};
  const online = user.status === 'online';
  // Opened from the keyboard (a click without a pointer) the menu goes under the card's menu button.
  const trigger = event?.target instanceof Element ? event.target.closest('.friend-card')?.querySelector('[data-role="menu"]') : null;
  const fromKeys = event?.detail === 0 && trigger;
  const anchor = fromKeys ? trigger.getBoundingClientRect() : null;
  const { left, top } = friendMenuPosition(
    anchor ? anchor.left : event?.clientX ?? 0, anchor ? anchor.bottom : event?.clientY ?? 0, window.innerWidth, window.innerHeight);
  const menu = fromHtml(html`
    <div id="friend-menu" class="fixed w-64 z-[150] rounded-2xl bg-[#0d0d0d] border border-white/10 shadow-2xl overflow-hidden">
      <div class="h-16 bg-linear-to-r from-vh-cyan/40 to-purple-500/30" aria-hidden="true"></div>
      <div class="px-5 pb-5">
        <div class="relative -mt-8 mb-3 w-16 h-16">
          <span class="w-16 h-16 rounded-full border-4 border-[#0d0d0d] bg-vh-gray text-vh-cyan text-xl font-black flex items-center justify-center overflow-hidden">
            ${avatarMarkup(user.avatar, initialOf(user.username, '?'))}
          </span>
          <span class="absolute bottom-0.5 right-0.5 w-4 h-4 rounded-full border-4 border-[#0d0d0d] ${online ? 'bg-green-500' : 'bg-gray-500'}" aria-hidden="true"></span>
        </div>
        <p class="text-base font-black">${user.username ?? ''}</p>
        <p class="text-[10px] font-bold uppercase tracking-widest ${online ? 'text-green-500' : 'text-white/60'}">${online ? 'En ligne' : 'Hors-ligne'}</p>
        ${user.bio ? html`<div class="mt-3 p-3 rounded-xl bg-white/5"><p class="text-[9px] font-black uppercase tracking-widest text-white/60 mb-1">À propos</p><p class="text-xs text-white/70 break-words">${user.bio}</p></div>` : ''}
        ${user.currentActivity ? html`<div class="mt-3 p-3 rounded-xl bg-vh-cyan/5 border border-vh-cyan/10"><p class="text-[9px] font-black uppercase tracking-widest text-vh-cyan/80 mb-1">Activité actuelle</p><p class="text-xs text-vh-cyan break-words">${user.currentActivity}</p></div>` : ''}
        <div role="menu" aria-label="${user.username ?? ''}" class="mt-4 flex flex-col gap-1">
          <button type="button" role="menuitem" id="menu-dm" class="flex items-center gap-3 px-3 py-2 rounded-lg text-sm text-left hover:bg-vh-cyan/10 hover:text-vh-cyan transition-colors"><span aria-hidden="true">💬</span><span>Message privé</span></button>
          <button type="button" role="menuitem" id="menu-remove" class="flex items-center gap-3 px-3 py-2 rounded-lg text-sm text-left hover:bg-white/10 transition-colors"><span aria-hidden="true">👤</span><span>Retirer des amis</span></button>
          <button type="button" role="menuitem" id="menu-block" class="flex items-center gap-3 px-3 py-2 rounded-lg text-sm text-left text-red-400 hover:bg-red-500/10 transition-colors"><span aria-hidden="true">🚫</span><span>Bloquer l'utilisateur</span></button>
        </div>
      </div>
    </div>`);
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;

  const username = user.username ?? '';
  menu.querySelector('#menu-dm').addEventListener('click', () => {
    closeFriendMenu({ restoreFocus: true });
    selectPrivateChat(user.id, displayName(user));
  });
  menu.querySelector('#menu-remove').addEventListener('click', () => {
    closeFriendMenu({ restoreFocus: true });
    window.showConfirmModal('Retirer des amis', `Êtes-vous sûr de vouloir retirer ${username} de votre liste d'amis ?`, async () => {
      try {
        await removeFriend(friendshipId);
        window.showNotification(`${username} a été retiré de vos amis`, 'info');
        goTo();
      } catch (error) {
        window.showNotification(error?.message ?? String(error), 'error');
      }
    });
  });
  menu.querySelector('#menu-block').addEventListener('click', () => {
    closeFriendMenu({ restoreFocus: true });
    window.showConfirmModal('Bloquer l\'utilisateur', `Êtes-vous sûr de vouloir bloquer ${username} ? Vous ne pourrez plus communiquer ensemble.`, async () => {
      try {
        await blockUser(user.id);
        window.showNotification(`${username} a été bloqué`, 'info');
        goTo();
      } catch (error) {
        window.showNotification(error?.message ?? String(error), 'error');
      }
    });
  });
  popupParent().appendChild(menu);
  friendMenu.driveByKeyboard(menu, trigger ?? document.activeElement);

  // Attached a moment later, so the press that opened the menu does not close it.
  setTimeout(() => {
    if (!menu.isConnected) return;
    friendMenu.closeOnOutsidePress(menu);
  }, 10);
}

/** The dialog that sends a friend request by user name. */
export function showAddFriendModal() {
  const overlay = fromHtml(html`
    <div id="add-friend-modal" class="fixed inset-0 z-[200] bg-black/90 backdrop-blur-md p-6 flex items-center justify-center animate-in fade-in duration-300">
      <div class="glass relative w-full max-w-md p-8 rounded-[2rem] border border-white/10 shadow-2xl scale-in-center text-center">
        <div class="w-14 h-14 mx-auto mb-4 rounded-2xl bg-vh-cyan/10 border border-vh-cyan/20 flex items-center justify-center text-2xl" aria-hidden="true">➕</div>
        <h2 class="text-xl font-black tracking-tighter uppercase italic">Ajouter un ami</h2>
        <p data-dialog-description class="text-xs text-white/60 mt-2 mb-6">Entrez le pseudo de votre ami pour le trouver sur le réseau</p>
        <label for="friend-username" class="block text-left text-[10px] font-bold uppercase tracking-widest text-white/50 mb-2">Pseudo utilisateur</label>
        <input type="text" id="friend-username" placeholder="PSEUDO_ICI" autocomplete="off" class="w-full bg-white/5 border border-white/10 rounded-xl p-4 outline-none text-sm font-bold uppercase tracking-widest text-white placeholder-white/20 focus:border-vh-cyan/50 focus:bg-vh-cyan/5 transition-colors">
        <p id="add-friend-error" role="alert" class="hidden mt-3 text-xs font-bold text-red-400"></p>
        <div class="flex flex-col gap-3 mt-6">
          <button type="button" id="btn-submit-friend" class="btn-neon rounded-xl font-black uppercase tracking-widest active:scale-95 w-full py-4 text-xs">Envoyer la demande</button>
          <button type="button" id="btn-close-friend-modal" class="text-[10px] font-bold uppercase tracking-widest text-white/50 hover:text-white transition-colors py-2">Annuler</button>
        </div>
      </div>
    </div>`);
  const input = overlay.querySelector('#friend-username');
  const submit = overlay.querySelector('#btn-submit-friend');
  const errorLine = overlay.querySelector('#add-friend-error');
  const close = showDialog(overlay, { focus: input });
  overlay.querySelector('#btn-close-friend-modal').addEventListener('click', close);
  submit.addEventListener('click', async () => {
    const name = input.value.trim();
    if (!name) return;
    submit.disabled = true;
    submit.textContent = 'INITIALISATION DU LIEN...';
    errorLine.classList.add('hidden');
    try {
      await sendFriendRequest(name);
      showFriendsList();
      overlay.remove();
      close();
    } catch (error) {
      errorLine.textContent = friendRequestErrorText(error?.message ?? error);
      errorLine.classList.remove('hidden');
      submit.disabled = false;
      submit.textContent = 'Envoyer la demande';
    }
  });
}
