// The chat area of the social screen, and the one owner of its state: which conversation is open (a channel or a
// private one), the stream it listens to, its title, the messages shown, and whether the friends panel covers
// the area. New messages reach the screen only through here.
import { byId, fromHtml, html, raw, setHtml } from '../core/dom.js';
import { emptyState, errorPane } from '../core/placeholders.js';
import { initialOf } from '../core/people.js';
import { ID_PATHS, hasValidIds } from '../core/service-data.js';
import { avatarMarkup, resolveAvatarUrl } from '../core/avatar.js';
import { announceNewMessage } from './message-announcer.js';
import { showProfileViewModal } from './profile.js';
import { conversationKey, conversationStreamReady, subscribeToMessages } from './realtime.js';
import { getCurrentChannelId, getCurrentPrivateUserId, openChannel, openPrivateConversation } from './selection.js';
import { timeLabel } from '../core/format.js';
import { authorName, formatMessageContent, isContinuation, mergeMessages, sameId } from './social-rules.js';
import { getChannelMessages, getPrivateMessages } from './social-api.js';

export { formatMessageContent };

window.currentMessages = window.currentMessages ?? [];

export const COMPOSER_PLACEHOLDER = 'ENTER_COMMAND_OR_MESSAGE...';
const CARD_ACTIVE = ['friend-card-active', 'border-vh-cyan/50', 'bg-vh-cyan/5'];
const CARD_IDLE = ['border-white/5', 'bg-white/[0.02]'];

let showFriends = () => {};

/** Called once by the root: `showFriendsList()` is where a private conversation's back button leads. */
export function configureChatArea({ showFriendsList }) {
  showFriends = showFriendsList;
}

// The friends panel is drawn into the message area. While it shows, nothing the user did not ask for is
// drawn over it: an answer that arrives meanwhile is only kept (a conversation the user opens takes the area
// at once, before its answer, so the panel showing later means it was opened again since).
const panelShowing = () => Boolean(byId('friends-content'));

// Which conversation a load, a send or a stream belongs to: "p:{userId}" or "c:{channelId}".
export const openConversationKey = () => conversationKey(getCurrentChannelId(), getCurrentPrivateUserId());

// Draws the open conversation's title. Kept so that the title can follow when the conversation is drawn
// later over the friends panel (a channel chosen for the user while the panel was shown).
let drawOpenTitle = null;

function setTitle(draw, { now }) {
  drawOpenTitle = draw;
  if (now) draw();
}

function setComposerPlaceholder(text) {
  const input = byId('chat-input');
  if (input) input.placeholder = text;
}

/** Opens a channel's conversation the user chose: it takes the message area at once. */
export function openChannelConversation(channelId, channelName) {
  showChannel(channelId, channelName, true);
}

/**
 * Opens a channel chosen for the user (a guild's first channel, or the one open before the screen was built
 * again): the friends panel, when it shows, stays over the message area and the messages are only kept.
 */
export function followChannel(channelId, channelName) {
  showChannel(channelId, channelName, false);
}

function showChannel(channelId, channelName, takeArea) {
  openChannel(channelId);
  setTitle(() => {
    const title = byId('current-channel-name');
    if (title) title.textContent = channelName ?? '';
  }, { now: takeArea || !panelShowing() });
  setComposerPlaceholder(`Envoyer un message dans #${channelName ?? ''}...`);
  // The stream first: the history is fetched once it is connected, so nothing falls between the two.
  subscribeToMessages(channelId);
  loadConversation(channelId, takeArea);
}

// --- Private conversations ---

/** Marks the friend card of the open private conversation, when the friends panel shows it. */
export function markActiveFriendCard(userId) {
  for (const card of document.querySelectorAll('.friend-card')) {
    const active = sameId(card.dataset.friendId, userId);
    card.classList.remove(...(active ? CARD_IDLE : CARD_ACTIVE));
    card.classList.add(...(active ? CARD_ACTIVE : CARD_IDLE));
  }
}

/** Opens the private conversation with another user. */
export function selectPrivateChat(userId, name) {
  openPrivateConversation(userId);
  setTitle(() => {
    const title = byId('current-channel-name');
    if (!title) return;
    const row = fromHtml(html`
      <span class="flex items-center gap-3">
        <button type="button" title="Retour" aria-label="Retour" class="w-7 h-7 rounded-full bg-white/5 hover:bg-vh-cyan/20 hover:text-vh-cyan flex items-center justify-center text-xs transition-colors">←</button>
        <span class="text-vh-cyan italic uppercase">@${name ?? ''}</span>
        <span class="w-2 h-2 rounded-full bg-green-500" aria-hidden="true"></span>
      </span>`);
    row.querySelector('button').addEventListener('click', () => showFriends());
    title.replaceChildren(row);
  }, { now: true });
  setComposerPlaceholder(`Envoyer un message privé à @${name ?? ''}...`);
  markActiveFriendCard(userId);
  // The stream first: the history is fetched once it is connected, so nothing falls between the two.
  subscribeToMessages(0);
  loadConversation(0, true);
}

/**
 * Leaves the open conversation, channel or private (its guild is gone, or another guild was chosen while a
 * private conversation was open): nothing is open, the title, the composer and the message area go back to
 * their waiting state. The stream stays for the notices it also carries; the messages it still brings
 * belong to no open conversation and are not drawn.
 */
export function closeConversation() {
  if (getCurrentChannelId() == null && getCurrentPrivateUserId() == null) return;
  openChannel(null);
  window.currentMessages = [];
  // The friends panel stays where it is; the closed conversation was not on screen anyway.
  const onPanel = panelShowing();
  setTitle(() => {
    const title = byId('current-channel-name');
    if (title) title.textContent = 'Waiting_For_Input';
  }, { now: !onPanel });
  setComposerPlaceholder(COMPOSER_PLACEHOLDER);
  const area = byId('message-container');
  if (area && !onPanel) setHtml(area, emptyState('💬', 'Sélectionnez un salon ou un ami'));
}

// --- Loading and drawing ---

/** Loads and draws the open conversation (channel id, or 0 with a private conversation open), as the user's choice. */
export function loadMessages(channelId) {
  return loadConversation(channelId, true);
}

/**
 * Loads and draws the open conversation. An answer that arrives after another conversation was opened is
 * dropped; one that finds the friends panel over the area is only kept. `takeArea`: the waiting ring replaces
 * the panel at once (the user chose this conversation).
 */
async function loadConversation(channelId, takeArea) {
  const area = byId('message-container');
  const privateUserId = getCurrentPrivateUserId();
  if (!channelId && privateUserId == null) {
    if (area) setHtml(area, emptyState('💬', 'Sélectionnez un salon ou un ami'));
    return;
  }
  const key = conversationKey(channelId, privateUserId);

  if (area && (takeArea || !panelShowing())) {
    setHtml(area, html`
      <div class="m-auto flex flex-col items-center gap-3">
        <div class="w-10 h-10 rounded-full border-2 border-white/5 border-t-vh-cyan animate-spin"></div>
      </div>`);
  }
  window.currentMessages = [];
  try {
    // The history is asked for once the stream is connected: whatever is published after that comes live,
    // and live messages that arrive before the history are merged with it (each shown once).
    await conversationStreamReady();
    if (key !== openConversationKey()) return;
    const history = await fetchHistory(channelId, privateUserId);
    if (key !== openConversationKey()) return;
    showOrKeep(mergeMessages(history, window.currentMessages));
  } catch (error) {
    console.error('Error loading messages:', error);
    if (key !== openConversationKey() || panelShowing()) return;
    const target = byId('message-container');
    if (!target) return;
    target.replaceChildren(errorPane({
      title: 'Erreur de synchronisation',
      retryLabel: 'Tenter de reconnecter',
      onRetry: () => loadMessages(channelId),
    }));
  }
}

function fetchHistory(channelId, privateUserId) {
  return privateUserId != null ? getPrivateMessages(privateUserId) : getChannelMessages(channelId);
}

// Draws the messages, or only keeps them while the friends panel covers the area.
function showOrKeep(messages) {
  if (panelShowing()) window.currentMessages = messages;
  else renderMessages(messages);
}

/**
 * Fetches the open conversation's history again and merges it with what is shown (the stream reopened
 * after a fault, or opened after the history was loaded). Only a change is drawn; errors are only logged.
 */
export async function catchUpConversation(streamKey) {
  const channelId = getCurrentChannelId();
  const privateUserId = getCurrentPrivateUserId();
  if (channelId == null && privateUserId == null) return;
  const key = conversationKey(channelId, privateUserId);
  if (streamKey !== undefined && streamKey !== key) return;
  try {
    const history = await fetchHistory(channelId, privateUserId);
    if (key !== openConversationKey()) return;
    const shown = Array.isArray(window.currentMessages) ? window.currentMessages : [];
    const merged = mergeMessages(history, shown);
    if (merged.length === shown.length && merged.every((m, i) => m === shown[i])) return;
    showOrKeep(merged);
  } catch (error) {
    console.error('Error loading messages:', error);
  }
}

function attachmentMarkup(attachment) {
  const url = resolveAvatarUrl(attachment);
  if (!url) return '';
  return html`
    <div class="mt-2 max-w-[28rem] rounded-xl overflow-hidden border border-white/10">
      <img src="${url}" alt="" class="msg-attachment block w-full max-h-96 object-cover cursor-zoom-in">
    </div>`;
}

function messageRow(message, index, messages) {
  const author = message?.author ?? {};
  const name = authorName(author);
  const time = timeLabel(message?.createdAt);
  const content = raw(formatMessageContent(message?.content));

  if (isContinuation(messages, index)) {
    return fromHtml(html`
      <div class="message-row message-continuation group relative pl-[72px] mt-1 last:mt-0" data-message-id="${message.id}">
        <span class="msg-time absolute left-0 top-0.5 w-[60px] text-right text-[9px] text-white/50 opacity-0 group-hover:opacity-100 transition-opacity">${time}</span>
        <div class="msg-content text-[13px] leading-relaxed text-white/80 break-words">${content}</div>
        ${attachmentMarkup(message.attachment)}
      </div>`);
  }

  const row = fromHtml(html`
    <div class="message-row group flex mt-5 last:mt-0" data-message-id="${message.id}">
      <div class="w-[72px] shrink-0">
        <button type="button" tabindex="-1" aria-hidden="true" class="msg-avatar w-10 h-10 rounded-full bg-vh-cyan/10 border border-white/10 text-vh-cyan font-bold flex items-center justify-center overflow-hidden hover:ring-2 hover:ring-vh-cyan/40 transition-all">
          ${avatarMarkup(author.avatar, initialOf(name))}
        </button>
      </div>
      <div class="flex-1 min-w-0">
        <div class="flex items-baseline gap-3">
          <button type="button" class="msg-author text-sm font-bold uppercase tracking-wide hover:text-vh-cyan transition-colors">${name}</button>
          <span class="msg-time text-[9px] text-white/50">${time}</span>
        </div>
        <div class="msg-content text-[13px] leading-relaxed text-white/80 break-words">${content}</div>
        ${attachmentMarkup(message.attachment)}
      </div>
    </div>`);
  const openProfile = () => showProfileViewModal(author);
  row.querySelector('.msg-avatar').addEventListener('click', openProfile);
  row.querySelector('.msg-author').addEventListener('click', openProfile);
  return row;
}

// --- Drawing: rows are added and mended, the rows already shown are never drawn again ---

// What the rows in the area stand for: the conversation, the newest-first list (one row per message, in the same
// order) and its ids. It holds only while the area still shows exactly those rows; anything else drawn there
// meanwhile (the waiting ring, an empty notice, the friends panel, an error) makes the next drawing start afresh.
let drawn = null;

/** The drawn record when the area shows the rows of `list` for the open conversation, else null. */
function drawnRows(area, list) {
  if (!drawn || drawn.list !== list || drawn.key !== openConversationKey() || drawn.area !== area) return null;
  const count = list.length;
  if (count === 0 || area.childElementCount !== count) return null;
  if (area.firstElementChild.dataset.messageId !== String(list[0].id)) return null;
  if (area.lastElementChild.dataset.messageId !== String(list[count - 1].id)) return null;
  return drawn;
}

// What a row shows of its message: a row whose message has the same signature and the same grouping is kept.
const signature = (message) =>
  JSON.stringify([message.content ?? null, message.createdAt ?? null, message.author ?? null, message.attachment ?? null]);
const isContinuationRow = (row) => row.classList.contains('message-continuation');

function drawRow(messages, index) {
  const row = messageRow(messages[index], index, messages);
  row.vhSignature = signature(messages[index]);
  return row;
}

/**
 * Draws a newest-first list into the message area (newest at the bottom) and keeps it as the open list. Over
 * rows of the same conversation only what differs changes: rows of messages that stay, unchanged and grouped
 * the same, are kept as they are; the others are added, replaced or removed.
 */
export function renderMessages(messages) {
  const area = byId('message-container');
  if (!area) return;
  // The conversation is on screen now (perhaps in place of the friends panel): its title goes with it.
  drawOpenTitle?.();
  if (!Array.isArray(messages) || messages.length === 0) {
    drawn = null;
    setHtml(area, emptyState('💬', 'Début de l\'historique'));
    return;
  }
  const before = drawnRows(area, window.currentMessages);
  window.currentMessages = messages;
  if (!before) {
    area.replaceChildren(...messages.map((_, index) => drawRow(messages, index)));
  } else {
    const old = new Map();
    for (const row of area.children) old.set(row.dataset.messageId, row);
    const rows = messages.map((message, index) => {
      const id = String(message.id);
      const row = old.get(id);
      if (row && row.vhSignature === signature(message) && isContinuationRow(row) === isContinuation(messages, index)) {
        old.delete(id);
        return row;
      }
      return drawRow(messages, index);
    });
    for (const row of old.values()) row.remove();
    let cursor = area.firstElementChild;
    for (const row of rows) {
      if (row === cursor) cursor = cursor.nextElementSibling;
      else area.insertBefore(row, cursor);
    }
  }
  drawn = { area, key: openConversationKey(), list: messages, ids: new Set(messages.map((m) => String(m.id))) };
}

const timeOf = (message) => {
  const t = new Date(message.createdAt).getTime();
  return Number.isFinite(t) ? t : -Infinity;
};

/**
 * Adds messages to the rows on screen, each in its place by time (after the newer ones; the newest at the
 * bottom), and mends the row drawn below it, which now continues another message. Nothing else is touched.
 * Takes them from the front of `incoming` until `deadline` (on `performance.now()`) has passed, at least one;
 * what is left stays in `incoming`.
 */
function addRows(area, record, incoming, deadline) {
  const list = record.list.slice();
  const ids = record.ids;
  const added = [];
  for (let taken = 0; incoming.length > 0 && (taken === 0 || performance.now() < deadline); taken++) {
    const message = incoming.shift();
    const id = String(message.id);
    if (ids.has(id)) continue;
    added.push(message);
    const at = timeOf(message);
    let index = 0;
    while (index < list.length && timeOf(list[index]) > at) index++;
    list.splice(index, 0, message);
    ids.add(id);
    area.insertBefore(drawRow(list, index), area.children[index] ?? null);
    if (index > 0) {
      const below = area.children[index - 1];
      if (isContinuationRow(below) !== isContinuation(list, index - 1)) below.replaceWith(drawRow(list, index - 1));
    }
  }
  window.currentMessages = list;
  drawn = { ...record, list };
  return added;
}

// Live messages wait for the next frame, so those that arrive within one frame are added together. A frame
// spends at most ROWS_BUDGET_MS adding rows: in a burst the rest waits for the frames after it, in order, so
// the page keeps drawing whatever the burst's size (the engine's own frame already costs tens of ms here).
const ROWS_BUDGET_MS = 8;
let waiting = [];
let frameAsked = false;

function askFrame() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(addWaitingMessages);
}

function addWaitingMessages() {
  frameAsked = false;
  const key = openConversationKey();
  // A message kept for a conversation that was left before this frame is not drawn.
  const incoming = waiting.filter((entry) => entry.key === key).map((entry) => entry.message);
  waiting = [];
  const area = byId('message-container');
  if (!area || incoming.length === 0) return;
  const shown = Array.isArray(window.currentMessages) ? window.currentMessages : [];
  const record = drawnRows(area, shown);
  if (record) {
    addRows(area, record, incoming, performance.now() + ROWS_BUDGET_MS).forEach(announceNewMessage);
    if (incoming.length > 0) {
      waiting = incoming.map((message) => ({ message, key }));
      askFrame();
    }
    return;
  }
  // The area shows something else (nothing yet, the waiting ring, the friends panel): the conversation is drawn.
  const seen = new Set(shown.map((m) => String(m?.id)));
  const fresh = [];
  for (const message of incoming) {
    const id = String(message.id);
    if (seen.has(id)) continue;
    seen.add(id);
    fresh.unshift(message);
  }
  if (fresh.length === 0) return;
  renderMessages([...fresh, ...shown]);
  [...fresh].reverse().forEach(announceNewMessage);  // in their order of arrival
}

/**
 * Adds one message to the open conversation, or signals it on its author's friend card. `streamKey` names
 * the conversation the live stream was opened for: a message from a stream of another conversation (one
 * that was left meanwhile) is never drawn into the open one.
 */
export function handleIncomingMessage(message, streamKey) {
  if (!message) return;
  if (!hasValidIds(message, ID_PATHS.message)) {
    console.warn('Enregistrement ignoré (message) : identifiant invalide', message);
    return;
  }
  if (streamKey !== undefined && streamKey !== openConversationKey()) {
    if (streamKey.startsWith('p:') && !sameId(message.author?.id, window.user?.id)) signalOnFriendCard(message.author?.id);
    return;
  }
  const privateUserId = getCurrentPrivateUserId();
  if (privateUserId != null) {
    const authorId = message.author?.id;
    if (!sameId(authorId, privateUserId) && !sameId(authorId, window.user?.id)) {
      signalOnFriendCard(authorId);
      return;
    }
  }
  if (!byId('message-container')) return;
  waiting.push({ message, key: openConversationKey() });
  askFrame();
}

function signalOnFriendCard(authorId) {
  const card = Array.from(document.querySelectorAll('[data-friend-id]')).find((c) => sameId(c.dataset.friendId, authorId));
  if (!card) return;
  card.classList.add('animate-pulse', 'border-vh-cyan/50');
  const line = card.querySelector('.friend-presence');
  if (line) line.textContent = 'Nouveau message !';
}
