// Social and chat calls of the platform's web service: guilds, channels, members, messages, uploads,
// friends and guild invitations. Same conventions as the account calls in api.js.
import { apiDelete, apiGet, apiPost, apiPostForm, apiPostJson, handleResponse } from '../core/service-client.js';
import { ID_PATHS, isRecordId, keepValidRecords } from '../core/service-data.js';

const getJson = async (path) => handleResponse(await apiGet(path));
// A list of records: those without valid ids are left out and logged.
const getRecords = async (path, kind, label) => keepValidRecords(await getJson(path), ID_PATHS[kind], label);
const postEmpty = async (path) => handleResponse(await apiPost(path));
const postJson = async (path, body) => handleResponse(await apiPostJson(path, body));

// Ids come from service records; only a positive whole number is written into a path, in decimal. Anything
// else fails the call instead of reaching another record (null and "" would read as 0, 1.5 as 1).
const id = (value) => {
  if (!isRecordId(value)) throw new TypeError(`Identifiant invalide : ${value}`);
  return String(Number(value));
};

// --- Guilds, channels, members ---

export const getGuilds = async () => getRecords('/api/social/guilds', 'guild', 'serveur');

// Only the outcome matters to the caller; the body is never read.
export async function createGuild(name) {
  const res = await apiPostJson('/api/social/guilds', { name });
  return res.ok;
}

export const deleteGuild = async (guildId) => handleResponse(await apiDelete(`/api/social/guilds/${id(guildId)}`));

export const getGuildChannels = async (guildId) => getRecords(`/api/social/guilds/${id(guildId)}/channels`, 'channel', 'salon');

export const getGuildMembers = async (guildId) => getRecords(`/api/social/guilds/${id(guildId)}/members`, 'member', 'membre');

export const inviteToGuild = async (guildId, identifier, role = 'ROLE_GUILD_MEMBER') =>
  postJson(`/api/social/guilds/${id(guildId)}/invitations`, { identifier, role: role || 'ROLE_GUILD_MEMBER' });

// --- Messages ---

export const getChannelMessages = async (channelId) => getRecords(`/api/social/channels/${id(channelId)}/messages`, 'message', 'message');

// `attachment` is always part of the body: the service tells a text message from a file message by it.
export const sendChannelMessage = async (channelId, content, attachment = null) =>
  postJson(`/api/chat/send/${id(channelId)}`, { content, attachment: attachment ?? null });

export const getPrivateMessages = async (userId) => getRecords(`/api/chat/private/${id(userId)}`, 'message', 'message');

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

export const getFriends = async () => getRecords('/api/social/friends', 'friendship', 'ami');

export const getPendingFriendRequests = async () => getRecords('/api/social/friends/pending', 'request', 'demande d\'ami');

export const sendFriendRequest = async (username) =>
  postJson('/api/social/friends/request', { username: String(username ?? '').trim() });

export const acceptFriendRequest = async (requestId) => postEmpty(`/api/social/friends/accept/${id(requestId)}`);

export const declineFriendRequest = async (requestId) => postEmpty(`/api/social/friends/decline/${id(requestId)}`);

export const removeFriend = async (friendshipId) => postEmpty(`/api/social/friends/remove/${id(friendshipId)}`);

export const blockUser = async (userId) => postEmpty(`/api/social/friends/block/${id(userId)}`);

// --- Guild invitations ---

export const getInvitations = async () => getRecords('/api/social/invitations', 'invitation', 'invitation');

export const acceptInvitation = async (invitationId) => postEmpty(`/api/social/invitations/${id(invitationId)}/accept`);

export const declineInvitation = async (invitationId) => postEmpty(`/api/social/invitations/${id(invitationId)}/decline`);
