// Social routes: guilds with their channels and members, friends and requests, blocks, guild invitations;
// and the fan-out of presence changes to the status topics of the user's guilds.
import { sendJson } from '../lib/http.mjs';
import { displayName, socialData, topics } from '../lib/social-data.mjs';

export function register(router, services) {
  const { bus } = services;
  const social = socialData(services);

  // --- Guilds ---

  router.get('/api/social/guilds', (ctx) => social.guildsOf(ctx.requireUser().id));

  router.post('/api/social/guilds', async (ctx) => {
    const user = ctx.requireUser();
    const { name } = await ctx.json();
    const guild = social.createGuild(user.id, name);
    sendJson(ctx.res, 201, social.guildRecord(guild));
  });

  router.delete('/api/social/guilds/:guildId', (ctx) => {
    social.deleteGuild(ctx.requireUser().id, ctx.id('guildId'));
    return { success: true };
  });

  router.get('/api/social/guilds/:guildId/channels', (ctx) => social.channelsOf(ctx.requireUser().id, ctx.id('guildId')));

  router.get('/api/social/guilds/:guildId/members', (ctx) => social.membersOf(ctx.requireUser().id, ctx.id('guildId')));

  router.post('/api/social/guilds/:guildId/invitations', async (ctx) => {
    const user = ctx.requireUser();
    const { identifier, role } = await ctx.json();
    const { invitation, guild, invitee } = social.invite(user.id, ctx.id('guildId'), identifier, role ?? 'ROLE_GUILD_MEMBER');
    bus.publish(topics.notifications(invitee.id), { type: 'invitation', inviter: displayName(user), guild: guild.name });
    sendJson(ctx.res, 201, social.invitationRecord(invitation));
  });

  router.get('/api/social/channels/:channelId/messages', (ctx) =>
    social.channelMessages(ctx.requireUser().id, ctx.id('channelId')),
  );

  // --- Friends ---

  router.get('/api/social/friends', (ctx) => social.friendsOf(ctx.requireUser().id));

  router.get('/api/social/friends/pending', (ctx) => social.pendingFor(ctx.requireUser().id));

  router.post('/api/social/friends/request', async (ctx) => {
    const user = ctx.requireUser();
    const { username } = await ctx.json();
    const friendship = social.requestFriend(user.id, username);
    bus.publish(topics.notifications(friendship.receiverId), { type: 'friend_request', sender: displayName(user) });
    sendJson(ctx.res, 201, social.friendshipRecord(friendship));
  });

  router.post('/api/social/friends/accept/:requestId', (ctx) =>
    social.friendshipRecord(social.acceptFriend(ctx.requireUser().id, ctx.id('requestId'))),
  );

  router.post('/api/social/friends/decline/:requestId', (ctx) => {
    social.declineFriend(ctx.requireUser().id, ctx.id('requestId'));
    return { success: true };
  });

  router.post('/api/social/friends/remove/:friendshipId', (ctx) => {
    social.removeFriend(ctx.requireUser().id, ctx.id('friendshipId'));
    return { success: true };
  });

  router.post('/api/social/friends/block/:userId', (ctx) => {
    social.block(ctx.requireUser().id, ctx.id('userId'));
    return { success: true };
  });

  // --- Guild invitations ---

  router.get('/api/social/invitations', (ctx) => social.invitationsFor(ctx.requireUser().id));

  router.post('/api/social/invitations/:invitationId/accept', (ctx) => {
    const guild = social.acceptInvitation(ctx.requireUser().id, ctx.id('invitationId'));
    return { success: true, guild: social.guildRecord(guild) };
  });

  router.post('/api/social/invitations/:invitationId/decline', (ctx) => {
    social.declineInvitation(ctx.requireUser().id, ctx.id('invitationId'));
    return { success: true };
  });

  // --- Presence ---

  // The account module announces presence and profile changes; guild members see them on each guild's topic.
  const announce = (userId, fields) => {
    const record = social.userRecord(userId);
    if (!record) return;
    const update = { id: userId };
    for (const field of fields) update[field] = record[field];
    for (const guildId of social.guildIdsOf(userId)) bus.publish(topics.guildStatus(guildId), update);
  };
  bus.on('presence', ({ userId }) => announce(userId, ['status', 'currentActivity']));
  bus.on('profile', ({ userId }) => announce(userId, ['username', 'avatar', 'bio', 'status', 'currentActivity']));
}
