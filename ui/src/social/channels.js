// The channel list of the current guild, and the choice of a channel (by the user, or for the user when a guild
// is chosen or the screen is built again).
import { byId, fromHtml, html, setHtml } from '../core/dom.js';
import { errorPane } from '../core/placeholders.js';
import { followChannel, openChannelConversation } from './chat-area.js';
import { getCurrentChannelId, getCurrentGuildId } from './selection.js';
import { sameId } from './social-rules.js';
import { getGuildChannels } from './social-api.js';

const CHANNEL_ACTIVE = ['bg-vh-cyan/10', 'border-vh-cyan/30', 'text-vh-cyan', 'shadow-[inset_0_0_12px_rgba(0,229,255,0.15)]'];
const CHANNEL_MUTED = ['text-white/50', 'hover:text-white', 'hover:bg-white/5'];
const CHANNEL_SELECTED = ['bg-white/10', 'text-white', 'shadow-inner'];

function channelRow(channel) {
  const active = sameId(channel.id, getCurrentChannelId());
  const look = active ? CHANNEL_ACTIVE : CHANNEL_MUTED;
  const element = fromHtml(html`
    <button type="button" data-channel-id="${channel.id}" ${active ? html`aria-current="true"` : ''} class="channel-row w-full flex items-center gap-3 px-4 py-2.5 rounded-xl border border-transparent text-left text-xs font-bold transition-all ${look.join(' ')}">
      <span class="text-vh-cyan/60 font-black" aria-hidden="true">#</span><span class="uppercase tracking-widest truncate">${channel.name}</span>
    </button>`);
  element.addEventListener('click', () => selectChannel(channel.id, channel.name));
  return element;
}

/** Loads and draws the channel list of a guild; opens its first channel when none is open. */
export function loadChannels(guildId) {
  return fetchChannels(guildId, (channels, currentId) => (currentId == null ? channels[0] : null));
}

/** As loadChannels, for a screen just built: the channel open before is opened again (the first when it is gone). */
export function reopenChannels(guildId) {
  return fetchChannels(guildId, (channels, currentId) => (
    currentId == null ? channels[0] : channels.find((c) => sameId(c.id, currentId)) ?? channels[0]));
}

// `channelToFollow(channels, currentChannelId)` names the channel opened for the user, or null for none.
async function fetchChannels(guildId, channelToFollow) {
  const list = byId('channel-list');
  if (list) {
    setHtml(list, html`
      <div class="flex flex-col gap-2 px-2 py-1 animate-pulse" aria-hidden="true">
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
      setHtml(target, html`<p class="px-4 py-2 text-xs italic text-white/50">Aucun salon</p>`);
      return;
    }
    target.replaceChildren(...channels.map(channelRow));
    const follow = channelToFollow(channels, getCurrentChannelId());
    if (follow) {
      markChannelRow(follow.id);
      followChannel(follow.id, follow.name);
    }
  } catch (error) {
    console.error('Error loading channels:', error);
    if (!sameId(guildId, getCurrentGuildId())) return;
    byId('channel-list')?.replaceChildren(errorPane({ title: 'Erreur Salons', compact: true, onRetry: () => loadChannels(guildId) }));
  }
}

/** Makes a channel the user chose current and opens its conversation. */
export function selectChannel(channelId, channelName) {
  markChannelRow(channelId);
  openChannelConversation(channelId, channelName);
}

function markChannelRow(channelId) {
  for (const row of document.querySelectorAll('#channel-list [data-channel-id]')) {
    if (sameId(row.dataset.channelId, channelId)) {
      row.classList.remove(...CHANNEL_MUTED, ...CHANNEL_ACTIVE);
      row.classList.add(...CHANNEL_SELECTED);
      row.setAttribute('aria-current', 'true');
    } else {
      row.classList.remove(...CHANNEL_SELECTED, ...CHANNEL_ACTIVE);
      row.classList.add(...CHANNEL_MUTED);
      row.removeAttribute('aria-current');
    }
  }
}
