// The social screen: its frame, the guild strip, the channel list and the member list, and the creation and
// deletion of guilds. The chat area is drawn by messaging.js and friends.js; invitations by invitations.js.
import { SITE_ORIGIN } from '../core/config.js';
import { byId, fromHtml, html, setHtml } from '../core/dom.js';
import { showFriendsList, renderFriendsTab, showAddFriendModal, showFriendMenu, handleAcceptFriend, handleDeclineFriend } from './friends.js';
import { handleAcceptInvitation, handleDeclineInvitation, showInviteModal } from './invitations.js';
import {
  catchUpConversation, closeConversation, fitComposer, handleFileUpload, handleIncomingMessage, insertEmoji, loadMessages,
  selectPrivateChat, sendMessage, setConversationTitle, toggleEmojiPicker,
} from './chat-area.js';
import { avatarMarkup, resolveAvatarUrl } from './profile.js';
import {
  setConversationCatchUp, setMembersReloader, setMembersRenderer, setMessageHandler, subscribeToGuildStatus, subscribeToMessages,
} from './realtime.js';
import { renderMainInterface, restoreShellLayout, toggleProfileMenu, PROFILE_MENU_OPENER } from '../shell/main-shell.js';
import {
  getCurrentChannelId, getCurrentGuild, getCurrentGuildId, getCurrentPrivateUserId, getGuildMembers, openChannel, setCurrentGuild,
  setCurrentGuildId, setGuildMembers,
} from './selection.js';
import { displayName, groupMembers, guildInitials, initialOf, newGuildName, presenceDotClasses, sameId } from './social-rules.js';
import { getGuildChannels, getGuildMembers as fetchGuildMembers, getGuilds, createGuild, deleteGuild } from './social-api.js';
import { state } from '../core/page-state.js';

const SECTION_TITLE = 'text-[10px] font-black uppercase tracking-[0.3em] text-white/30';

const CHANNEL_ACTIVE = ['bg-vh-cyan/10', 'border-vh-cyan/30', 'text-vh-cyan', 'shadow-[inset_0_0_12px_rgba(0,229,255,0.15)]'];
const CHANNEL_MUTED = ['text-white/40', 'hover:text-white', 'hover:bg-white/5'];
const CHANNEL_SELECTED = ['bg-white/10', 'text-white', 'shadow-inner'];
const GUILD_RING = ['ring-2', 'ring-vh-cyan', 'ring-offset-2', 'ring-offset-black'];

/** Builds the social screen into the shell's content element and loads the guilds. */
export function renderSocialView() {
  const content = byId('content');
  if (!content) return;
  document.querySelector('#app > aside')?.classList.add('hidden');
  const main = content.parentElement;
  main.classList.remove('p-10');
  main.classList.add('p-0', 'overflow-hidden', 'h-screen');
  content.className = 'h-full';

  const user = window.user ?? state.currentUser ?? {};
  const initial = initialOf(user.username, '') || initialOf(user.email, 'U');
  setHtml(content, html`
    <div class="relative h-full flex flex-col bg-[#030303] text-white overflow-hidden">
      <div class="absolute inset-0 pointer-events-none" aria-hidden="true">
        <div class="absolute top-0 inset-x-0 h-px bg-linear-to-r from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute bottom-0 inset-x-0 h-px bg-linear-to-r from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute left-0 inset-y-0 w-px bg-linear-to-b from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="absolute right-0 inset-y-0 w-px bg-linear-to-b from-transparent via-vh-cyan/40 to-transparent"></div>
        <div class="social-backdrop absolute inset-0" style="--grid-image: url('${SITE_ORIGIN}/Images/grid.png');"></div>
      </div>

      <header class="relative z-10 flex items-center justify-between gap-6 px-6 py-4 border-b border-white/5">
        <div class="flex items-center gap-6 shrink-0">
          <button type="button" id="social-back-btn" class="flex items-center gap-2 px-3 py-2 rounded-lg text-[10px] font-black uppercase tracking-widest text-white/40 hover:text-vh-cyan hover:bg-vh-cyan/5 transition-colors">
            <span>←</span><span>System.Exit</span>
          </button>
          <div class="flex flex-col">
            <div class="flex items-center gap-2">
              <span class="live-marker relative flex w-2 h-2"><span class="absolute inline-flex w-full h-full rounded-full bg-vh-cyan opacity-75 animate-ping"></span><span class="relative inline-flex w-2 h-2 rounded-full bg-vh-cyan"></span></span>
              <span class="text-lg font-black italic tracking-tighter">VARNHOLT_SOCIAL</span>
            </div>
            <span class="text-[9px] font-bold uppercase tracking-widest text-white/30">Connection Secure // Node: VH-01</span>
          </div>
        </div>
        <div class="flex-1 flex justify-center min-w-0">
          <div class="px-4 py-3 rounded-3xl bg-white/[0.03] border border-white/10 shadow-2xl max-w-full">
            <div id="guild-list" class="flex items-start gap-3"></div>
          </div>
        </div>
        <button type="button" id="header-avatar-container" ${PROFILE_MENU_OPENER} class="shrink-0 w-10 h-10 rounded-full bg-vh-cyan/20 border border-vh-cyan/30 text-vh-cyan font-bold flex items-center justify-center overflow-hidden hover:ring-2 hover:ring-vh-cyan/50 transition-all">${avatarMarkup(user.avatar, initial)}</button>
      </header>

      <div class="relative z-10 flex-1 flex min-h-0">
        <aside id="social-sidebar" class="w-80 shrink-0 flex flex-col border-r border-white/5 bg-black/40">
          <div class="flex items-center justify-between px-6 pt-6 pb-3">
            <span class="${SECTION_TITLE}">Frequency.Ch</span>
            <div id="channel-header-actions" class="flex items-center gap-2"></div>
          </div>
          <div class="px-4 pb-3">
            <button type="button" id="btn-friends-panel" class="w-full flex items-center gap-3 px-4 py-3 rounded-xl bg-white/5 border border-white/5 hover:border-vh-cyan/30 hover:bg-vh-cyan/5 text-sm font-bold transition-colors">
              <span>👥</span><span>Amis & Social</span>
            </button>
          </div>
          <div id="channel-list" class="px-4 flex flex-col gap-1 overflow-y-auto custom-scrollbar max-h-[40%]"></div>
          <div class="px-6 pt-6 pb-3"><span class="${SECTION_TITLE}">Active.Users</span></div>
          <div id="member-list" class="flex-1 px-4 flex flex-col gap-1 overflow-y-auto custom-scrollbar min-h-0"></div>
          <div class="flex items-center justify-between px-6 py-3 border-t border-white/5 text-[9px] font-bold uppercase tracking-widest text-white/30">
            <span>Latency: 24ms</span>
            <span id="member-count" class="text-vh-cyan">0 connected</span>
          </div>
        </aside>

        <section class="flex-1 flex flex-col min-w-0">
          <div class="flex items-center justify-between px-8 py-4 border-b border-white/5">
            <div id="current-channel-name" class="text-sm font-black uppercase tracking-widest">Waiting_For_Input</div>
            <span class="text-[9px] font-bold uppercase tracking-widest text-white/20">Channel_Status: Synchronized</span>
          </div>
          <div id="message-container" class="flex-1 flex flex-col-reverse overflow-y-auto custom-scrollbar px-8 py-6 min-h-0"></div>
          <div class="relative px-8 pb-6 pt-2">
            <div class="relative flex items-end gap-3 p-3 rounded-2xl bg-white/[0.03] border border-white/10 focus-within:border-vh-cyan/30 transition-colors overflow-hidden">
              <div id="upload-progress" class="absolute top-0 left-0 h-0.5 bg-vh-cyan transition-all" style="width: 0%"></div>
              <label for="file-upload" title="Envoyer un fichier" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg text-xl text-white/40 hover:text-vh-cyan hover:bg-vh-cyan/10 cursor-pointer transition-colors">+</label>
              <input type="file" id="file-upload" class="hidden">
              <textarea id="chat-input" rows="1" placeholder="ENTER_COMMAND_OR_MESSAGE..." class="composer-input flex-1 bg-transparent resize-none outline-none text-sm py-2 max-h-60 overflow-y-auto custom-scrollbar placeholder-white/20"></textarea>
              <button type="button" id="btn-emoji" title="Emoji" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg text-xl text-white/40 hover:text-vh-cyan hover:bg-vh-cyan/10 transition-colors">☺</button>
              <button type="button" id="btn-send-message" title="Envoyer" class="shrink-0 w-9 h-9 flex items-center justify-center rounded-lg bg-vh-cyan text-black font-black hover:shadow-[0_0_15px_rgba(0,229,255,0.5)] transition-all">➤</button>
            </div>
          </div>
        </section>
      </div>
    </div>`);

  byId('social-back-btn').addEventListener('click', () => {
    state.currentView = 'library';
    restoreShellLayout();
    renderMainInterface();
  });
  byId('header-avatar-container').addEventListener('click', () => toggleProfileMenu());
  byId('btn-friends-panel').addEventListener('click', () => showFriendsList());
  byId('btn-send-message').addEventListener('click', () => sendMessage());
  const input = byId('chat-input');
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      sendMessage();
    }
  });
  input.addEventListener('keyup', () => fitComposer(input));
  input.addEventListener('input', () => fitComposer(input));
  // Its height is always set, never left to the content (see .composer-input): fit it to its empty line now.
  fitComposer(input);
  const fileInput = byId('file-upload');
  fileInput.addEventListener('change', () => handleFileUpload(fileInput));
  byId('btn-emoji').addEventListener('click', () => toggleEmojiPicker());

  renderChannelHeaderActions();
  // Coming back with a guild current selects it again, so its channels and members are on screen.
  loadGuilds({ reselect: true });
}

// --- Guild strip ---

function guildTile(guild) {
  const current = sameId(guild.id, getCurrentGuildId());
  const icon = resolveAvatarUrl(guild.icon);
  const element = fromHtml(html`
    <div class="group relative flex flex-col items-center gap-1.5" data-guild-id="${guild.id}">
      <button type="button" class="guild-tile w-12 h-12 rounded-2xl bg-white/5 border border-white/10 overflow-hidden flex items-center justify-center text-sm font-black uppercase text-white/80 hover:border-vh-cyan/40 transition-all">
        ${icon ? html`<img src="${icon}" alt="" class="w-full h-full object-cover">` : guildInitials(guild.name)}
      </button>
      <span class="guild-bar h-1 rounded-full bg-vh-cyan transition-all ${current ? 'w-8' : 'w-0 group-hover:w-4'}"></span>
      <span class="absolute top-full mt-1 px-2 py-1 rounded-md bg-black/90 border border-white/10 text-[10px] font-bold whitespace-nowrap opacity-0 group-hover:opacity-100 pointer-events-none transition-opacity z-20">${guild.name}</span>
    </div>`);
  element.querySelector('.guild-tile').addEventListener('click', () => selectGuild(guild.id, guild.name));
  return element;
}

function addGuildTile() {
  const element = fromHtml(html`
    <div class="flex items-center gap-3">
      <span class="w-px h-8 bg-white/10"></span>
      <button type="button" id="btn-create-guild" title="Nouveau Serveur" class="w-12 h-12 rounded-2xl border-2 border-dashed border-white/20 text-white/40 text-xl flex items-center justify-center hover:border-green-500 hover:text-green-500 transition-colors">+</button>
    </div>`);
  element.querySelector('button').addEventListener('click', () => showCreateGuildModal());
  return element;
}

/**
 * Loads and draws the guild strip; selects the first guild when none is current. With `reselect` (the
 * screen was just built) a current guild that is still listed is selected again.
 */
export async function loadGuilds(options = {}) {
  const list = byId('guild-list');
  try {
    const guilds = await getGuilds();
    window.guildsCache = guilds;
    const target = byId('guild-list');
    if (!target) return;
    target.replaceChildren(...(Array.isArray(guilds) ? guilds : []).map(guildTile), addGuildTile());
    if (!Array.isArray(guilds) || guilds.length === 0) return;
    const currentId = getCurrentGuildId();
    if (currentId == null) {
      selectGuild(guilds[0].id, guilds[0].name);
    } else if (options.reselect) {
      const current = guilds.find((g) => sameId(g.id, currentId));
      if (current) selectGuild(current.id, current.name, { reopen: true });
      else selectGuild(guilds[0].id, guilds[0].name);
    }
  } catch (error) {
    console.error('Error loading guilds:', error);
    const target = byId('guild-list') ?? list;
    if (!target) return;
    const tile = fromHtml(html`
      <div class="group relative flex flex-col items-center">
        <button type="button" id="guild-error-tile" title="Erreur de chargement. Cliquez pour réessayer." class="w-12 h-12 rounded-2xl bg-red-500/20 border border-red-500/40 text-xl flex items-center justify-center hover:bg-red-500/30 transition-colors">⚠️</button>
        <span class="absolute top-full mt-2 px-2 py-1 rounded-md bg-black/90 border border-red-500/30 text-[10px] font-bold text-red-400 whitespace-nowrap opacity-0 group-hover:opacity-100 pointer-events-none transition-opacity z-20">Erreur serveur</span>
      </div>`);
    tile.querySelector('button').addEventListener('click', () => loadGuilds());
    target.replaceChildren(tile);
  }
}

/** Makes a guild current and loads its channels and members. */
export function selectGuild(guildId, guildName, options = {}) {
  setCurrentGuildId(guildId);
  // Selecting a guild closes a private conversation, all of it (title, messages; its stream's messages are no
  // longer drawn), so the guild's first channel is then chosen. An open channel stays until one of the new
  // guild is chosen.
  if (getCurrentPrivateUserId() != null) closeConversation();
  setCurrentGuild((window.guildsCache ?? []).find((g) => sameId(g.id, guildId)) ?? null);

  for (const tile of document.querySelectorAll('#guild-list [data-guild-id]')) {
    const chosen = sameId(tile.dataset.guildId, guildId);
    const button = tile.querySelector('.guild-tile');
    for (const ring of GUILD_RING) button?.classList.toggle(ring, chosen);
    // The bar follows the selection too, so the first guild selected after a load is marked like the others.
    const bar = tile.querySelector('.guild-bar');
    if (bar) {
      bar.classList.remove('w-8', 'w-0', 'group-hover:w-4');
      bar.classList.add(...(chosen ? ['w-8'] : ['w-0', 'group-hover:w-4']));
    }
  }

  renderChannelHeaderActions();
  loadChannels(guildId, { reopen: options.reopen });
  loadMembers(guildId);
  subscribeToGuildStatus(guildId);
}

/** The invite button, and for the guild's owner the delete button. */
export function renderChannelHeaderActions() {
  const box = byId('channel-header-actions');
  if (!box) return;
  const guild = getCurrentGuild();
  const owner = guild?.owner?.id != null && sameId(guild.owner.id, window.user?.id);
  const invite = fromHtml(html`<button type="button" id="btn-invite-member" title="Inviter un membre" class="w-6 h-6 rounded-md bg-vh-cyan/10 text-vh-cyan text-sm font-black flex items-center justify-center hover:bg-vh-cyan hover:text-black transition-colors">+</button>`);
  invite.addEventListener('click', () => {
    if (getCurrentGuildId() != null) showInviteModal(window.currentGuildId);
  });
  const parts = [invite];
  if (owner) {
    const remove = fromHtml(html`<button type="button" id="btn-delete-guild" title="Supprimer le serveur" class="w-6 h-6 rounded-md bg-red-500/10 text-red-500 text-xs flex items-center justify-center hover:bg-red-500 hover:text-white transition-colors">🗑</button>`);
    remove.addEventListener('click', () => {
      if (getCurrentGuildId() != null) confirmDeleteGuild(window.currentGuildId);
    });
    parts.push(remove);
  }
  parts.push(fromHtml(html`<span class="w-4 h-px bg-white/10"></span>`));
  box.replaceChildren(...parts);
}

/** Asks, then creates a guild named after the user; the strip is reloaded on success. */
export function showCreateGuildModal() {
  window.showConfirmModal('Nouveau Serveur', 'Voulez-vous créer un nouveau serveur Varnholt Social ?', async () => {
    try {
      const created = await createGuild(newGuildName(window.user));
      if (created) await loadGuilds();
    } catch (error) {
      console.error('Erreur création guilde:', error);
    }
  });
}

/** Asks, then deletes a guild; deleting the current guild also closes its channel. */
export function confirmDeleteGuild(guildId) {
  const name = (window.guildsCache ?? []).find((g) => sameId(g.id, guildId))?.name ?? 'ce serveur';
  window.showConfirmModal(
    'Supprimer le serveur',
    `Êtes-vous sûr de vouloir supprimer définitivement ${name} ? Cette action est irréversible et supprimera tous les salons et messages.`,
    async () => {
      try {
        await deleteGuild(guildId);
      } catch (error) {
        window.showNotification(error?.message || 'Erreur lors de la suppression', 'error');
        return;
      }
      window.showNotification('Serveur supprimé avec succès', 'success');
      if (sameId(guildId, getCurrentGuildId())) {
        setCurrentGuildId(null);
        setCurrentGuild(null);
        setGuildMembers([]);
        // The guild's channels are gone with it: its conversation must not stay open on screen.
        closeConversation();
        const channels = byId('channel-list');
        if (channels) channels.replaceChildren();
        const members = byId('member-list');
        if (members) members.replaceChildren();
        const count = byId('member-count');
        if (count) count.textContent = '0 connected';
        renderChannelHeaderActions();
      }
      await loadGuilds();
    },
  );
}

// --- Channels ---

function channelRow(channel) {
  const active = sameId(channel.id, getCurrentChannelId());
  const look = active ? CHANNEL_ACTIVE : CHANNEL_MUTED;
  const element = fromHtml(html`
    <button type="button" data-channel-id="${channel.id}" class="channel-row w-full flex items-center gap-3 px-4 py-2.5 rounded-xl border border-transparent text-left text-xs font-bold transition-all ${look.join(' ')}">
      <span class="text-vh-cyan/60 font-black">#</span><span class="uppercase tracking-widest truncate">${channel.name}</span>
    </button>`);
  element.addEventListener('click', () => selectChannel(channel.id, channel.name));
  return element;
}

/** Loads and draws the channel list of a guild; selects the first channel when none is current. */
export async function loadChannels(guildId, options = {}) {
  const list = byId('channel-list');
  if (list) {
    setHtml(list, html`
      <div class="flex flex-col gap-2 px-2 py-1 animate-pulse">
        <div class="h-3 w-3/4 rounded bg-white/10"></div>
        <div class="h-3 w-1/2 rounded bg-white/10"></div>
      </div>`);
  }
  try {
    const channels = await getGuildChannels(guildId);
    // The answer of a guild that is no longer selected would show foreign channels.
    if (!sameId(guildId, getCurrentGuildId())) return;
    const target = byId('channel-list');
    if (!target) return;
    if (!Array.isArray(channels) || channels.length === 0) {
      setHtml(target, html`<p class="px-4 py-2 text-xs italic text-white/30">Aucun salon</p>`);
      return;
    }
    target.replaceChildren(...channels.map(channelRow));
    const currentId = getCurrentChannelId();
    if (currentId == null) {
      selectChannel(channels[0].id, channels[0].name, { automatic: true });
    } else if (options.reopen) {
      const open = channels.find((c) => sameId(c.id, currentId)) ?? channels[0];
      selectChannel(open.id, open.name, { automatic: true });
    }
  } catch (error) {
    console.error('Error loading channels:', error);
    if (!sameId(guildId, getCurrentGuildId())) return;
    const target = byId('channel-list');
    if (!target) return;
    const pane = fromHtml(html`
      <div class="flex flex-col items-start gap-2 px-4 py-2">
        <p class="text-xs font-bold text-red-500">Erreur Salons</p>
        <button type="button" class="text-[10px] font-bold uppercase tracking-widest text-vh-cyan hover:underline">Réessayer</button>
      </div>`);
    pane.querySelector('button').addEventListener('click', () => loadChannels(guildId));
    target.replaceChildren(pane);
  }
}

/**
 * Makes a channel current and opens its conversation. `automatic` marks a selection the user did not make
 * (first channel of a guild): it does not push the friends panel off the message area.
 */
export function selectChannel(channelId, channelName, options = {}) {
  openChannel(channelId);
  const keepPanel = Boolean(options.automatic) && Boolean(byId('friends-content'));
  // With the friends panel kept, the title is drawn when the conversation itself is.
  setConversationTitle(() => {
    const title = byId('current-channel-name');
    if (title) title.textContent = channelName ?? '';
  }, { now: !keepPanel });
  const input = byId('chat-input');
  if (input) input.placeholder = `Envoyer un message dans #${channelName ?? ''}...`;

  for (const row of document.querySelectorAll('#channel-list [data-channel-id]')) {
    if (sameId(row.dataset.channelId, channelId)) {
      row.classList.remove(...CHANNEL_MUTED, ...CHANNEL_ACTIVE);
      row.classList.add(...CHANNEL_SELECTED);
    } else {
      row.classList.remove(...CHANNEL_SELECTED, ...CHANNEL_ACTIVE);
      row.classList.add(...CHANNEL_MUTED);
    }
  }

  // The stream first: the history is fetched once it is connected, so nothing falls between the two.
  subscribeToMessages(channelId);
  loadMessages(channelId, { keepPanel: Boolean(options.automatic) });
}

// --- Members ---

/** Loads the members of a guild and draws them. */
export async function loadMembers(guildId) {
  try {
    const members = await fetchGuildMembers(guildId);
    if (!sameId(guildId, getCurrentGuildId())) return;
    setGuildMembers(members);
    const count = byId('member-count');
    if (count) count.textContent = `${getGuildMembers().length} connectés`;
    renderMembers();
  } catch (error) {
    console.error('Error loading members:', error);
    if (!sameId(guildId, getCurrentGuildId())) return;
    const list = byId('member-list');
    if (!list) return;
    const pane = fromHtml(html`
      <div class="flex flex-col items-start gap-2 px-4 py-2">
        <p class="text-xs font-bold text-red-500">Erreur Index</p>
        <button type="button" class="text-[10px] font-bold uppercase tracking-widest text-vh-cyan hover:underline">Réessayer</button>
      </div>`);
    pane.querySelector('button').addEventListener('click', () => loadMembers(guildId));
    list.replaceChildren(pane);
  }
}

function groupHeading(text) {
  return fromHtml(html`<p class="member-group-heading px-4 pt-3 pb-1 text-[9px] font-black uppercase tracking-[0.25em] text-white/30">${text}</p>`);
}

/** Draws the members of the current guild, active ones first, each group in the service's order. */
export function renderMembers() {
  const list = byId('member-list');
  if (!list) return;
  const members = getGuildMembers();
  if (members.length === 0) {
    setHtml(list, html`<p class="px-4 py-2 text-xs italic text-white/30">Seul au monde...</p>`);
    return;
  }
  const { active, offline } = groupMembers(members);
  const parts = [];
  if (active.length) parts.push(groupHeading(`Active.Nodes — ${active.length}`), ...active.map((m) => renderMemberRow(m, false)));
  if (offline.length) parts.push(groupHeading(`Standby.Nodes — ${offline.length}`), ...offline.map((m) => renderMemberRow(m, true)));
  list.replaceChildren(...parts);
}

/** One member row; a click opens the member's profile card. */
export function renderMemberRow(member, isOffline) {
  const user = member?.user ?? {};
  const name = displayName(user, 'Inconnu');
  const picture = resolveAvatarUrl(user.avatar);
  const row = fromHtml(html`
    <button type="button" data-user-id="${user.id}" class="member-row w-full flex items-center gap-3 px-4 py-2 rounded-xl text-left hover:bg-white/5 transition-all ${isOffline ? 'opacity-40 grayscale-[80%] hover:opacity-100 hover:grayscale-0' : ''}">
      <span class="relative shrink-0">
        <span class="w-8 h-8 rounded-full bg-vh-cyan/10 border border-white/10 text-vh-cyan text-xs font-bold flex items-center justify-center overflow-hidden">
          ${picture ? html`<img src="${picture}" alt="" class="w-full h-full object-cover">` : initialOf(name)}
        </span>
        <span class="member-dot absolute -bottom-0.5 -right-0.5 w-2.5 h-2.5 rounded-full border-2 border-[#030303] ${presenceDotClasses(user.status, isOffline)}"></span>
      </span>
      <span class="flex flex-col min-w-0">
        <span class="member-name text-xs font-bold uppercase tracking-wider truncate">${name}</span>
        ${user.currentActivity ? html`<span class="text-[9px] text-vh-cyan animate-pulse truncate">${user.currentActivity}</span>` : ''}
      </span>
    </button>`);
  row.addEventListener('click', () => window.showProfileViewModal(user));
  return row;
}

/** Publishes the social operations for markup built anywhere, and hands the live stream its handlers. */
function publishSocialOperations() {
  Object.assign(window, {
    loadGuilds: () => loadGuilds(),
    selectGuild: (id, name) => selectGuild(id, name),
    showCreateGuildModal,
    confirmDeleteGuild,
    loadChannels: (id) => loadChannels(id),
    selectChannel: (id, name) => selectChannel(id, name),
    loadMembers,
    selectPrivateChat,
    loadMessages: (id) => loadMessages(id),
    handleFileUpload,
    toggleEmojiPicker,
    insertEmoji,
    showFriendsList,
    renderFriendsTab,
    showAddFriendModal,
    showFriendMenu,
    handleAcceptFriend,
    handleDeclineFriend,
    showInviteModal,
    handleAcceptInvitation,
    handleDeclineInvitation,
  });
  setMessageHandler(handleIncomingMessage);
  setMembersRenderer(renderMembers);
  setConversationCatchUp(catchUpConversation);
  setMembersReloader((guildId) => {
    if (sameId(guildId, getCurrentGuildId())) loadMembers(guildId);
  });
}

publishSocialOperations();
