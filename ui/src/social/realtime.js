// Live updates of the social view over the service's Mercure hub: the open conversation with the user's
// notices, and the presence of the selected guild's members. At most one stream of each kind is open; each
// reopens on its own after any fault (live-stream.js) until the page replaces or closes it.
import { SITE_ORIGIN, TOPIC_BASE } from '../core/config.js';
import { openLiveStream } from '../core/live-stream.js';
import { isRecordId } from '../core/service-data.js';
import { getCurrentPrivateUserId, getGuildMembers, setGuildMembers } from './selection.js';

export const HUB_URL = `${SITE_ORIGIN}/.well-known/mercure`;

export const channelTopic = (channelId) => `${TOPIC_BASE}/chat/channel/${channelId}`;
export const privateTopic = (userId) => `${TOPIC_BASE}/chat/private/${userId}`;
export const notificationTopic = (userId) => `${TOPIC_BASE}/user/${userId}/notifications`;
export const guildStatusTopic = (guildId) => `${TOPIC_BASE}/social/guild/${guildId}/status`;

export function hubAddress(topics) {
  return `${HUB_URL}?${topics.map((t) => `topic=${encodeURIComponent(t)}`).join('&')}`;
}

// The private topic is always the signed-in user's own: the hub delivers every private message for them,
// and the messaging module keeps only the open partner's.
export function conversationTopics(channelId, userId, privateUserId) {
  const first = privateUserId != null ? privateTopic(userId) : channelTopic(channelId);
  return [first, notificationTopic(userId)];
}

let messageStream = null;
let guildStatusStream = null;

// The views register these, so this module depends on no view.
let messageHandler = null;
let membersRenderer = null;
let conversationCatchUp = null;
let membersReloader = null;

export function setMessageHandler(fn) {
  messageHandler = typeof fn === 'function' ? fn : null;
}

export function setMembersRenderer(fn) {
  membersRenderer = typeof fn === 'function' ? fn : null;
}

/**
 * Called when the conversation stream opens and no history load was waiting for it (a reconnection, or a
 * first opening that came after the history): the view fetches the history again and merges it, so a
 * message published while no stream was open is not lost even when the hub no longer knows it.
 */
export function setConversationCatchUp(fn) {
  conversationCatchUp = typeof fn === 'function' ? fn : null;
}

/** Called with the guild id when the presence stream reopens: changes made meanwhile are loaded again. */
export function setMembersReloader(fn) {
  membersReloader = typeof fn === 'function' ? fn : null;
}

/** The key of the conversation a stream was opened for: "p:{partner id}" or "c:{channel id}". */
export function conversationKey(channelId, privateUserId) {
  return privateUserId != null ? `p:${privateUserId}` : `c:${channelId}`;
}

export const getMessageStream = () => messageStream;
export const getGuildStatusStream = () => guildStatusStream;

const signedInUserId = () => window.user?.id ?? null;
// A stream of a signed-out page stops instead of reconnecting (its hub would refuse it with a 401 anyway).
const stillSignedIn = () => signedInUserId() != null;

function handleConversationEvent(event, key) {
  try {
    const data = JSON.parse(event.data);
    console.log('Mercure event received:', data);
    switch (data?.type) {
      case 'message':
        if (messageHandler) messageHandler(data.message, key);
        break;
      case 'invitation':
        window.showNotification(`Nouvelle invitation de ${data.inviter} pour rejoindre ${data.guild}`, 'info');
        break;
      case 'friend_request':
        window.showNotification(`Nouvelle demande d'ami de ${data.sender}`, 'info');
        break;
      default:
        break;
    }
  } catch (error) {
    console.error('Error parsing Mercure message:', error);
  }
}

export function subscribeToMessages(channelId) {
  if (messageStream) {
    messageStream.close();
    messageStream = null;
  }
  const userId = signedInUserId();
  // Without a signed-in user the hub would refuse every topic anyway.
  if (userId == null) return null;

  const privateUserId = getCurrentPrivateUserId();
  const topics = conversationTopics(channelId, userId, privateUserId);
  // Messages are handed over with the conversation this stream was opened for, so one that arrives after
  // another conversation was opened is not drawn into it.
  const key = conversationKey(channelId, privateUserId);
  messageStream = openLiveStream(hubAddress(topics), {
    onMessage: (event) => handleConversationEvent(event, key),
    onOpen: ({ awaited }) => {
      if (!awaited && conversationCatchUp) conversationCatchUp(key);
    },
    onError: (error) => console.error('Mercure Error:', error),
    mayReconnect: stillSignedIn,
  });
  return messageStream;
}

/** How long a history load waits for the conversation stream before it goes ahead without it. */
export const STREAM_WAIT_MS = 4000;

/**
 * Resolves once the open conversation's stream is connected (true), or has failed or is slow (false). A
 * history fetched after this misses nothing: what is published later comes on the stream. When the stream
 * was not open yet, its opening later triggers the catch-up instead.
 */
export function conversationStreamReady(timeoutMs = STREAM_WAIT_MS) {
  return messageStream ? messageStream.whenOpen(timeoutMs) : Promise.resolve(false);
}

export function subscribeToGuildStatus(guildId) {
  if (guildStatusStream) {
    guildStatusStream.close();
    guildStatusStream = null;
  }
  guildStatusStream = openLiveStream(hubAddress([guildStatusTopic(guildId)]), {
    onMessage: (event) => {
      let update;
      try {
        update = JSON.parse(event.data);
      } catch {
        return;
      }
      applyMemberUpdate(update);
    },
    onOpen: ({ again }) => {
      if (again && membersReloader) membersReloader(guildId);
    },
    mayReconnect: stillSignedIn,
  });
  return guildStatusStream;
}

export function applyMemberUpdate(update) {
  if (!update || !isRecordId(update.id)) return;
  const members = getGuildMembers();
  const index = members.findIndex((m) => m?.user?.id != null && String(m.user.id) === String(update.id));
  if (index < 0) return;
  const member = members[index];
  const next = members.slice();
  next[index] = { ...member, user: { ...member.user, ...update } };
  setGuildMembers(next);
  if (membersRenderer) membersRenderer();
}

// Sign-out closes both streams, so a signed-out page neither holds the old session's topics open nor
// shows notices meant for the previous user.
export function closeRealtimeStreams() {
  if (messageStream) messageStream.close();
  if (guildStatusStream) guildStatusStream.close();
  messageStream = null;
  guildStatusStream = null;
}
