// The member list of the current guild: active members first, each group in the service's order.
import { avatarTile } from '../core/avatar.js';
import { byId, fromHtml, html, setHtml } from '../core/dom.js';
import { errorPane } from '../core/placeholders.js';
import { displayName, initialOf } from '../core/people.js';
import { showProfileViewModal } from './profile.js';
import { getCurrentGuildId, getGuildMembers, setGuildMembers } from './selection.js';
import { groupMembers, presenceDotClasses, sameId } from './social-rules.js';
import { getGuildMembers as fetchGuildMembers } from './social-api.js';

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
    byId('member-list')?.replaceChildren(errorPane({ title: 'Erreur Index', compact: true, onRetry: () => loadMembers(guildId) }));
  }
}

function groupHeading(text) {
  return fromHtml(html`<h3 class="member-group-heading px-4 pt-3 pb-1 text-[9px] font-black uppercase tracking-[0.25em] text-white/50">${text}</h3>`);
}

/** Draws the members of the current guild, active ones first, each group in the service's order. */
export function renderMembers() {
  const list = byId('member-list');
  if (!list) return;
  const members = getGuildMembers();
  if (members.length === 0) {
    setHtml(list, html`<p class="px-4 py-2 text-xs italic text-white/50">Seul au monde...</p>`);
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
  const row = fromHtml(html`
    <button type="button" data-user-id="${user.id}" class="member-row w-full flex items-center gap-3 px-4 py-2 rounded-xl text-left hover:bg-white/5 transition-all ${isOffline ? 'opacity-60 grayscale-[80%] hover:opacity-100 hover:grayscale-0' : ''}">
      <span class="relative shrink-0">
        ${avatarTile(user.avatar, initialOf(name), 'w-8 h-8 rounded-full bg-vh-cyan/10 border border-white/10 text-vh-cyan text-xs font-bold flex items-center justify-center overflow-hidden')}
        <span aria-hidden="true" class="member-dot absolute -bottom-0.5 -right-0.5 w-2.5 h-2.5 rounded-full border-2 border-[#030303] ${presenceDotClasses(user.status, isOffline)}"></span>
      </span>
      <span class="flex flex-col min-w-0">
        <span class="member-name text-xs font-bold uppercase tracking-wider truncate">${name}</span>
        ${user.currentActivity ? html`<span class="text-[9px] text-vh-cyan animate-pulse truncate">${user.currentActivity}</span>` : ''}
      </span>
    </button>`);
  row.addEventListener('click', () => showProfileViewModal(user));
  return row;
}


/** Empties the member list and its count (the guild is gone). */
export function clearMemberList() {
  byId('member-list')?.replaceChildren();
  const count = byId('member-count');
  if (count) count.textContent = '0 connected';
}
