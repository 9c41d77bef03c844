// Catalogue routes: store, library, free claims, and the fake payment checkout with its pages.
import crypto from 'node:crypto';
import { HttpError, escapeHtml, sendHtml } from '../lib/http.mjs';
import { sitePage } from './account.mjs';

export function register(router, services) {
  const { store, config } = services;
  const checkouts = new Map(); // token -> { userId, gameId, paid }
  services.resetHooks.push(() => checkouts.clear());

  const gameFromBody = async (ctx) => {
    const { gameId } = await ctx.json();
    const game = store.gameById(gameId);
    if (!game || !Number.isInteger(Number(gameId))) throw new HttpError(404, 'Jeu introuvable');
    return game;
  };

  router.get('/api/games', (ctx) => store.catalogue(ctx.user()?.id ?? null));

  router.get('/api/user/library', (ctx) => store.library(ctx.requireUser().id));

  router.post('/api/claim-free-game', async (ctx) => {
    const user = ctx.requireUser();
    const game = await gameFromBody(ctx);
    if (!game.isFree) throw new HttpError(400, 'Ce jeu n\'est pas gratuit');
    if (!game.isAvailable) throw new HttpError(400, 'Ce jeu n\'est pas disponible');
    if (store.owns(user.id, game.id)) throw new HttpError(409, 'Ce jeu est déjà dans votre bibliothèque');
    store.grant(user.id, game.id);
    return { success: true, message: 'Jeu ajouté à votre bibliothèque' };
  });

  router.post('/api/checkout/stripe', async (ctx) => {
    const user = ctx.requireUser();
    const game = await gameFromBody(ctx);
    if (game.isFree) throw new HttpError(400, 'Ce jeu est gratuit');
    if (!game.isAvailable) throw new HttpError(400, 'Ce jeu n\'est pas disponible');
    if (store.owns(user.id, game.id)) throw new HttpError(409, 'Vous possédez déjà ce jeu');
    const token = crypto.randomBytes(16).toString('hex');
    checkouts.set(token, { userId: user.id, gameId: game.id, paid: false });
    return { url: `${config.origin}/checkout/${token}/` };
  });

  // The checkout page opens in the system browser, which carries no session: the token is the authority.
  router.get('/checkout/:token/', (ctx) => {
    const checkout = checkouts.get(ctx.params.token);
    if (!checkout) return sendHtml(ctx.res, 404, sitePage('Paiement', '<p class="error">Session de paiement inconnue ou expirée.</p>'));
    const game = store.gameById(checkout.gameId);
    const price = game.displayPrice || `${game.price}€`;
    const body = checkout.paid
      ? `<p>Paiement accepté : <strong>${escapeHtml(game.title)}</strong> est dans votre bibliothèque.</p>`
      : `<p>${escapeHtml(game.title)} — <strong>${escapeHtml(price)}</strong></p>
         <p>Paiement fictif : aucune carte n'est demandée.</p>
         <form method="post" action="/checkout/${escapeHtml(ctx.params.token)}/pay"><button type="submit">Payer</button></form>`;
    sendHtml(ctx.res, 200, sitePage('Paiement', body));
  });

  router.post('/checkout/:token/pay', (ctx) => {
    const checkout = checkouts.get(ctx.params.token);
    if (!checkout) throw new HttpError(404, 'Session de paiement inconnue');
    checkout.paid = true;
    store.grant(checkout.userId, checkout.gameId);
    ctx.res.writeHead(303, { Location: `/checkout/${ctx.params.token}/`, 'Content-Length': 0 });
    ctx.res.end();
  });
}
