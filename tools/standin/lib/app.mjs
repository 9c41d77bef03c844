// Assembles the stand-in: services (data, sessions, files, event bus), CORS, and every module of routes/.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { EventBus } from './bus.mjs';
import { normaliseModes } from './downloads.mjs';
import { FileStore } from './files.mjs';
import { HttpError, parseJsonBody, readBody, readForm, sendJson } from './http.mjs';
import { Router } from './router.mjs';
import { Sessions } from './sessions.mjs';
import { Store } from './store.mjs';
import { DEFAULT_UPDATE_DEMO_MIB, UpdateDemo } from './update-demo.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROUTES_DIR = path.join(HERE, '..', 'routes');
/** Where generated files go when no state folder is given (the TLS key goes there too: server.mjs). */
const DEFAULT_STATE_DIR = path.join(HERE, '..', '.state');

/** The launcher's page origin: the only origin allowed without --allow-origin. */
export const PAGE_ORIGIN = 'app://main';

/**
 * Builds the request handler.
 * options: { allowOrigins: [origin], stateDir, topicBase, testControl, heartbeatMs, downloads (modes),
 *            updateDemoMib (the size of the update demo's archives, DEFAULT_UPDATE_DEMO_MIB by default) }
 * Every file of routes/ exports register(router, services); they are loaded in name order, so a new area
 * (social, real-time hub) is one new file there.
 */
export async function createStandin(options = {}) {
  const config = {
    origin: options.origin ?? 'https://127.0.0.1:8443', // replaced by server.mjs once the port is known
    topicBase: (options.topicBase ?? 'https://varnholt.test/topics').replace(/\/+$/, ''),
    allowOrigins: new Set([PAGE_ORIGIN, ...(options.allowOrigins ?? [])]),
    testControl: Boolean(options.testControl),
    stateDir: options.stateDir ?? null,
    /** How often the real-time hub writes a comment on idle streams; the hub's default when unset. */
    heartbeatMs: options.heartbeatMs,
    /** How game downloads are sent: ranges, cut connections, pace (lib/downloads.mjs); plain by default. */
    downloads: normaliseModes(options.downloads),
  };
  const services = {
    config,
    store: new Store(),
    sessions: new Sessions(),
    files: new FileStore(config.stateDir),
    bus: new EventBus(),
    faults: [],
    /** Hooks run by the control route's reset, so modules added later can reset their own data too. */
    resetHooks: [],
    /** The two-version game behind the update demo's download (lib/update-demo.mjs). */
    updateDemo: new UpdateDemo({
      dir: path.join(config.stateDir ?? DEFAULT_STATE_DIR, 'update-demo'),
      mib: options.updateDemoMib ?? DEFAULT_UPDATE_DEMO_MIB,
    }),
  };
  services.resetHooks.push(() => services.updateDemo.reset());
  const router = new Router();

  const modules = fs.readdirSync(ROUTES_DIR).filter((name) => name.endsWith('.mjs')).sort();
  for (const name of modules) {
    const module = await import(pathToFileURL(path.join(ROUTES_DIR, name)).href);
    await module.register(router, services);
  }

  async function handle(req, res) {
    const url = new URL(req.url, config.origin);
    applyCors(req, res, config.allowOrigins);
    if (req.method === 'OPTIONS') return preflight(req, res, config.allowOrigins);

    try {
      const fault = takeFault(services.faults, req.method, url.pathname);
      // A fault with `pass` only holds the request back, then the route answers as usual.
      if (fault && !(await playFault(fault, req, res))) return;

      const { handler, params, allowed } = router.match(req.method, url.pathname);
      if (!handler) {
        if (allowed.length) throw new HttpError(405, 'Méthode non autorisée');
        throw new HttpError(404, 'Ressource introuvable');
      }
      const ctx = makeContext(req, res, url, params, services);
      const result = await handler(ctx);
      if (res.headersSent || res.writableEnded) return;
      if (result === undefined) {
        res.writeHead(204);
        res.end();
      } else {
        sendJson(res, 200, result);
      }
    } catch (error) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (error instanceof HttpError) {
        sendJson(res, error.status, { [error.field]: error.message });
      } else {
        console.error('standin: internal error on', req.method, url.pathname, error);
        sendJson(res, 500, { error: 'Erreur interne du service' });
      }
    }
  }

  return { handle, router, services };
}

function makeContext(req, res, url, params, services) {
  return {
    req,
    res,
    url,
    params,
    services,
    /** The signed-in user, or null. */
    user() {
      const id = services.sessions.userIdOf(req);
      return id == null ? null : services.store.userById(id);
    },
    /** The signed-in user; a 401 JSON reply (whose text names the status) otherwise. */
    requireUser() {
      const user = this.user();
      if (!user) throw new HttpError(401, 'Non authentifié (401) : veuillez vous connecter.');
      return user;
    },
    async json() {
      return parseJsonBody(await readBody(req));
    },
    form() {
      return readForm(req);
    },
    /** A numeric id from the path; 404 when it is not one. */
    id(name = 'id') {
      const value = params[name];
      if (!/^\d{1,15}$/.test(value ?? '')) throw new HttpError(404, 'Ressource introuvable');
      return Number(value);
    },
  };
}

function applyCors(req, res, allowOrigins) {
  res.setHeader('Vary', 'Origin');
  const origin = req.headers.origin;
  if (origin && allowOrigins.has(origin)) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Access-Control-Allow-Credentials', 'true');
  }
}

function preflight(req, res, allowOrigins) {
  const origin = req.headers.origin;
  if (!origin || !allowOrigins.has(origin)) {
    res.writeHead(403, { 'Content-Length': 0 });
    res.end();
    return;
  }
  const requested = req.headers['access-control-request-headers'];
  res.writeHead(204, {
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': requested || 'Content-Type, Accept, Last-Event-ID',
    'Access-Control-Max-Age': '600',
    'Content-Length': 0,
  });
  res.end();
}

function takeFault(faults, method, pathname) {
  const index = faults.findIndex(
    (f) => (!f.method || f.method === method) && (f.path.endsWith('*') ? pathname.startsWith(f.path.slice(0, -1)) : f.path === pathname),
  );
  if (index === -1) return null;
  const fault = faults[index];
  if (fault.times !== undefined && --fault.times <= 0) faults.splice(index, 1);
  return fault;
}

/** Plays a fault; true when the request should then be handled as usual (`pass`). */
async function playFault(fault, req, res) {
  if (fault.delayMs) await new Promise((resolve) => setTimeout(resolve, Math.min(fault.delayMs, 60_000)));
  if (fault.pass) return true;
  if (fault.drop) {
    req.socket.destroy();
    return false;
  }
  const body = Buffer.from(fault.body ?? '', 'utf8');
  const headers = { 'Content-Length': body.length };
  if (fault.contentType) headers['Content-Type'] = fault.contentType;
  res.writeHead(fault.status ?? 500, headers);
  res.end(body);
  return false;
}
