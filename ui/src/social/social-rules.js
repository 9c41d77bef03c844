// Rules of the social views that need no page: names, message grouping and formatting, member groups,
// menu placement and caret arithmetic. Kept apart so they can be checked without drawing anything.
import { emailLocalPart } from '../core/people.js';

/** A message author's name: messages never fall back to the e-mail. */
export function authorName(author) {
  return author?.username || 'Utilisateur';
}

export const sameId = (a, b) => a != null && b != null && String(a) === String(b);

/** The friend in a friendship record: whichever party is not the signed-in user. */
export function friendOf(friendship, myId) {
  const { sender, receiver } = friendship ?? {};
  return sameId(sender?.id, myId) ? receiver : sender;
}

// --- Messages ---

/**
 * The messages of several lists of one conversation, each once (by id), newest first. Used where the
 * history and live messages meet: a message may be in both, or only in one of them.
 */
export function mergeMessages(...lists) {
  const seen = new Set();
  const all = [];
  for (const list of lists) {
    for (const message of Array.isArray(list) ? list : []) {
      if (message == null) continue;
      const key = String(message.id);
      if (seen.has(key)) continue;
      seen.add(key);
      all.push(message);
    }
  }
  const time = (message) => {
    const t = new Date(message.createdAt).getTime();
    return Number.isFinite(t) ? t : -Infinity;
  };
  return all
    .map((message, index) => ({ message, index, at: time(message) }))
    .sort((a, b) => (b.at - a.at) || (a.index - b.index))
    .map((entry) => entry.message);
}

export const CONTINUATION_MS = 5 * 60 * 1000;

/**
 * Whether message i of a newest-first list continues the message drawn above it (element i + 1): same
 * author, and less than five minutes apart in either direction.
 */
export function isContinuation(messages, i) {
  const current = messages[i];
  const above = messages[i + 1];
  if (!current || !above) return false;
  if (!sameId(current.author?.id, above.author?.id)) return false;
  const gap = Math.abs(new Date(current.createdAt).getTime() - new Date(above.createdAt).getTime());
  return Number.isFinite(gap) && gap < CONTINUATION_MS;
}

const MESSAGE_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };

// Applied in this order over the whole escaped text. Every span is the shortest possible and stays on one
// line. The class lists carry none of the marker characters (* _ ~ ` [ ] ( )), so a later rule can never
// match inside markup an earlier rule produced.
const INLINE_RULES = [
  [/\*\*\*([^\n]+?)\*\*\*/g, '<strong class="font-extrabold text-vh-cyan italic">$1</strong>'],
  [/\*\*([^\n]+?)\*\*/g, '<strong class="font-extrabold text-vh-cyan">$1</strong>'],
  [/\*([^\n]+?)\*/g, '<em class="italic text-white/90">$1</em>'],
  [/__([^\n]+?)__/g, '<span class="underline decoration-vh-cyan/50">$1</span>'],
  [/~~([^\n]+?)~~/g, '<span class="line-through opacity-30">$1</span>'],
  [/`([^\n]+?)`/g, '<code class="font-mono text-[11px] text-vh-cyan bg-black/60 rounded px-1.5 py-0.5 border border-white/10">$1</code>'],
  [/^&gt; (.*)$/gm, '<blockquote class="border-l-4 border-vh-cyan/20 pl-3 italic text-white/50">$1</blockquote>'],
  // The target may hold no "<": a target that an earlier rule turned into markup is not a plain address.
  [/\[([^\]\n]+?)\]\((https?:\/\/[^)\s<]+?)\)/g, '<a href="$2" target="_blank" rel="noopener noreferrer" class="text-vh-cyan font-bold hover:underline">$1</a>'],
];

/** Message text as markup: escaped first, then the formatting rules, then line breaks. */
export function formatMessageContent(text) {
  if (text === null || text === undefined || text === '') return '';
  let out = String(text).replace(/[&<>"']/g, (c) => MESSAGE_ENTITIES[c]);
  for (const [pattern, replacement] of INLINE_RULES) out = out.replace(pattern, replacement);
  return out.replace(/\r?\n/g, '<br>');
}

// --- Members ---

/** Splits members by presence, keeping the service's order: anything but "offline" (or none) is active. */
export function groupMembers(members) {
  const active = [];
  const offline = [];
  for (const member of members ?? []) {
    (member?.user?.status === 'offline' ? offline : active).push(member);
  }
  return { active, offline };
}

const DOT_LOOK = {
  online: 'bg-green-500 shadow-[0_0_8px_rgba(34,197,94,0.6)]',
  idle: 'bg-yellow-500 shadow-[0_0_8px_rgba(234,179,8,0.6)]',
  dnd: 'bg-red-500 shadow-[0_0_8px_rgba(239,68,68,0.6)]',
  offline: 'bg-gray-500',
};

/** Classes of a member's presence dot; an unknown presence follows the group it is drawn in. */
export function presenceDotClasses(status, inOfflineGroup) {
  return DOT_LOOK[status] ?? (inOfflineGroup ? DOT_LOOK.offline : DOT_LOOK.online);
}

// --- Guilds ---

/** The name of a guild created by this user: "Serveur de " and the user's name. */
export function newGuildName(user) {
  return `Serveur de ${user?.username || emailLocalPart(user?.email)}`;
}

/** The first two characters of a guild's name, shown on a tile without icon. */
export function guildInitials(name) {
  return Array.from(String(name ?? '')).slice(0, 2).join('');
}

// --- Friends ---

/** Where the friend menu opens: at the pointer, but never closer than 270 px / 400 px to the right/bottom edge. */
export function friendMenuPosition(x, y, innerWidth, innerHeight) {
  return { left: Math.min(x, innerWidth - 270), top: Math.min(y, innerHeight - 400) };
}

/** The text shown for a failed load of the friends panel. */
export function panelErrorText(message) {
  const text = String(message ?? '');
  return text.includes('Unexpected token') ? 'Réponse invalide du serveur (JSON attendu)' : text;
}

/** The text shown under the add-friend input for a failed request. */
export function friendRequestErrorText(message) {
  const text = String(message ?? '');
  return text.includes('Unexpected token') ? 'Erreur de chargement (Réponse invalide)' : text;
}

// --- Composer ---

export const EMOJIS = ['😀', '😂', '😍', '🔥', '🚀', '✨', '👍', '🎮', '💻', '🎨', '🎉', '❤️', '🤔', '👀', '✅', '❌', '🤖', '⚡'];

/**
 * Replaces the selection [start, end) of a text by an insertion; the caret goes right after it. Positions are
 * UTF-16 code units, as text areas count them.
 */
export function insertAtSelection(value, start, end, insertion) {
  const text = String(value ?? '');
  const from = Math.max(0, Math.min(start ?? text.length, text.length));
  const to = Math.max(from, Math.min(end ?? from, text.length));
  return { value: text.slice(0, from) + insertion + text.slice(to), caret: from + insertion.length };
}
