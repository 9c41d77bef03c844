// The real-time hub at /.well-known/mercure: relays the event bus's updates to authorized subscribers.
import { DEFAULT_HEARTBEAT_MS, Hub } from '../lib/hub.mjs';
import { sendJson } from '../lib/http.mjs';
import { socialData } from '../lib/social-data.mjs';

export function register(router, services) {
  const { bus, config, sessions } = services;
  const social = socialData(services);
  const hub = new Hub({
    topicBase: config.topicBase,
    userIdOf: (req) => sessions.userIdOf(req),
    maySubscribe: (userId, path) => social.maySubscribe(userId, path),
    // Read at each subscription, so a test can shorten it on a running stand-in.
    heartbeatMs: () => config.heartbeatMs ?? DEFAULT_HEARTBEAT_MS,
  });
  services.hub = hub;
  bus.on('update', (update) => hub.publish(update));
  services.resetHooks.push(() => hub.clearHistory());

  router.get('/.well-known/mercure', (ctx) => {
    const refused = hub.subscribe(ctx.req, ctx.res, ctx.url);
    if (refused) sendJson(ctx.res, refused.status, { error: refused.error });
  });
}
