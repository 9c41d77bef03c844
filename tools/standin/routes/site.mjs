// Web site routes: logo and images, covers and uploads, demo downloads, registration and game pages.
import { avatarPng, coverPng, gridPng, logoPng } from '../lib/png.mjs';
import { ironHollowInstaller, nebulaDriftZip, pixelForgeZip } from '../lib/demo-files.mjs';
import { bufferSource, createDropCounter, sendDownload } from '../lib/downloads.mjs';
import { HttpError, escapeHtml, sendBytes, sendHtml } from '../lib/http.mjs';
import { UPDATE_DEMO_PATH } from '../lib/update-demo.mjs';
import { sitePage } from './account.mjs';

const COVERS = {
  'nebula-drift': [[40, 20, 90], [0, 229, 255]],
  'iron-hollow': [[60, 40, 30], [200, 120, 60]],
  'pixel-forge': [[20, 60, 40], [120, 255, 160]],
  'starlight-tactics': [[10, 10, 40], [240, 200, 80]],
  'rune-rust': [[70, 20, 20], [255, 90, 60]],
  'void-courier': [[15, 15, 15], [140, 140, 160]],
  'frostline-relay': [[10, 30, 60], [190, 235, 255]],
};

export function register(router, { config, files, store, resetHooks, updateDemo }) {
  const drops = createDropCounter();
  resetHooks.push(() => drops.reset());
  // Drawn once at start: small, so start-up stays quick.
  files.put('/Images/vh.png', 'image/png', logoPng());
  files.put('/Images/grid.png', 'image/png', gridPng());
  Object.entries(COVERS).forEach(([slug, [from, to]], i) => files.put(`/uploads/covers/${slug}.png`, 'image/png', coverPng(from, to, i + 3)));
  files.put('/uploads/avatars/alice.png', 'image/png', avatarPng([0, 180, 200]));
  files.put('/downloads/nebula-drift.zip', 'application/zip', nebulaDriftZip());
  files.put('/downloads/pixel-forge.zip', 'application/zip', pixelForgeZip());
  files.put('/downloads/iron-hollow-setup.exe', 'application/octet-stream', ironHollowInstaller());
  // Starlight Tactics lists a file the service lost: the download answers 404 with a page, as a broken site would.

  const downloadHeaders = (pathname) => ({
    'Cache-Control': 'public, max-age=60',
    'Content-Disposition': `attachment; filename="${pathname.split('/').pop()}"`,
    'X-Content-Type-Options': 'nosniff',
  });

  const serveFile = (ctx) => {
    const file = files.get(ctx.url.pathname);
    if (!file) throw new HttpError(404, 'Fichier introuvable');
    if (ctx.url.pathname.startsWith('/downloads/')) {
      const source = bufferSource(file.data, file.type);
      return sendDownload(ctx.req, ctx.res, source, config.downloads, drops, ctx.url.pathname, downloadHeaders(ctx.url.pathname));
    }
    const headers = { 'Cache-Control': 'public, max-age=60' };
    if (ctx.req.method === 'HEAD') {
      ctx.res.writeHead(200, { 'Content-Type': file.type, 'Content-Length': file.data.length, ...headers });
      return ctx.res.end();
    }
    sendBytes(ctx.res, 200, file.type, file.data, headers);
  };
  // The update demo answers as a full file server whatever the download modes (ranges, validators, conditions);
  // the other modes (cut connections, pace) still apply. Its archive is written at the first request.
  router.get(UPDATE_DEMO_PATH, async (ctx) => {
    const source = await updateDemo.source();
    sendDownload(ctx.req, ctx.res, source, { ...config.downloads, ranges: true }, drops, UPDATE_DEMO_PATH, downloadHeaders(UPDATE_DEMO_PATH));
  });
  router.get('/Images/*', serveFile);
  router.get('/uploads/*', serveFile);
  router.get('/downloads/*', serveFile);

  router.get('/', (ctx) => sendHtml(ctx.res, 200, sitePage('Varnholt', '<p>Le service de démonstration est en marche.</p><p><a class="button" href="/register/">Créer un compte</a></p>')));

  router.get('/register/', (ctx) => sendHtml(ctx.res, 200, sitePage('Inscription', `
    <p>Les inscriptions sont fermées sur le service de démonstration. Comptes disponibles :</p>
    <ul><li>alice@varnholt.test</li><li>bob@varnholt.test</li><li>carol@varnholt.test</li></ul>`)));

  router.get('/game/:id/', (ctx) => {
    const game = /^\d+$/.test(ctx.params.id) ? store.gameById(ctx.params.id) : null;
    if (!game) return sendHtml(ctx.res, 404, sitePage('Introuvable', '<p class="error">Ce jeu n\'existe pas.</p>'));
    const price = game.isFree ? 'GRATUIT' : game.displayPrice || `${game.price}€`;
    sendHtml(ctx.res, 200, sitePage(game.title, `
      ${game.image ? `<img class="cover" src="${escapeHtml(game.image)}" alt="">` : ''}
      <p><em>${escapeHtml(game.genre)}</em> — ${escapeHtml(price)}</p>
      <p>${escapeHtml(game.description)}</p>`));
  });
}
