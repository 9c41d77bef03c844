// The composer under the chat area: its height, sending, file upload with its bar, and the emoji picker.
import { SITE_ORIGIN } from '../core/config.js';
import { byId, fromHtml, html } from '../core/dom.js';
import { popup, popupParent, pressedWithin } from '../core/popup.js';
import { imageAddress } from '../core/service-data.js';
import { handleIncomingMessage, openConversationKey } from './chat-area.js';
import { conversationKey } from './realtime.js';
import { getCurrentChannelId, getCurrentPrivateUserId } from './selection.js';
import { EMOJIS, insertAtSelection } from './social-rules.js';
import { sendChannelMessage, sendPrivateMessage, uploadChatFile } from './social-api.js';

const COMPOSER_MAX_REM = 15;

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

const emojiPicker = popup('emoji-picker');

/** Opens the emoji picker above the composer, or closes it. */
export function toggleEmojiPicker() {
  if (byId('emoji-picker')) {
    emojiPicker.close();
    return;
  }
  const picker = fromHtml(html`
    <div id="emoji-picker" role="menu" aria-label="Emoji" class="fixed bottom-20 right-4 z-50 p-3 rounded-2xl bg-[#111111] border border-white/10 shadow-2xl grid grid-cols-6 gap-1">
      ${EMOJIS.map((emoji) => html`<button type="button" role="menuitem" class="emoji-choice w-9 h-9 rounded-lg text-xl flex items-center justify-center hover:bg-white/10 transition-colors">${emoji}</button>`)}
    </div>`);
  picker.querySelectorAll('.emoji-choice').forEach((button, index) => {
    button.addEventListener('click', () => insertEmoji(EMOJIS[index]));
  });
  popupParent().appendChild(picker);
  emojiPicker.closeOnOutsidePress(picker, pressedWithin('#btn-emoji'));
  emojiPicker.driveByKeyboard(picker, byId('btn-emoji'));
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
