// Account routes: sign-in, sign-out, session check, presence and profile update.
import crypto from 'node:crypto';
import { sniffImage } from '../lib/files.mjs';
import { HttpError, escapeHtml, redirect, sendHtml, sendJson } from '../lib/http.mjs';

const PRESENCES = new Set(['online', 'offline', 'idle', 'dnd']);
const AVATAR_LIMIT = 2 * 1024 * 1024;

export function register(router, { store, sessions, files, bus }) {
  router.post('/login/', async (ctx) => {
    const { fields, json } = await ctx.form();
    const input = json ?? fields;
    const wantsJson = (ctx.req.headers.accept ?? '').includes('application/json');
    const user = store.authenticate(input.email, input.password);
    if (!user) {
      if (wantsJson) throw new HttpError(401, 'Adresse e-mail ou mot de passe incorrect.', 'message');
      return redirect(ctx.res, '/login/?error=1');
    }
    const cookie = sessions.open(user.id, input._remember_me === 'on');
    if (!wantsJson) return redirect(ctx.res, '/', { 'Set-Cookie': cookie });
    sendJson(ctx.res, 200, { success: true, user: store.publicUser(user) }, { 'Set-Cookie': cookie });
  });

  // The site's own sign-in page (where a browser lands after signing out on the web).
  router.get('/login/', (ctx) => {
    const error = ctx.url.searchParams.has('error') ? '<p class="error">Identifiants invalides.</p>' : '';
    sendHtml(ctx.res, 200, sitePage('Connexion', `${error}
      <form method="post" action="/login/">
        <label>Email <input type="email" name="email" required></label>
        <label>Mot de passe <input type="password" name="password" required></label>
        <label><input type="checkbox" name="_remember_me" value="on"> Rester connecté</label>
        <button type="submit">Se connecter</button>
      </form>`));
  });

  router.get('/api/logout', (ctx) => {
    const cookie = sessions.close(ctx.req);
    redirect(ctx.res, '/login/', { 'Set-Cookie': cookie });
  });

  router.get('/api/user/status', (ctx) => {
    const user = ctx.user();
    return user ? { isAuthenticated: true, user: store.publicUser(user) } : { isAuthenticated: false, user: null };
  });

  router.post('/api/chat/status', async (ctx) => {
    const user = ctx.requireUser();
    const { status, activity } = await ctx.json();
    if (!PRESENCES.has(status)) throw new HttpError(400, 'Statut invalide');
    user.status = status;
    user.currentActivity = typeof activity === 'string' ? activity.slice(0, 120) : null;
    // The social module fans this out to the guild topics it knows about.
    bus.emit('presence', { userId: user.id, status: user.status, currentActivity: user.currentActivity });
    return { success: true, status: user.status };
  });

  router.post('/api/user/profile/update', async (ctx) => {
    const user = ctx.requireUser();
    const { fields, files: uploaded, json } = await ctx.form();
    const input = json ?? fields;
    const changes = readProfile(input);
    const avatar = uploaded.avatar;
    if (avatar && avatar.data.length > 0) {
      if (avatar.data.length > AVATAR_LIMIT) throw new HttpError(400, 'Image trop volumineuse (2 Mo au plus).');
      const image = sniffImage(avatar.data);
      if (!image) throw new HttpError(400, 'Format d\'image non pris en charge.');
      changes.avatar = files.putUpload('avatars', `${user.id}-${crypto.randomBytes(6).toString('hex')}${image.ext}`, image.type, avatar.data);
    }
    Object.assign(user, changes);
    bus.emit('profile', { userId: user.id });
    return { success: true, user: store.publicUser(user) };
  });
}

/** The profile fields present in a form (texts) or a JSON object (typed values), checked. */
function readProfile(input) {
  const changes = {};
  if (input.username !== undefined) {
    const username = String(input.username).trim();
    if (!username) throw new HttpError(400, 'Le nom d\'affichage est obligatoire.');
    if ([...username].length > 32) throw new HttpError(400, 'Le nom d\'affichage ne doit pas dépasser 32 caractères.');
    changes.username = username;
  }
  if (input.bio !== undefined) {
    const bio = String(input.bio);
    if ([...bio].length > 500) throw new HttpError(400, 'La biographie ne doit pas dépasser 500 caractères.');
    changes.bio = bio;
  }
  for (const key of ['showOnlineStatus', 'allowFriendRequests']) {
    if (input[key] !== undefined) changes[key] = input[key] === true || input[key] === 'true';
  }
  if (input.notificationSettings !== undefined) {
    let settings = input.notificationSettings;
    if (typeof settings === 'string') {
      try {
        settings = JSON.parse(settings);
      } catch {
        throw new HttpError(400, 'Préférences de notification invalides.');
      }
    }
    if (!settings || typeof settings !== 'object') throw new HttpError(400, 'Préférences de notification invalides.');
    changes.notificationSettings = { email: settings.email === true, push: settings.push === true, desktop: settings.desktop === true };
  }
  return changes;
}

/** A page of the web site, in the platform's colours. */
export function sitePage(title, body) {
  return `<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>${escapeHtml(title)} · Varnholt</title>
<style>
  body { margin: 0; font-family: system-ui, sans-serif; background: #0a0a0a url(/Images/grid.png); color: #fff; }
  main { max-width: 40rem; margin: 4rem auto; padding: 2rem; background: #0a0a0ab3; border: 1px solid #ffffff1a; border-radius: 1rem; }
  h1 { text-transform: uppercase; font-style: italic; color: #00e5ff; }
  label { display: block; margin: .75rem 0; } input { padding: .5rem; }
  button, .button { background: transparent; border: 1px solid #00e5ff; color: #00e5ff; padding: .6rem 1.2rem; border-radius: .5rem; cursor: pointer; text-decoration: none; }
  .error { color: #ef4444; } img.cover { width: 100%; border-radius: .75rem; }
</style></head>
<body><main><img src="/Images/vh.png" alt="Varnholt" width="48" height="48"><h1>${escapeHtml(title)}</h1>${body}
<p style="opacity:.4;font-size:.75rem">Service de démonstration (stand-in de développement).</p></main></body></html>`;
}
