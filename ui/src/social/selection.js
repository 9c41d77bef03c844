// Selection state of the social view, shared by the guild, messaging, friends and real-time modules.
// Three values are mirrored on `window` because markup built by any view reads them there; every setter
// writes the mirror in the same step, so the module value and the mirror can never disagree.

let currentGuildId = null;
let currentChannelId = null;
let currentPrivateUserId = null;
let currentGuild = null;
let guildMembers = [];

function mirror() {
  window.currentGuildId = currentGuildId;
  window.currentChannelId = currentChannelId;
  window.currentPrivateUserId = currentPrivateUserId;
}
mirror();

const orNull = (value) => (value === undefined ? null : value);

export const getCurrentGuildId = () => currentGuildId;
export const getCurrentChannelId = () => currentChannelId;
export const getCurrentPrivateUserId = () => currentPrivateUserId;
export const getCurrentGuild = () => currentGuild;
export const getGuildMembers = () => guildMembers;

export function setCurrentGuildId(id) {
  currentGuildId = orNull(id);
  mirror();
}

export function setCurrentChannelId(id) {
  currentChannelId = orNull(id);
  mirror();
}

export function setCurrentPrivateUserId(id) {
  currentPrivateUserId = orNull(id);
  mirror();
}

export function setCurrentGuild(guild) {
  currentGuild = orNull(guild);
}

export function setGuildMembers(members) {
  guildMembers = Array.isArray(members) ? members : [];
}

// A channel and a private conversation are never open together: opening one closes the other.
export function openChannel(channelId) {
  currentChannelId = orNull(channelId);
  currentPrivateUserId = null;
  mirror();
}

export function openPrivateConversation(userId) {
  currentPrivateUserId = orNull(userId);
  currentChannelId = null;
  mirror();
}

// Back to the start values, e.g. when another user signs in on the same page.
export function resetSocialState() {
  currentGuildId = null;
  currentChannelId = null;
  currentPrivateUserId = null;
  currentGuild = null;
  guildMembers = [];
  mirror();
}
