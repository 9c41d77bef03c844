// Chat routes: channel and private messages, and the chat upload whose address a file message carries.
import crypto from 'node:crypto';
import { sniffImage } from '../lib/files.mjs';
import { HttpError, sendJson } from '../lib/http.mjs';
import { socialData, topics } from '../lib/social-data.mjs';

const UPLOAD_LIMIT = 5 * 1024 * 1024;
const UPLOAD_FOLDER = 'chat';

export function register(router, services) {
  const { bus, files } = services;
  const social = socialData(services);

  // A file message may only point at a chat upload this service stored (or at a web address).
  const isKnownUpload = (path) => path.startsWith(`/uploads/${UPLOAD_FOLDER}/`) && files.get(path) !== null;

  router.post('/api/chat/send/:channelId', async (ctx) => {
    const user = ctx.requireUser();
    const { content, attachment } = await ctx.json();
    const { message, channel } = social.postChannelMessage(user.id, ctx.id('channelId'), content, attachment, isKnownUpload);
    bus.publish(topics.channel(channel.id), { type: 'message', message });
    sendJson(ctx.res, 201, message);
  });

  router.get('/api/chat/private/:userId', (ctx) => social.privateMessages(ctx.requireUser().id, ctx.id('userId')));

  router.post('/api/chat/private/send/:userId', async (ctx) => {
    const user = ctx.requireUser();
    const { content, attachment } = await ctx.json();
    const { message, partnerId } = social.postPrivateMessage(user.id, ctx.id('userId'), content, attachment, isKnownUpload);
    // Both partners' pages follow their own private topic, so each gets the message once.
    bus.publish(topics.private(partnerId), { type: 'message', message });
    bus.publish(topics.private(user.id), { type: 'message', message });
    sendJson(ctx.res, 201, message);
  });

  router.post('/api/chat/upload', async (ctx) => {
    const user = ctx.requireUser();
    if (!(ctx.req.headers['content-type'] ?? '').includes('multipart/form-data')) {
      throw new HttpError(400, 'Formulaire multipart attendu');
    }
    const { files: uploaded } = await ctx.form();
    const file = uploaded.file;
    if (!file || file.data.length === 0) throw new HttpError(400, 'Aucun fichier reçu');
    if (file.data.length > UPLOAD_LIMIT) throw new HttpError(413, 'Fichier trop volumineux (5 Mo au plus).');
    // Every reader draws an attachment as an image, so only recognised image formats are kept.
    const image = sniffImage(file.data);
    if (!image || image.type === 'image/svg+xml') throw new HttpError(415, "Format d'image non pris en charge.");
    const name = `${user.id}-${crypto.randomBytes(8).toString('hex')}${image.ext}`;
    const url = files.putUpload(UPLOAD_FOLDER, name, image.type, file.data);
    sendJson(ctx.res, 201, { url });
  });
}
