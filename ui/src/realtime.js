// Live updates of the social view over the service's Mercure hub: the open conversation with the user's
// notices, and the presence of the selected guild's members. At most one stream of each kind is open.
import { SITE_ORIGIN, TOPIC_BASE } from './config.js';
import { getCurrentPrivateUserId, getGuildMembers, setGuildMembers } from './social-state.js';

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

export function setMessageHandler(fn) {
  messageHandler = typeof fn === 'function' ? fn : null;
}

export function setMembersRenderer(fn) {
  membersRenderer = typeof fn === 'function' ? fn : null;
}

export const getMessageStream = () => messageStream;
export const getGuildStatusStream = () => guildStatusStream;

const signedInUserId = () => window.user?.id ?? null;

function handleConversationEvent(event) {
  try {
    const data = JSON.parse(event.data);
    console.log('Mercure event received:', data);
    switch (data?.type) {
      case 'message':
        if (messageHandler) messageHandler(data.message);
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

  const topics = conversationTopics(channelId, userId, getCurrentPrivateUserId());
  messageStream = new EventSource(hubAddress(topics), { withCredentials: true });
  messageStream.onmessage = handleConversationEvent;
  // Reconnection is the event source's own; the page only records the fault.
  messageStream.onerror = (error) => console.error('Mercure Error:', error);
  return messageStream;
}

export function subscribeToGuildStatus(guildId) {
  if (guildStatusStream) {
    guildStatusStream.close();
    guildStatusStream = null;
  }
  guildStatusStream = new EventSource(hubAddress([guildStatusTopic(guildId)]), { withCredentials: true });
  guildStatusStream.onmessage = (event) => {
    let update;
    try {
      update = JSON.parse(event.data);
    } catch {
      return;
    }
    applyMemberUpdate(update);
  };
  return guildStatusStream;
}

export function applyMemberUpdate(update) {
  if (!update || update.id == null) return;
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
