// Social and chat calls of the platform's web service: guilds, channels, members, messages, uploads,
// friends and guild invitations. Same conventions as the account calls in api.js.
import { apiDelete, apiGet, apiPost, apiPostForm, apiPostJson, handleResponse } from './api.js';

const getJson = async (path) => handleResponse(await apiGet(path));
const postEmpty = async (path) => handleResponse(await apiPost(path));
const postJson = async (path, body) => handleResponse(await apiPostJson(path, body));

// Ids come from service records; writing them in decimal keeps a stray value from reshaping the path.
const id = (value) => {
  const n = Number(value);
  if (!Number.isFinite(n)) throw new TypeError(`Identifiant invalide : ${value}`);
  return String(Math.trunc(n));
};

// --- Guilds, channels, members ---

export const getGuilds = async () => getJson('/api/social/guilds');

// Only the outcome matters to the caller; the body is never read.
export async function createGuild(name) {
  const res = await apiPostJson('/api/social/guilds', { name });
  return res.ok;
}

export const deleteGuild = async (guildId) => handleResponse(await apiDelete(`/api/social/guilds/${id(guildId)}`));

export const getGuildChannels = async (guildId) => getJson(`/api/social/guilds/${id(guildId)}/channels`);

export const getGuildMembers = async (guildId) => getJson(`/api/social/guilds/${id(guildId)}/members`);

export const inviteToGuild = async (guildId, identifier, role = 'ROLE_GUILD_MEMBER') =>
  postJson(`/api/social/guilds/${id(guildId)}/invitations`, { identifier, role: role || 'ROLE_GUILD_MEMBER' });

// --- Messages ---

export const getChannelMessages = async (channelId) => getJson(`/api/social/channels/${id(channelId)}/messages`);

// `attachment` is always part of the body: the service tells a text message from a file message by it.
export const sendChannelMessage = async (channelId, content, attachment = null) =>
  postJson(`/api/chat/send/${id(channelId)}`, { content, attachment: attachment ?? null });

export const getPrivateMessages = async (userId) => getJson(`/api/chat/private/${id(userId)}`);

export const sendPrivateMessage = async (userId, content, attachment = null) =>
  postJson(`/api/chat/private/send/${id(userId)}`, { content, attachment: attachment ?? null });

// The form carries the file alone; the channel is named by the message that follows.
// Resolves to the stored file's address (`url`), read only from a success answer; any other status fails
// with the service's own error text.
export async function uploadChatFile(file) {
  const form = new FormData();
  form.append('file', file);
  const body = await handleResponse(await apiPostForm('/api/chat/upload', form));
  return body?.url;
}

// --- Friends ---

export const getFriends = async () => getJson('/api/social/friends');

export const getPendingFriendRequests = async () => getJson('/api/social/friends/pending');

export const sendFriendRequest = async (username) =>
  postJson('/api/social/friends/request', { username: String(username ?? '').trim() });

export const acceptFriendRequest = async (requestId) => postEmpty(`/api/social/friends/accept/${id(requestId)}`);

export const declineFriendRequest = async (requestId) => postEmpty(`/api/social/friends/decline/${id(requestId)}`);

export const removeFriend = async (friendshipId) => postEmpty(`/api/social/friends/remove/${id(friendshipId)}`);

export const blockUser = async (userId) => postEmpty(`/api/social/friends/block/${id(userId)}`);

// --- Guild invitations ---

export const getInvitations = async () => getJson('/api/social/invitations');

export const acceptInvitation = async (invitationId) => postEmpty(`/api/social/invitations/${id(invitationId)}/accept`);

export const declineInvitation = async (invitationId) => postEmpty(`/api/social/invitations/${id(invitationId)}/decline`);
