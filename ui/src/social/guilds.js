// The guild strip of the social screen: loading and choosing guilds, the invite and delete buttons of the
// current guild, and the creation and deletion of guilds.
import { avatarMarkup } from '../core/avatar.js';
import { showConfirmModal, showNotification } from '../core/dialogs.js';
import { byId, fromHtml, html } from '../core/dom.js';
import { closeConversation } from './chat-area.js';
import { loadChannels, reopenChannels } from './channels.js';
import { showInviteModal } from './invitations.js';
import { clearMemberList, loadMembers } from './members.js';
import { subscribeToGuildStatus } from './realtime.js';
import {
  getCurrentGuild, getCurrentGuildId, getCurrentPrivateUserId, setCurrentGuild, setCurrentGuildId, setGuildMembers,
} from './selection.js';
import { guildInitials, newGuildName, sameId } from './social-rules.js';
import { createGuild, deleteGuild, getGuilds } from './social-api.js';

const GUILD_RING = ['ring-2', 'ring-vh-cyan', 'ring-offset-2', 'ring-offset-black'];

function guildTile(guild) {
  const current = sameId(guild.id, getCurrentGuildId());
  const element = fromHtml(html`
    <div class="group relative flex flex-col items-center gap-1.5" data-guild-id="${guild.id}">
      <button type="button" aria-label="${guild.name}" ${current ? html`aria-current="true"` : ''} class="guild-tile w-12 h-12 rounded-2xl bg-white/5 border border-white/10 overflow-hidden flex items-center justify-center text-sm font-black uppercase text-white/80 hover:border-vh-cyan/40 transition-all">
        <span class="contents" aria-hidden="true">${avatarMarkup(guild.icon, guildInitials(guild.name))}</span>
      </button>
      <span aria-hidden="true" class="guild-bar h-1 rounded-full bg-vh-cyan transition-all ${current ? 'w-8' : 'w-0 group-hover:w-4'}"></span>
      <span aria-hidden="true" class="absolute top-full mt-1 px-2 py-1 rounded-md bg-black/90 border border-white/10 text-[10px] font-bold whitespace-nowrap opacity-0 group-hover:opacity-100 pointer-events-none transition-opacity z-20">${guild.name}</span>
    </div>`);
  element.querySelector('.guild-tile').addEventListener('click', () => selectGuild(guild.id, guild.name));
  return element;
}

function addGuildTile() {
  const element = fromHtml(html`
    <div class="flex items-center gap-3">
      <span class="w-px h-8 bg-white/10" aria-hidden="true"></span>
      <button type="button" id="btn-create-guild" title="Nouveau Serveur" aria-label="Nouveau Serveur" class="w-12 h-12 rounded-2xl border-2 border-dashed border-white/20 text-white/50 text-xl flex items-center justify-center hover:border-green-500 hover:text-green-500 transition-colors"><span aria-hidden="true">+</span></button>
    </div>`);
  element.querySelector('button').addEventListener('click', () => showCreateGuildModal());
  return element;
}

/** Loads and draws the guild strip; selects the first guild when none is current. */
export async function loadGuilds() {
  const guilds = await drawGuildStrip();
  const first = guilds?.[0];
  if (first && getCurrentGuildId() == null) selectGuild(first.id, first.name);
}

/**
 * The screen was just built: loads the strip and selects the current guild again, when it is still listed,
 * with the conversation that was open in it; else the first guild.
 */
export async function restoreGuildSelection() {
  const guilds = await drawGuildStrip();
  const first = guilds?.[0];
  if (!first) return;
  const currentId = getCurrentGuildId();
  const current = currentId == null ? null : guilds.find((g) => sameId(g.id, currentId));
  if (current) enterGuild(current.id, current.name, reopenChannels);
  else selectGuild(first.id, first.name);
}

// The guilds drawn, or null when there are none or the load failed (its tile offers to try again).
async function drawGuildStrip() {
  const list = byId('guild-list');
  try {
    const guilds = await getGuilds();
    window.guildsCache = guilds;
    const target = byId('guild-list');
    if (!target) return null;
    target.replaceChildren(...(Array.isArray(guilds) ? guilds : []).map(guildTile), addGuildTile());
    return Array.isArray(guilds) && guilds.length > 0 ? guilds : null;
  } catch (error) {
    console.error('Error loading guilds:', error);
    const target = byId('guild-list') ?? list;
    if (!target) return null;
    const tile = fromHtml(html`
      <div class="group relative flex flex-col items-center">
        <button type="button" id="guild-error-tile" title="Erreur de chargement. Cliquez pour réessayer." aria-label="Erreur de chargement des serveurs : réessayer" class="w-12 h-12 rounded-2xl bg-red-500/20 border border-red-500/40 text-xl flex items-center justify-center hover:bg-red-500/30 transition-colors"><span aria-hidden="true">⚠️</span></button>
        <span aria-hidden="true" class="absolute top-full mt-2 px-2 py-1 rounded-md bg-black/90 border border-red-500/30 text-[10px] font-bold text-red-400 whitespace-nowrap opacity-0 group-hover:opacity-100 pointer-events-none transition-opacity z-20">Erreur serveur</span>
      </div>`);
    tile.querySelector('button').addEventListener('click', () => loadGuilds());
    target.replaceChildren(tile);
    return null;
  }
}

/** Makes a guild current and loads its channels and members. */
export function selectGuild(guildId, guildName) {
  enterGuild(guildId, guildName, loadChannels);
}

// `showChannels(guildId)` loads the channel list and decides which conversation opens with it.
function enterGuild(guildId, guildName, showChannels) {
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
    if (chosen) button?.setAttribute('aria-current', 'true');
    else button?.removeAttribute('aria-current');
    // The bar follows the selection too, so the first guild selected after a load is marked like the others.
    const bar = tile.querySelector('.guild-bar');
    if (bar) {
      bar.classList.remove('w-8', 'w-0', 'group-hover:w-4');
      bar.classList.add(...(chosen ? ['w-8'] : ['w-0', 'group-hover:w-4']));
    }
  }

  renderChannelHeaderActions();
  showChannels(guildId);
  loadMembers(guildId);
  subscribeToGuildStatus(guildId);
}

/** The invite button, and for the guild's owner the delete button. */
export function renderChannelHeaderActions() {
  const box = byId('channel-header-actions');
  if (!box) return;
  const guild = getCurrentGuild();
  const owner = guild?.owner?.id != null && sameId(guild.owner.id, window.user?.id);
  const invite = fromHtml(html`<button type="button" id="btn-invite-member" title="Inviter un membre" aria-label="Inviter un membre" class="w-6 h-6 rounded-md bg-vh-cyan/10 text-vh-cyan text-sm font-black flex items-center justify-center hover:bg-vh-cyan hover:text-black transition-colors"><span aria-hidden="true">+</span></button>`);
  invite.addEventListener('click', () => {
    if (getCurrentGuildId() != null) showInviteModal(window.currentGuildId);
  });
  const parts = [invite];
  if (owner) {
    const remove = fromHtml(html`<button type="button" id="btn-delete-guild" title="Supprimer le serveur" aria-label="Supprimer le serveur" class="w-6 h-6 rounded-md bg-red-500/10 text-red-500 text-xs flex items-center justify-center hover:bg-red-500 hover:text-white transition-colors"><span aria-hidden="true">🗑</span></button>`);
    remove.addEventListener('click', () => {
      if (getCurrentGuildId() != null) confirmDeleteGuild(window.currentGuildId);
    });
    parts.push(remove);
  }
  parts.push(fromHtml(html`<span class="w-4 h-px bg-white/10" aria-hidden="true"></span>`));
  box.replaceChildren(...parts);
}

/** Asks, then creates a guild named after the user; the strip is reloaded on success. */
export function showCreateGuildModal() {
  showConfirmModal('Nouveau Serveur', 'Voulez-vous créer un nouveau serveur Varnholt Social ?', async () => {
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
  showConfirmModal(
    'Supprimer le serveur',
    `Êtes-vous sûr de vouloir supprimer définitivement ${name} ? Cette action est irréversible et supprimera tous les salons et messages.`,
    async () => {
      try {
        await deleteGuild(guildId);
      } catch (error) {
        showNotification(error?.message || 'Erreur lors de la suppression', 'error');
        return;
      }
      showNotification('Serveur supprimé avec succès', 'success');
      if (sameId(guildId, getCurrentGuildId())) {
        setCurrentGuildId(null);
        setCurrentGuild(null);
        setGuildMembers([]);
        // The guild's channels are gone with it: its conversation must not stay open on screen.
        closeConversation();
        byId('channel-list')?.replaceChildren();
        clearMemberList();
        renderChannelHeaderActions();
      }
      await loadGuilds();
    },
  );
}
