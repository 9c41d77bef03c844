// A screen reader hears of a new message in the open conversation, not of each of a burst: the first is read
// with its author and text, the ones that follow within a few seconds are counted and read as one line.
import { createThrottledAnnouncer } from '../core/announcer.js';
import { authorName, sameId } from './social-rules.js';

export const MESSAGE_ANNOUNCE_INTERVAL_MS = 5000;
const SPOKEN_TEXT_MAX = 140;

/** The line read for one message: its author, then its text (cut short) or the mention of an attachment. */
export function messageAnnouncement(message) {
  const text = String(message?.content ?? '').replace(/\s+/g, ' ').trim();
  const body = text ? (text.length > SPOKEN_TEXT_MAX ? `${text.slice(0, SPOKEN_TEXT_MAX)}…` : text) : message?.attachment ? 'pièce jointe' : '';
  const from = `Nouveau message de ${authorName(message?.author ?? {})}`;
  return body ? `${from} : ${body}` : from;
}

export const burstAnnouncement = (count) => (count === 1 ? '1 autre nouveau message' : `${count} autres nouveaux messages`);

const sayThrottled = createThrottledAnnouncer({
  intervalMs: MESSAGE_ANNOUNCE_INTERVAL_MS,
  first: messageAnnouncement,
  many: burstAnnouncement,
});

/** Announces a message just drawn into the open conversation, unless the user wrote it. */
export function announceNewMessage(message) {
  if (sameId(message?.author?.id, window.user?.id)) return;
  sayThrottled(message);
}
