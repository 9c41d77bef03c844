// The chat area of the social screen: private conversations, loading and drawing messages, the composer
// (sending, keys, file upload, emoji picker) and the one place where new messages are added to the screen.
import { byId, fromHtml, html, raw, setHtml } from '../core/dom.js';
import { showFriendsList } from './friends.js';
import { resolveAvatarUrl } from './profile.js';
import { conversationKey, conversationStreamReady, subscribeToMessages } from './realtime.js';
import { ID_PATHS, hasValidIds, imageAddress } from '../core/service-data.js';
import { SITE_ORIGIN } from '../core/config.js';
import {
  getCurrentChannelId, getCurrentPrivateUserId, openChannel, openPrivateConversation,
} from './selection.js';
import {
  EMOJIS, authorName, formatMessageContent, initialOf, insertAtSelection, isContinuation, mergeMessages, sameId, timeLabel,
} from './social-rules.js';
import { getChannelMessages, getPrivateMessages, sendChannelMessage, sendPrivateMessage, uploadChatFile } from './social-api.js';

export { formatMessageContent };

window.currentMessages = window.currentMessages ?? [];

const COMPOSER_PLACEHOLDER = 'ENTER_COMMAND_OR_MESSAGE...';
const COMPOSER_MAX_REM = 15;
const CARD_ACTIVE = ['friend-card-active', 'border-vh-cyan/50', 'bg-vh-cyan/5'];
const CARD_IDLE = ['border-white/5', 'bg-white/[0.02]'];

// Counts every time the friends panel is drawn over the message area; a load that started before the
// panel appeared keeps its answer without drawing it over the panel.
let panelDraws = 0;
export function notePanelDrawn() {
  panelDraws += 1;
}
const panelShowing = () => Boolean(byId('friends-content'));

// Which conversation a load, a send or a stream belongs to: "p:{userId}" or "c:{channelId}".
const openConversationKey = () => conversationKey(getCurrentChannelId(), getCurrentPrivateUserId());

function emptyState(icon, text) {
  return html`
    <div class="opacity-20 m-auto flex flex-col items-center gap-3 text-center select-none">
      <span class="text-5xl">${icon}</span>
      <p class="text-xs font-black uppercase tracking-[0.3em]">${text}</p>
    </div>`;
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

// Draws the title of the open conversation. Kept so that the title can follow when the conversation is drawn
// later over the friends panel (a channel chosen automatically while the panel was shown).
let drawOpenTitle = null;

/** Sets how the open conversation's title is drawn; draws it now unless `now` is false. */
export function setConversationTitle(draw, { now = true } = {}) {
  drawOpenTitle = draw;
  if (now) draw();
}

/** Opens the private conversation with another user. */
export function selectPrivateChat(userId, name) {
  openPrivateConversation(userId);
  setConversationTitle(() => {
    const title = byId('current-channel-name');
    if (!title) return;
    const row = fromHtml(html`
      <span class="flex items-center gap-3">
        <button type="button" title="Retour" class="w-7 h-7 rounded-full bg-white/5 hover:bg-vh-cyan/20 hover:text-vh-cyan flex items-center justify-center text-xs transition-colors">←</button>
        <span class="text-vh-cyan italic uppercase">@${name ?? ''}</span>
        <span class="w-2 h-2 rounded-full bg-green-500"></span>
      </span>`);
    row.querySelector('button').addEventListener('click', () => showFriendsList());
    title.replaceChildren(row);
  });
  const input = byId('chat-input');
  if (input) input.placeholder = `Envoyer un message privé à @${name ?? ''}...`;
  markActiveFriendCard(userId);
  // The stream first: the history is fetched once it is connected, so nothing falls between the two.
  subscribeToMessages(0);
  loadMessages(0);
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
  setConversationTitle(() => {
    const title = byId('current-channel-name');
    if (title) title.textContent = 'Waiting_For_Input';
  }, { now: !onPanel });
  const input = byId('chat-input');
  if (input) input.placeholder = COMPOSER_PLACEHOLDER;
  const area = byId('message-container');
  if (area && !onPanel) setHtml(area, emptyState('💬', 'Sélectionnez un salon ou un ami'));
}

// --- Loading and drawing ---

/**
 * Loads and draws the open conversation (channel id, or 0 with a private conversation open). An answer
 * that arrives after another conversation was opened is dropped. `keepPanel`: a selection the user did not
 * make leaves the friends panel on screen and only keeps the messages.
 */
export async function loadMessages(channelId, options = {}) {
  const area = byId('message-container');
  const privateUserId = getCurrentPrivateUserId();
  if (!channelId && privateUserId == null) {
    if (area) setHtml(area, emptyState('💬', 'Sélectionnez un salon ou un ami'));
    return;
  }
  const key = conversationKey(channelId, privateUserId);
  const drawsAtStart = panelDraws;
  const keepsPanel = () => (options.keepPanel && panelShowing()) || (panelDraws !== drawsAtStart && panelShowing());

  if (area && !keepsPanel()) {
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
    const history = privateUserId != null ? await getPrivateMessages(privateUserId) : await getChannelMessages(channelId);
    if (key !== openConversationKey()) return;
    const messages = mergeMessages(history, window.currentMessages);
    if (keepsPanel()) {
      window.currentMessages = messages;
      return;
    }
    renderMessages(messages);
  } catch (error) {
    console.error('Error loading messages:', error);
    if (key !== openConversationKey() || keepsPanel()) return;
    const target = byId('message-container');
    if (!target) return;
    const pane = fromHtml(html`
      <div class="m-auto flex flex-col items-center gap-3 text-center">
        <span class="text-4xl">⚠️</span>
        <p class="text-xs font-black uppercase tracking-[0.3em] text-red-400">Erreur de synchronisation</p>
        <button type="button" class="px-4 py-2 rounded-lg border border-vh-cyan/30 text-[10px] font-bold uppercase tracking-widest text-vh-cyan hover:bg-vh-cyan/10">Tenter de reconnecter</button>
      </div>`);
    pane.querySelector('button').addEventListener('click', () => loadMessages(channelId));
    target.replaceChildren(pane);
  }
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
    const history = privateUserId != null ? await getPrivateMessages(privateUserId) : await getChannelMessages(channelId);
    if (key !== openConversationKey()) return;
    const shown = Array.isArray(window.currentMessages) ? window.currentMessages : [];
    const merged = mergeMessages(history, shown);
    if (merged.length === shown.length && merged.every((m, i) => m === shown[i])) return;
    if (panelShowing()) {
      window.currentMessages = merged;
      return;
    }
    renderMessages(merged);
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
        <span class="msg-time absolute left-0 top-0.5 w-[60px] text-right text-[9px] text-white/30 opacity-0 group-hover:opacity-100 transition-opacity">${time}</span>
        <div class="msg-content text-[13px] leading-relaxed text-white/80 break-words">${content}</div>
        ${attachmentMarkup(message.attachment)}
      </div>`);
  }

  const picture = resolveAvatarUrl(author.avatar);
  const row = fromHtml(html`
    <div class="message-row group flex mt-5 last:mt-0" data-message-id="${message.id}">
      <div class="w-[72px] shrink-0">
        <button type="button" class="msg-avatar w-10 h-10 rounded-full bg-vh-cyan/10 border border-white/10 text-vh-cyan font-bold flex items-center justify-center overflow-hidden hover:ring-2 hover:ring-vh-cyan/40 transition-all">
          ${picture ? html`<img src="${picture}" alt="" class="w-full h-full object-cover">` : initialOf(name)}
        </button>
      </div>
      <div class="flex-1 min-w-0">
        <div class="flex items-baseline gap-3">
          <button type="button" class="msg-author text-sm font-bold uppercase tracking-wide hover:text-vh-cyan transition-colors">${name}</button>
          <span class="msg-time text-[9px] text-white/30">${time}</span>
        </div>
        <div class="msg-content text-[13px] leading-relaxed text-white/80 break-words">${content}</div>
        ${attachmentMarkup(message.attachment)}
      </div>
    </div>`);
  const openProfile = () => window.showProfileViewModal(author);
  row.querySelector('.msg-avatar').addEventListener('click', openProfile);
  row.querySelector('.msg-author').addEventListener('click', openProfile);
  return row;
}

/** Draws a newest-first list into the message area (newest at the bottom) and keeps it as the open list. */
export function renderMessages(messages) {
  const area = byId('message-container');
  if (!area) return;
  // The conversation is on screen now (perhaps in place of the friends panel): its title goes with it.
  drawOpenTitle?.();
  if (!Array.isArray(messages) || messages.length === 0) {
    setHtml(area, emptyState('💬', 'Début de l\'historique'));
    return;
  }
  window.currentMessages = messages;
  area.replaceChildren(...messages.map((message, index) => messageRow(message, index, messages)));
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
  const area = byId('message-container');
  if (!area) return;
  if (area.querySelector('.opacity-20')) area.replaceChildren();
  const shown = Array.isArray(window.currentMessages) ? window.currentMessages : [];
  if (shown.some((m) => sameId(m?.id, message.id))) return;
  renderMessages([message, ...shown]);
}

function signalOnFriendCard(authorId) {
  const card = Array.from(document.querySelectorAll('[data-friend-id]')).find((c) => sameId(c.dataset.friendId, authorId));
  if (!card) return;
  card.classList.add('animate-pulse', 'border-vh-cyan/50');
  const line = card.querySelector('.friend-presence');
  if (line) line.textContent = 'Nouveau message !';
}

// --- Composer ---

// Measuring the composer in place means setting its height to auto and reading it back: a layout of the whole
// chat column, every message row included, on every key. A hidden twin outside the page's flow takes the text
// instead, so a key lays out only the twin, and the composer's height (and with it the column) changes only
// when its number of lines does.
let composerTwin = null;

function measuringTwin(input) {
  if (!composerTwin?.isConnected) {
    composerTwin = document.createElement('textarea');
    composerTwin.setAttribute('aria-hidden', 'true');
    composerTwin.tabIndex = -1;
    composerTwin.style.cssText =
      'position:fixed;left:-10000px;top:0;visibility:hidden;pointer-events:none;height:auto;min-height:0;max-height:none;contain:none';
    document.body.appendChild(composerTwin);
  }
  if (composerTwin.className !== input.className) composerTwin.className = input.className;
  composerTwin.rows = input.rows;
  const width = `${input.offsetWidth}px`;
  if (composerTwin.style.width !== width) composerTwin.style.width = width;
  if (composerTwin.value !== input.value) composerTwin.value = input.value;
  return composerTwin;
}

/** Fits the composer's height to its content, up to 15rem; beyond that it scrolls. */
export function fitComposer(input) {
  if (!input) return;
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const height = `${Math.min(measuringTwin(input).scrollHeight, COMPOSER_MAX_REM * rem)}px`;
  if (input.style.height !== height) input.style.height = height;
}

/** Sends the composer's text to the open conversation; the text comes back into the composer on failure. */
export async function sendMessage() {
  const input = byId('chat-input');
  const button = byId('btn-send-message');
  if (!input) return;
  const text = input.value.trim();
  const channelId = getCurrentChannelId();
  const privateUserId = getCurrentPrivateUserId();
  if (!text || (channelId == null && privateUserId == null)) return;

  const key = conversationKey(channelId, privateUserId);
  input.value = '';
  fitComposer(input);
  if (button) {
    button.disabled = true;
    button.classList.add('opacity-50', 'animate-pulse');
  }
  try {
    const sent = privateUserId != null
      ? await sendPrivateMessage(privateUserId, text)
      : await sendChannelMessage(channelId, text);
    // Added only to the conversation it was sent to: another one may have been opened meanwhile.
    if (sent && key === openConversationKey()) handleIncomingMessage(sent);
  } catch (error) {
    console.error('Erreur envoi message:', error);
    const target = byId('chat-input');
    if (target) {
      target.value = text;
      fitComposer(target);
    }
  } finally {
    const target = byId('btn-send-message');
    if (target) {
      target.disabled = false;
      target.classList.remove('opacity-50', 'animate-pulse');
    }
  }
}

const PROGRESS_TICK_MS = 100;
const UPLOAD_GLOW = 'shadow-[0_0_10px_#00e5ff]';
const PROGRESS_RESET_MS = 1000;
export const UPLOAD_NO_ADDRESS_TEXT = 'Envoi du fichier impossible : le serveur n\'a pas donné d\'adresse utilisable.';

/** Uploads the input's first file and posts it into the current channel, with an estimated progress bar. */
export async function handleFileUpload(fileInput) {
  const file = fileInput?.files?.[0];
  const channelId = getCurrentChannelId();
  if (!file || channelId == null) {
    if (fileInput) fileInput.value = '';
    return;
  }
  const bar = () => byId('upload-progress');
  // The bar's glow is there only while the bar is: a blurred shadow, even of an empty bar, is painted again
  // under every key typed in the composer.
  const setWidth = (percent) => {
    const element = bar();
    if (!element) return;
    element.style.width = `${percent}%`;
    element.classList.toggle(UPLOAD_GLOW, percent > 0);
  };
  setWidth(0);
  let progress = 0;
  // The upload reports no progress of its own: the bar advances by chance up to 90 % and waits there.
  const timer = setInterval(() => {
    progress += Math.random() * 30;
    setWidth(Math.min(progress, 90));
    if (progress > 90) clearInterval(timer);
  }, PROGRESS_TICK_MS);
  try {
    let url;
    try {
      url = await uploadChatFile(file);
    } finally {
      clearInterval(timer);
      setWidth(100);
    }
    // An answer without an address the page could show would post an empty message: say so, post nothing.
    if (!imageAddress(SITE_ORIGIN, url)) {
      console.error('Upload error:', url);
      window.showNotification(UPLOAD_NO_ADDRESS_TEXT, 'error');
      setWidth(0);
      return;
    }
    await sendChannelMessage(channelId, '', url);
    setTimeout(() => setWidth(0), PROGRESS_RESET_MS);
  } catch (error) {
    console.error('Upload error:', error);
    setWidth(0);
  } finally {
    // The same file can be chosen again.
    fileInput.value = '';
  }
}

let closePickerOnOutsidePress = null;

function removeEmojiPicker() {
  byId('emoji-picker')?.remove();
  if (closePickerOnOutsidePress) {
    document.removeEventListener('mousedown', closePickerOnOutsidePress, true);
    closePickerOnOutsidePress = null;
  }
}

/** Opens the emoji picker above the composer, or closes it. */
export function toggleEmojiPicker() {
  if (byId('emoji-picker')) {
    removeEmojiPicker();
    return;
  }
  const picker = fromHtml(html`
    <div id="emoji-picker" class="fixed bottom-20 right-4 z-50 p-3 rounded-2xl bg-[#111111] border border-white/10 shadow-2xl grid grid-cols-6 gap-1">
      ${EMOJIS.map((emoji) => html`<button type="button" class="emoji-choice w-9 h-9 rounded-lg text-xl flex items-center justify-center hover:bg-white/10 transition-colors">${emoji}</button>`)}
    </div>`);
  picker.querySelectorAll('.emoji-choice').forEach((button, index) => {
    button.addEventListener('click', () => insertEmoji(EMOJIS[index]));
  });
  document.body.appendChild(picker);
  closePickerOnOutsidePress = (event) => {
    if (picker.contains(event.target)) return;
    if (event.target instanceof Element && event.target.closest('#btn-emoji')) return;
    removeEmojiPicker();
  };
  document.addEventListener('mousedown', closePickerOnOutsidePress, true);
}

/** Replaces the composer's selection by an emoji and puts the caret right after it. */
export function insertEmoji(emoji) {
  const input = byId('chat-input');
  if (!input) return;
  const { value, caret } = insertAtSelection(input.value, input.selectionStart, input.selectionEnd, String(emoji));
  input.value = value;
  input.focus();
  input.setSelectionRange(caret, caret);
  fitComposer(input);
}
