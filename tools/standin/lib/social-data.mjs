// The stand-in's social data: guilds, channels, members, messages, friendships, blocks and guild invitations,
// with the service's own access rules. In memory beside the core store, whose users it refers to by id.
import { HttpError } from './http.mjs';

export const GUILD_ROLES = ['ROLE_GUILD_MEMBER', 'ROLE_MODERATOR', 'ROLE_ADMIN'];
// A member may hand out at most their own rank; the owner counts as an administrator.
const RANK = { ROLE_GUILD_MEMBER: 0, ROLE_MODERATOR: 1, ROLE_ADMIN: 2 };

const MAX_NAME = 100;
const MAX_MESSAGE = 4000;
// The page draws every record it receives; a conversation answer stops at the newest ones.
const MAX_LISTED_MESSAGES = 200;

/** Topic paths under the topic base, as the hub and the page name them. */
export const topics = {
  channel: (channelId) => `/chat/channel/${channelId}`,
  private: (userId) => `/chat/private/${userId}`,
  notifications: (userId) => `/user/${userId}/notifications`,
  guildStatus: (guildId) => `/social/guild/${guildId}/status`,
};

const notFound = (what) => new HttpError(404, `${what} introuvable`);
const forbidden = (text) => new HttpError(403, text);
const bad = (text) => new HttpError(400, text);
const conflict = (text) => new HttpError(409, text);

/** The name the service shows for a user in notices: the user name, else the e-mail's local part. */
export function displayName(user) {
  if (!user) return 'Inconnu';
  return user.username || String(user.email ?? '').split('@')[0] || 'Inconnu';
}

function toId(value) {
  const n = Number(value);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

export class SocialData {
  /** `store`: the core store (users, nextId). */
  constructor(store) {
    this.store = store;
    /** How many of the newest messages a conversation answer holds (benchmarks raise it for long channels). */
    this.listLimit = MAX_LISTED_MESSAGES;
    this.reset();
  }

  reset() {
    this.guilds = [];        // { id, name, icon, ownerId, createdAt }
    this.channels = [];      // { id, guildId, name }
    this.memberships = [];   // { id, guildId, userId, role, joinedAt }
    this.messages = [];      // { id, channelId | null, fromId, toId | null, content, attachment, createdAt }
    this.friendships = [];   // { id, senderId, receiverId, status: 'pending' | 'accepted', createdAt }
    this.blocks = [];        // { blockerId, blockedId }
    this.invitations = [];   // { id, guildId, inviterId, inviteeId, role, createdAt }
  }

  // --- Records as the service shows them ---

  user(id) {
    return this.store.userById(id);
  }

  /** A user as seen by others: presence hidden when the user chose not to show it. */
  userRecord(id) {
    const user = this.user(id);
    if (!user) return null;
    const visible = user.showOnlineStatus !== false;
    return {
      id: user.id,
      username: user.username ?? '',
      email: user.email,
      avatar: user.avatar ?? null,
      bio: user.bio ?? null,
      status: visible ? user.status ?? 'offline' : 'offline',
      currentActivity: visible ? user.currentActivity ?? null : null,
    };
  }

  guildRecord(guild) {
    return { id: guild.id, name: guild.name, icon: guild.icon ?? null, owner: this.userRecord(guild.ownerId) };
  }

  channelRecord(channel) {
    return { id: channel.id, name: channel.name, guildId: channel.guildId };
  }

  messageRecord(message) {
    return {
      id: message.id,
      content: message.content,
      createdAt: message.createdAt,
      author: this.userRecord(message.fromId),
      attachment: message.attachment ?? null,
      ...(message.channelId != null ? { channelId: message.channelId } : { receiverId: message.toId }),
    };
  }

  friendshipRecord(friendship) {
    return {
      id: friendship.id,
      status: friendship.status,
      createdAt: friendship.createdAt,
      sender: this.userRecord(friendship.senderId),
      receiver: this.userRecord(friendship.receiverId),
    };
  }

  invitationRecord(invitation) {
    const guild = this.guilds.find((g) => g.id === invitation.guildId);
    const inviter = this.user(invitation.inviterId);
    return {
      id: invitation.id,
      role: invitation.role,
      createdAt: invitation.createdAt,
      guild: guild ? { id: guild.id, name: guild.name, icon: guild.icon ?? null } : null,
      inviter: inviter ? { id: inviter.id, username: inviter.username ?? '', email: inviter.email } : null,
    };
  }

  // --- Look-ups and rules ---

  findUser(identifier) {
    const wanted = String(identifier ?? '').trim().toLowerCase();
    if (!wanted) return null;
    return (
      this.store.users.find((u) => u.email.toLowerCase() === wanted) ??
      this.store.users.find((u) => (u.username ?? '').toLowerCase() === wanted) ??
      null
    );
  }

  membership(guildId, userId) {
    return this.memberships.find((m) => m.guildId === guildId && m.userId === userId) ?? null;
  }

  isMember(guildId, userId) {
    return this.membership(guildId, userId) !== null;
  }

  guildIdsOf(userId) {
    return this.memberships.filter((m) => m.userId === userId).map((m) => m.guildId);
  }

  isBlockedBetween(a, b) {
    return this.blocks.some((x) => (x.blockerId === a && x.blockedId === b) || (x.blockerId === b && x.blockedId === a));
  }

  friendshipBetween(a, b) {
    return (
      this.friendships.find(
        (f) => (f.senderId === a && f.receiverId === b) || (f.senderId === b && f.receiverId === a),
      ) ?? null
    );
  }

  /** The guild a member may read; 404 when it does not exist, 403 for a non-member. */
  readableGuild(userId, guildId) {
    const guild = this.guilds.find((g) => g.id === toId(guildId));
    if (!guild) throw notFound('Serveur');
    if (!this.isMember(guild.id, userId)) throw forbidden("Vous n'êtes pas membre de ce serveur");
    return guild;
  }

  readableChannel(userId, channelId) {
    const channel = this.channels.find((c) => c.id === toId(channelId));
    if (!channel) throw notFound('Salon');
    if (!this.isMember(channel.guildId, userId)) throw forbidden("Vous n'êtes pas membre de ce serveur");
    return channel;
  }

  /** Who may subscribe to a topic path (relative to the topic base): the hub's authorization. */
  maySubscribe(userId, topicPath) {
    let m;
    if ((m = /^\/chat\/private\/(\d+)$/.exec(topicPath))) return Number(m[1]) === userId;
    if ((m = /^\/user\/(\d+)\/notifications$/.exec(topicPath))) return Number(m[1]) === userId;
    if ((m = /^\/chat\/channel\/(\d+)$/.exec(topicPath))) {
      const channel = this.channels.find((c) => c.id === Number(m[1]));
      return Boolean(channel) && this.isMember(channel.guildId, userId);
    }
    if ((m = /^\/social\/guild\/(\d+)\/status$/.exec(topicPath))) return this.isMember(Number(m[1]), userId);
    return false;
  }

  // --- Guilds ---

  guildsOf(userId) {
    const ids = new Set(this.guildIdsOf(userId));
    return this.guilds.filter((g) => ids.has(g.id)).map((g) => this.guildRecord(g));
  }

  createGuild(userId, name, { icon = null, channels = ['général'] } = {}) {
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean) throw bad('Le nom du serveur est obligatoire');
    if (clean.length > MAX_NAME) throw bad(`Le nom du serveur dépasse ${MAX_NAME} caractères`);
    const guild = { id: this.store.nextId('guild'), name: clean, icon, ownerId: userId, createdAt: new Date().toISOString() };
    this.guilds.push(guild);
    this.memberships.push({ id: this.store.nextId('member'), guildId: guild.id, userId, role: 'ROLE_ADMIN', joinedAt: guild.createdAt });
    for (const channelName of channels) {
      this.channels.push({ id: this.store.nextId('channel'), guildId: guild.id, name: channelName });
    }
    return guild;
  }

  deleteGuild(userId, guildId) {
    const guild = this.readableGuild(userId, guildId);
    if (guild.ownerId !== userId) throw forbidden('Seul le propriétaire peut supprimer ce serveur');
    const channelIds = new Set(this.channels.filter((c) => c.guildId === guild.id).map((c) => c.id));
    this.messages = this.messages.filter((m) => !channelIds.has(m.channelId));
    this.channels = this.channels.filter((c) => c.guildId !== guild.id);
    this.memberships = this.memberships.filter((m) => m.guildId !== guild.id);
    this.invitations = this.invitations.filter((i) => i.guildId !== guild.id);
    this.guilds = this.guilds.filter((g) => g.id !== guild.id);
    return guild;
  }

  channelsOf(userId, guildId) {
    const guild = this.readableGuild(userId, guildId);
    return this.channels.filter((c) => c.guildId === guild.id).map((c) => this.channelRecord(c));
  }

  membersOf(userId, guildId) {
    const guild = this.readableGuild(userId, guildId);
    return this.memberships
      .filter((m) => m.guildId === guild.id)
      .map((m) => ({ id: m.id, role: m.role, joinedAt: m.joinedAt, user: this.userRecord(m.userId) }));
  }

  // --- Messages ---

  channelMessages(userId, channelId) {
    const channel = this.readableChannel(userId, channelId);
    return this.#newestFirst(this.messages.filter((m) => m.channelId === channel.id));
  }

  privateMessages(userId, otherId) {
    const other = this.user(toId(otherId));
    if (!other) throw notFound('Utilisateur');
    // The conversation is the pair's own: only messages between exactly these two users.
    return this.#newestFirst(
      this.messages.filter(
        (m) => m.channelId == null && ((m.fromId === userId && m.toId === other.id) || (m.fromId === other.id && m.toId === userId)),
      ),
    );
  }

  #newestFirst(list) {
    return list
      .slice()
      .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : b.id - a.id))
      .slice(0, this.listLimit)
      .map((m) => this.messageRecord(m));
  }

  #checkedMessage(content, attachment, isKnownUpload) {
    if (content != null && typeof content !== 'string') throw bad('Le contenu doit être un texte');
    const text = content ?? '';
    if (text.length > MAX_MESSAGE) throw bad(`Le message dépasse ${MAX_MESSAGE} caractères`);
    if (attachment != null) {
      // Attachments are drawn as images by every reader: only files this service stored, or web addresses.
      const ok = typeof attachment === 'string' && (/^https?:\/\//i.test(attachment) || isKnownUpload(attachment));
      if (!ok) throw bad('Pièce jointe invalide');
    }
    if (!text.trim() && attachment == null) throw bad('Le message est vide');
    return { content: text, attachment: attachment ?? null };
  }

  postChannelMessage(userId, channelId, content, attachment, isKnownUpload = () => false, at = new Date()) {
    const channel = this.readableChannel(userId, channelId);
    const checked = this.#checkedMessage(content, attachment, isKnownUpload);
    const message = { id: this.store.nextId('message'), channelId: channel.id, fromId: userId, toId: null, ...checked, createdAt: at.toISOString() };
    this.messages.push(message);
    return { message: this.messageRecord(message), channel };
  }

  postPrivateMessage(userId, otherId, content, attachment, isKnownUpload = () => false, at = new Date()) {
    const other = this.user(toId(otherId));
    if (!other) throw notFound('Utilisateur');
    if (other.id === userId) throw bad('Impossible de vous écrire à vous-même');
    if (this.isBlockedBetween(userId, other.id)) throw forbidden('Impossible de contacter cet utilisateur');
    const checked = this.#checkedMessage(content, attachment, isKnownUpload);
    const message = { id: this.store.nextId('message'), channelId: null, fromId: userId, toId: other.id, ...checked, createdAt: at.toISOString() };
    this.messages.push(message);
    return { message: this.messageRecord(message), partnerId: other.id };
  }

  // --- Friends ---

  friendsOf(userId) {
    return this.friendships
      .filter((f) => f.status === 'accepted' && (f.senderId === userId || f.receiverId === userId))
      .map((f) => this.friendshipRecord(f));
  }

  pendingFor(userId) {
    return this.friendships.filter((f) => f.status === 'pending' && f.receiverId === userId).map((f) => this.friendshipRecord(f));
  }

  requestFriend(userId, username) {
    const name = String(username ?? '').trim();
    if (!name) throw bad("Le nom d'utilisateur est obligatoire");
    const target = this.store.users.find((u) => (u.username ?? '').toLowerCase() === name.toLowerCase());
    if (!target) throw notFound('Utilisateur');
    if (target.id === userId) throw bad('Vous ne pouvez pas vous ajouter vous-même');
    if (this.isBlockedBetween(userId, target.id)) throw forbidden("Impossible d'envoyer une demande à cet utilisateur");
    if (target.allowFriendRequests === false) throw forbidden("Cet utilisateur n'accepte pas les demandes d'ami");
    const existing = this.friendshipBetween(userId, target.id);
    if (existing?.status === 'accepted') throw conflict('Vous êtes déjà amis');
    if (existing) throw conflict('Une demande est déjà en attente');
    const friendship = { id: this.store.nextId('friendship'), senderId: userId, receiverId: target.id, status: 'pending', createdAt: new Date().toISOString() };
    this.friendships.push(friendship);
    return friendship;
  }

  /** A friendship the user is part of; anything else is "not found", so ids of others' friendships reveal nothing. */
  #ownFriendship(userId, id) {
    const friendship = this.friendships.find((f) => f.id === toId(id));
    if (!friendship || (friendship.senderId !== userId && friendship.receiverId !== userId)) throw notFound('Demande');
    return friendship;
  }

  acceptFriend(userId, requestId) {
    const friendship = this.#ownFriendship(userId, requestId);
    if (friendship.status !== 'pending') throw conflict('Cette demande a déjà été acceptée');
    if (friendship.receiverId !== userId) throw forbidden('Seul le destinataire peut accepter cette demande');
    friendship.status = 'accepted';
    return friendship;
  }

  /** Declines a request, withdraws one's own, or ends an accepted friendship (the friend card's remove button). */
  declineFriend(userId, id) {
    const friendship = this.#ownFriendship(userId, id);
    this.friendships = this.friendships.filter((f) => f !== friendship);
    return friendship;
  }

  removeFriend(userId, friendshipId) {
    return this.declineFriend(userId, friendshipId);
  }

  block(userId, otherId) {
    const other = this.user(toId(otherId));
    if (!other) throw notFound('Utilisateur');
    if (other.id === userId) throw bad('Vous ne pouvez pas vous bloquer vous-même');
    if (!this.blocks.some((b) => b.blockerId === userId && b.blockedId === other.id)) {
      this.blocks.push({ blockerId: userId, blockedId: other.id });
    }
    this.friendships = this.friendships.filter((f) => f !== this.friendshipBetween(userId, other.id));
    return other;
  }

  // --- Guild invitations ---

  invite(userId, guildId, identifier, role = 'ROLE_GUILD_MEMBER') {
    const guild = this.guilds.find((g) => g.id === toId(guildId));
    if (!guild) throw notFound('Serveur');
    const own = this.membership(guild.id, userId);
    if (!own) throw forbidden('Seuls les membres peuvent inviter dans ce serveur');
    if (!GUILD_ROLES.includes(role)) throw bad('Rôle inconnu');
    const ownRank = guild.ownerId === userId ? RANK.ROLE_ADMIN : RANK[own.role] ?? 0;
    if (RANK[role] > ownRank) throw forbidden('Vous ne pouvez pas attribuer ce rôle');
    const invitee = this.findUser(identifier);
    if (!invitee) throw notFound('Utilisateur');
    if (invitee.id === userId) throw bad('Vous ne pouvez pas vous inviter vous-même');
    if (this.isBlockedBetween(userId, invitee.id)) throw forbidden("Impossible d'inviter cet utilisateur");
    if (this.isMember(guild.id, invitee.id)) throw conflict('Cet utilisateur est déjà membre du serveur');
    if (this.invitations.some((i) => i.guildId === guild.id && i.inviteeId === invitee.id)) {
      throw conflict('Une invitation est déjà en attente pour cet utilisateur');
    }
    const invitation = { id: this.store.nextId('invitation'), guildId: guild.id, inviterId: userId, inviteeId: invitee.id, role, createdAt: new Date().toISOString() };
    this.invitations.push(invitation);
    return { invitation, guild, invitee };
  }

  invitationsFor(userId) {
    return this.invitations.filter((i) => i.inviteeId === userId).map((i) => this.invitationRecord(i));
  }

  #ownInvitation(userId, id) {
    const invitation = this.invitations.find((i) => i.id === toId(id));
    if (!invitation || invitation.inviteeId !== userId) throw notFound('Invitation');
    return invitation;
  }

  acceptInvitation(userId, invitationId) {
    const invitation = this.#ownInvitation(userId, invitationId);
    this.invitations = this.invitations.filter((i) => i !== invitation);
    const guild = this.guilds.find((g) => g.id === invitation.guildId);
    if (!guild) throw notFound('Serveur');
    if (!this.isMember(guild.id, userId)) {
      this.memberships.push({ id: this.store.nextId('member'), guildId: guild.id, userId, role: invitation.role, joinedAt: new Date().toISOString() });
    }
    return guild;
  }

  declineInvitation(userId, invitationId) {
    const invitation = this.#ownInvitation(userId, invitationId);
    this.invitations = this.invitations.filter((i) => i !== invitation);
    return invitation;
  }

  // --- Demo data ---

  /**
   * Alice (1) owns "Les Veilleurs de Varnholt" with Bob (2) as a member: two channels with a short history.
   * Alice and Bob are friends and have a private conversation; Carol (3) has asked Alice to be her friend;
   * Bob owns "Atelier Pixel" and has invited Carol into it.
   */
  seedDemo() {
    this.reset();
    const [alice, bob, carol] = [1, 2, 3].map((id) => this.user(id));
    if (!alice || !bob || !carol) return;
    const minutes = (n) => new Date(Date.now() - n * 60_000);

    const veilleurs = this.createGuild(alice.id, 'Les Veilleurs de Varnholt', { channels: ['général', 'captures'] });
    this.memberships.push({ id: this.store.nextId('member'), guildId: veilleurs.id, userId: bob.id, role: 'ROLE_MODERATOR', joinedAt: minutes(600).toISOString() });
    const [general] = this.channels.filter((c) => c.guildId === veilleurs.id);
    this.postChannelMessage(alice.id, general.id, 'Bienvenue sur le serveur des **Veilleurs** !', null, undefined, minutes(120));
    this.postChannelMessage(bob.id, general.id, 'Merci ! Quelqu\'un pour une partie de *Nebula Drift* ce soir ?', null, undefined, minutes(90));
    this.postChannelMessage(bob.id, general.id, 'Je serai là vers 21h.', null, undefined, minutes(88));
    this.postChannelMessage(alice.id, general.id, 'Partante. Le lien du tournoi : [inscriptions](https://varnholt.test/tournoi)', null, undefined, minutes(30));

    const atelier = this.createGuild(bob.id, 'Atelier Pixel', { channels: ['croquis'] });

    this.friendships.push({ id: this.store.nextId('friendship'), senderId: alice.id, receiverId: bob.id, status: 'accepted', createdAt: minutes(1000).toISOString() });
    this.friendships.push({ id: this.store.nextId('friendship'), senderId: carol.id, receiverId: alice.id, status: 'pending', createdAt: minutes(45).toISOString() });

    this.postPrivateMessage(bob.id, alice.id, 'Salut Alice, tu as vu la nouvelle mise à jour ?', null, undefined, minutes(60));
    this.postPrivateMessage(alice.id, bob.id, 'Oui, je la teste en ce moment.', null, undefined, minutes(58));

    this.invitations.push({ id: this.store.nextId('invitation'), guildId: atelier.id, inviterId: bob.id, inviteeId: carol.id, role: 'ROLE_GUILD_MEMBER', createdAt: minutes(20).toISOString() });
  }
}

/**
 * The one SocialData of a stand-in, shared by the social, chat and hub modules (whichever registers first
 * creates it). It starts with the demo data and gets it back on the control route's reset.
 */
export function socialData(services) {
  if (!services.social) {
    const social = new SocialData(services.store);
    social.seedDemo();
    services.social = social;
    services.resetHooks.push(() => social.seedDemo());
  }
  return services.social;
}
